// The GUI dispatcher, the GUI host requests and the pin handle.
#include <cstring>

#include "ProbeModule.h"

namespace {

// Tests the GUI side in both directions: opcodes sent through the record's dispatcher must reach
// the right handler, and pin handles and host requests must reach the recording host with the
// right arguments. ProbeGui writes its handler calls as text into Calls(), while outgoing requests
// are read back from host.log. Objects are held by Live, which ends them with GOP_CLOSE because
// the dispatcher itself destroys the object on that opcode. A test that closes an object by hand
// must therefore release it from Live.
class ProbeGui : public SEGUI_base {
public:
    // The callback can be replaced so that a test can build an object with no host behind it, by
    // passing nullptr.
    explicit ProbeGui(SEHostCallback callback = &RecordingHost::Callback)
        : SEGUI_base(callback, nullptr) {}
    ~ProbeGui() override { Calls().push_back("~ProbeGui"); }

    void Initialise(bool flag) override { Calls().push_back(Call("Initialise", flag)); }
    void Close() override { Calls().push_back("Close()"); }
    void OnOpcode2(int32_t index, void* ptr) override {
        Calls().push_back(Call("OnOpcode2", index, ptr));
    }
    // The pair holds the request's index and value: sent with 11 and 22, it records first as 11
    // and second as 22.
    void OnOpcode3(void* ptr, float opt, SEGuiIntPair* pair) override {
        Calls().push_back(Call("OnOpcode3", ptr, opt, pair->first, pair->second));
    }
    void OnOpcode4(void* ptr, float opt, SEGuiIntPair* pair) override {
        Calls().push_back(Call("OnOpcode4", ptr, opt, pair->first, pair->second));
    }
    void OnOpcode5(void* ptr, float opt, SEGuiIntPair* pair) override {
        Calls().push_back(Call("OnOpcode5", ptr, opt, pair->first, pair->second));
    }
    // Value comes before index here, the reverse of the dispatcher's order, so index 11 and value
    // 22 are recorded as 22, 11.
    void OnOpcode6(int32_t value, int32_t index, void* ptr) override {
        Calls().push_back(Call("OnOpcode6", value, index, ptr));
    }
    void OnOpcode8(void* ptr) override { Calls().push_back(Call("OnOpcode8", ptr)); }
    void OnOpcode9(void* ptr) override { Calls().push_back(Call("OnOpcode9", ptr)); }
    bool OnIdle() override {
        Calls().push_back("OnIdle()");
        return idle_result;
    }
    void OnOpcode11(int32_t index) override { Calls().push_back(Call("OnOpcode11", index)); }
    void OnOpcode12(int32_t index) override { Calls().push_back(Call("OnOpcode12", index)); }
    // The second recorded item is whether the handle points back to this object, so
    // "OnPinValueChanged(4,1)" means pin 4 with the right module. The call is recorded before the
    // callback runs, and so stays listed even if the callback throws.
    void OnPinValueChanged(SEGuiPinRef* pin) override {
        Calls().push_back(Call("OnPinValueChanged", pin->index, pin->module == this));
        if (on_pin_changed) on_pin_changed(pin);
    }

    bool idle_result = false;
    // May stay empty; the handler tests it first, because calling an empty std::function throws.
    std::function<void(SEGuiPinRef*)> on_pin_changed;
};

// Adds a second destructor to the record, so a test can tell that closing destroys the whole
// object, starting from the most derived class.
class DerivedGui : public ProbeGui {
public:
    using ProbeGui::ProbeGui;
    ~DerivedGui() override { Calls().push_back("~DerivedGui"); }
};

// Owns a GUI object until the test closes it: opcode 1 through the record.
template <typename G>
class Live {
public:
    explicit Live(G* object) : m_object(object) {}
    // Closing destroys the object, so there must be no delete here as well. After release() the
    // pointer is null and nothing is sent.
    ~Live() {
        if (m_object) Send(m_object->GuiStruct(), GOP_CLOSE);
    }
    G* operator->() const { return m_object; }
    G* get() const { return m_object; }
    SEGuiStruct* record() const { return m_object->GuiStruct(); }
    // Gives up ownership without closing. After a GOP_CLOSE sent by hand the returned pointer is
    // already dead and must not be used.
    G* release() {
        G* object = m_object;
        m_object = nullptr;
        return object;
    }

private:
    G* m_object;
};

class GuiTest : public SdkTest {
protected:
    // As a member of the derived fixture, it is closed before the members of SdkTest are
    // destroyed.
    Live<ProbeGui> gui{new ProbeGui};
};

// Index 11 and value 22 differ so that swapped arguments would show in the recorded text. Each of
// these opcodes answers 0, and routing alone asks nothing of the host.
TEST_F(GuiTest, OpcodesRouteToTheirHandlersWithTheirArguments) {
    int32_t target = 0;
    void* p = &target;
    struct Case {
        int32_t opcode;
        std::string call;
    } cases[] = {
        {2, Call("OnOpcode2", 11, p)},
        {3, Call("OnOpcode3", p, 1.5f, 11, 22)},
        {4, Call("OnOpcode4", p, 1.5f, 11, 22)},
        {5, Call("OnOpcode5", p, 1.5f, 11, 22)},
        {6, Call("OnOpcode6", 22, 11, p)},
        {8, Call("OnOpcode8", p)},
        {9, Call("OnOpcode9", p)},
        {11, Call("OnOpcode11", 11)},
        {12, Call("OnOpcode12", 11)},
    };
    for (const Case& c : cases) {
        Calls().clear();
        EXPECT_EQ(Send(gui.record(), c.opcode, 11, 22, p, 1.5f), 0) << c.opcode;
        EXPECT_EQ(Calls(), std::vector<std::string>{c.call}) << "opcode " << c.opcode;
    }
    EXPECT_TRUE(host.log.empty());
}

// The whole index is compared: 0x10001 has 1 in its low 16 bits and still gives false. The value
// argument is 1 throughout, so reading the wrong argument would turn the false cases true.
TEST_F(GuiTest, InitialiseFlagIsIndexEqualsOne) {
    struct Case {
        int32_t index;
        bool flag;
    } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}, {0x10001, false}};
    for (const Case& c : cases) {
        Calls().clear();
        EXPECT_EQ(Send(gui.record(), GOP_INITIALISE, c.index, 1), 0);
        EXPECT_EQ(Calls(), std::vector<std::string>{Call("Initialise", c.flag)}) << c.index;
    }
}

TEST_F(GuiTest, OpcodesOutsideTheTableAnswerZeroAndCallNothing) {
    unsigned char before[sizeof(SEGuiStruct)];
    // The record's bytes are saved so that the comparison at the end can show that unknown opcodes
    // change nothing in it.
    std::memcpy(before, gui.record(), sizeof before);
    // 13 is the first number after the last handled opcode, 12; the negative ones would pass a
    // signed test that has only an upper limit.
    for (int32_t opcode : {13, 14, 255, -1, INT32_MIN}) {
        EXPECT_EQ(Send(gui.record(), opcode, 1, 1, nullptr, 1.0f), 0) << opcode;
    }
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(std::memcmp(before, gui.record(), sizeof before), 0);
}

TEST_F(GuiTest, IdleAnswersTheHandlersResultAsZeroOrOne) {
    EXPECT_EQ(Send(gui.record(), GOP_IDLE), 0);
    gui->idle_result = true;
    EXPECT_EQ(Send(gui.record(), GOP_IDLE), 1);

    // A bare SEGUI_base is needed here because ProbeGui overrides OnIdle.
    Live<SEGUI_base> plain(new SEGUI_base(&RecordingHost::Callback, nullptr));
    EXPECT_EQ(Send(plain.record(), GOP_IDLE), 0) << "the base OnIdle is false";
}

// The dispatcher must give the handler a handle of its own. If it passed the one GetPin shares,
// GetPin(2) inside the handler would redirect pin to 2, and GetInt would no longer read the 44
// stored for pin 4.
TEST_F(GuiTest, PinChangedHandleSurvivesGetPinInsideTheHandler) {
    host.pin_bits[4] = 44;
    int32_t read_after = 0;
    SEGuiPinRef* shared = nullptr;
    gui->on_pin_changed = [&](SEGuiPinRef* pin) {
        shared = &gui->GetPin(2);
        EXPECT_NE(shared, pin) << "the handler's handle is not the shared one";
        EXPECT_EQ(shared->index, 2);
        EXPECT_EQ(pin->index, 4);
        EXPECT_EQ(pin->module, gui.get());
        read_after = pin->GetInt();
    };
    EXPECT_EQ(Send(gui.record(), GOP_PIN_CHANGED, 4, 9), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"OnPinValueChanged(4,1)"});
    EXPECT_EQ(read_after, 44);
    // One request in all: the GetInt. Neither the dispatch nor GetPin contacts the host.
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].index, 4);
}

TEST_F(GuiTest, CloseRunsCloseThenTheDestructorsMostDerivedFirst) {
    Live<DerivedGui> derived(new DerivedGui);
    Calls().clear();
    EXPECT_EQ(Send(derived.record(), GOP_CLOSE), 1);
    // Must come before the scope ends, or Live would send a second GOP_CLOSE to a destroyed
    // object.
    derived.release();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Close()", "~DerivedGui", "~ProbeGui"}));
    EXPECT_TRUE(host.log.empty());
}

// GetPin fills in and returns one handle that different GUI objects share. A reference to it is
// good only until the next GetPin on either object, so callers should use it at once or copy what
// they need.
TEST_F(GuiTest, TheSharedHandleFollowsTheLatestGetPin) {
    Live<ProbeGui> other(new ProbeGui);
    SEGuiPinRef& a = gui->GetPin(2);
    SEGuiPinRef& b = other->GetPin(5);
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.index, 5);
    EXPECT_EQ(a.module, other.get());
    // The handle was obtained from gui for pin 2, but the later call moved it, so this writes to
    // pin 5 of other.
    a.SetInt(1);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].record, other.record()) << "A's reference now goes to B";
    EXPECT_EQ(host.log[0].index, 5);

    SEGuiPinRef& c = gui->GetPin(1);
    // The result is dropped on purpose: the call alone moves c from pin 1 to pin 3.
    gui->GetPin(3);
    EXPECT_EQ(c.index, 3);
    EXPECT_EQ(c.module, gui.get());
    EXPECT_EQ(host.log.size(), 1u) << "GetPin sends nothing";
}

TEST_F(GuiTest, GetFloatAndGetIntReadTheSameBits) {
    host.pin_bits[3] = FloatBits(0.5f);
    EXPECT_EQ(gui->GetPin(3).GetFloat(), 0.5f);
    // 0.5f has the bits 0x3F000000, which is 1056964608 as an integer; no numeric conversion takes
    // place.
    EXPECT_EQ(gui->GetPin(3).GetInt(), 1056964608);
    ASSERT_EQ(host.log.size(), 2u);
    for (const HostRequest& r : host.log) {
        EXPECT_EQ(r.record, gui.record());
        EXPECT_EQ(r.opcode, GHR_GET_PIN_VALUE);
        EXPECT_EQ(r.index, 3);
        EXPECT_EQ(r.value, 0);
        EXPECT_NE(r.ptr, nullptr);
        EXPECT_EQ(r.opt, 0.0f);
    }
    host.pin_bits[3] = 0xFFFFFFFFu;
    EXPECT_EQ(gui->GetPin(3).GetInt(), -1);
}

// Both setters send the same opcode and leave the argument they don't use at zero. Nothing in the
// request tells which setter was called, so SetFloat(0) and SetInt(0) look alike to the host.
TEST_F(GuiTest, SetFloatSendsOptAndSetIntSendsValue) {
    gui->GetPin(6).SetFloat(0.1f);
    gui->GetPin(7).SetInt(7);
    ASSERT_EQ(host.log.size(), 2u);
    EXPECT_EQ(host.log[0].opcode, GHR_SET_PIN_VALUE);
    EXPECT_EQ(host.log[0].index, 6);
    EXPECT_EQ(host.log[0].value, 0);
    EXPECT_EQ(host.log[0].ptr, nullptr);
    EXPECT_EQ(host.log[0].opt, 0.1f);
    EXPECT_EQ(host.log[1].opcode, GHR_SET_PIN_VALUE);
    EXPECT_EQ(host.log[1].index, 7);
    EXPECT_EQ(host.log[1].value, 7);
    EXPECT_EQ(host.log[1].ptr, nullptr);
    EXPECT_EQ(host.log[1].opt, 0.0f);
}

TEST_F(GuiTest, SetTextLendsTheCharactersForTheRequest) {
    std::string seen;
    host.on_request = [&](const HostRequest& r) {
        // The text is copied while the request is running, since the pointer is only lent for that
        // time; reading it from the log afterwards would be too late.
        if (r.opcode == GHR_SET_PIN_TEXT && r.ptr) seen = static_cast<const char*>(r.ptr);
        return 0;
    };
    gui->GetPin(2).SetText("hello");
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].opcode, GHR_SET_PIN_TEXT);
    EXPECT_EQ(host.log[0].index, 2);
    EXPECT_EQ(host.log[0].value, 0);
    EXPECT_EQ(seen, "hello");
}

TEST_F(GuiTest, GetTextIsACopyIndependentOfTheHostsText) {
    char text[] = "abc";
    host.answers[GHR_GET_PIN_TEXT] = AddressAnswer(text);
    std::string copy = gui->GetPin(1).GetText();
    // Changing the host's buffer after the call shows that copy holds its own characters; a kept
    // pointer would now read "Xbc".
    text[0] = 'X';
    EXPECT_EQ(copy, "abc");
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].opcode, GHR_GET_PIN_TEXT);
    EXPECT_EQ(host.log[0].index, 1);
    EXPECT_EQ(host.log[0].value, 0);
    EXPECT_EQ(host.log[0].ptr, nullptr);

    host.answers[GHR_GET_PIN_TEXT] = 0;
    EXPECT_EQ(gui->GetPin(1).GetText(), "") << "a null address gives an empty text";
}

// Reading wide text takes two requests: one with a null pointer asks for the length, the next
// passes a buffer with its capacity in value. Length 0 still makes the second request, while a
// negative length stops after the first. The result ends at the first zero, so "ab\0cd" gives
// "ab", or at the capacity if there is no zero.
TEST_F(GuiTest, GetWideTextEndsAtTheFirstZeroOrTheBuffersEnd) {
    struct Case {
        const char* name;
        int32_t length;       // the host's answer to the first request
        std::u16string fill;  // what it writes into the second (at most capacity)
        std::u16string expected;
        size_t requests;
    } cases[] = {
        {"two and a zero", 5, std::u16string(u"ab\0cd", 5), u"ab", 2},
        {"five, no zero", 5, u"abcde", u"abcde", 2},
        {"length 0", 0, u"", u"", 2},
        {"negative length", -3, u"", u"", 1},
        {"host writes less than it said", 4, std::u16string(u"\xE9z\0\0", 4), u"\xE9z", 2},
    };
    for (const Case& c : cases) {
        host.log.clear();
        host.on_request = [&](const HostRequest& r) -> int32_t {
            if (r.opcode != GHR_GET_PIN_WIDE_TEXT) return 0;
            if (!r.ptr) return c.length;
            // An honest host fills no more than the capacity it was given.
            const size_t n = std::min<size_t>(c.fill.size(), static_cast<size_t>(r.value));
            // n counts 16-bit units, so it is scaled to bytes for memcpy.
            std::memcpy(r.ptr, c.fill.data(), n * sizeof(char16_t));
            return 99;  // not used
        };
        EXPECT_EQ(gui->GetPin(8).GetWideText(), c.expected) << c.name;
        ASSERT_EQ(host.log.size(), c.requests) << c.name;
        EXPECT_EQ(host.log[0].index, 8);
        EXPECT_EQ(host.log[0].value, 0);
        EXPECT_EQ(host.log[0].ptr, nullptr);
        if (c.requests == 2) {
            EXPECT_EQ(host.log[1].opcode, GHR_GET_PIN_WIDE_TEXT);
            EXPECT_EQ(host.log[1].index, 8);
            EXPECT_EQ(host.log[1].value, c.length) << c.name << ": capacity";
            if (c.length > 0) {
                EXPECT_NE(host.log[1].ptr, nullptr);
            }
        }
    }
}

TEST_F(GuiTest, AnImpossibleWideTextLengthThrowsToTheCallerNotTheHost) {
    host.on_request = [](const HostRequest& r) -> int32_t {
        // INT32_MAX units of two bytes would need 4294967294 bytes. Only the length request gets
        // this answer; others get 0.
        return r.opcode == GHR_GET_PIN_WIDE_TEXT && !r.ptr ? INT32_MAX : 0;
    };
    EXPECT_ANY_THROW(gui->GetPin(1).GetWideText());
    EXPECT_EQ(host.log.size(), 1u) << "no second request without a buffer";

    bool returned = false;
    gui->on_pin_changed = [&](SEGuiPinRef* pin) {
        pin->GetWideText();
        returned = true;
    };
    // The same failure now happens inside a handler. The dispatcher must stop the exception and
    // answer 0, and returned staying false shows that the handler really was cut short.
    EXPECT_EQ(Send(gui.record(), GOP_PIN_CHANGED, 1), 0) << "the dispatcher keeps it in";
    EXPECT_FALSE(returned);
}

TEST_F(GuiTest, FixedCodeRequestsPassArgumentsAndResultsBack) {
    int32_t target = 0;
    host.answers[GHR_REQUEST_8] = -8;
    host.answers[GHR_REQUEST_18] = 18;
    // The extreme value shows that the answer comes back unchanged across the whole 32-bit range.
    host.answers[GHR_REQUEST_19] = INT32_MIN;
    // HostQuery20 reduces its answer to a bool, and -1 shows that a nonzero answer need not be
    // positive to count as true.
    host.answers[GHR_QUERY_20] = -1;
    EXPECT_EQ(gui->HostRequest8(3, 4, &target), -8);
    EXPECT_EQ(gui->HostRequest18(&target), 18);
    EXPECT_EQ(gui->HostRequest19(&target), INT32_MIN);
    EXPECT_TRUE(gui->HostQuery20(&target));
    host.answers[GHR_QUERY_20] = 0;
    EXPECT_FALSE(gui->HostQuery20(&target));

    struct Expected {
        int32_t opcode, index, value;
    } expected[] = {{8, 3, 4}, {18, 0, 0}, {19, 0, 0}, {20, 0, 0}, {20, 0, 0}};
    ASSERT_EQ(host.log.size(), 5u);
    // The last two rows are the two HostQuery20 calls; their requests are identical and only the
    // host's answer differs.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(host.log[i].record, gui.record());
        EXPECT_EQ(host.log[i].opcode, expected[i].opcode);
        EXPECT_EQ(host.log[i].index, expected[i].index);
        EXPECT_EQ(host.log[i].value, expected[i].value);
        EXPECT_EQ(host.log[i].ptr, &target);
        EXPECT_EQ(host.log[i].opt, 0.0f);
    }
}

TEST_F(GuiTest, RequestsWithoutCallbackAreReportedAndAnswerZero) {
    // Live can still close this object at the end of the test, because closing sends nothing to
    // the host.
    Live<ProbeGui> bare(new ProbeGui(nullptr));
    EXPECT_EQ(bare->HostCall(GHR_SET_IDLE, 1), 0);
    ExpectOneCheck("seaudioMaster", "SEGUI_base");
    int32_t target = 0;
    EXPECT_EQ(bare->HostRequest8(1, 2, &target), 0);
    ExpectOneCheck("seaudioMaster", "SEGUI_base");
    EXPECT_FALSE(bare->HostQuery20(&target));
    ExpectOneCheck("seaudioMaster", "SEGUI_base");
    // Pin handles send through their module, so a setter runs into the same check as a direct
    // HostCall.
    bare->GetPin(0).SetFloat(1.0f);
    ExpectOneCheck("seaudioMaster", "SEGUI_base");
    EXPECT_TRUE(host.log.empty());
}

}  // namespace
