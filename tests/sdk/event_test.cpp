// Time-stamped events: delivery through the record's event entry, and
// queueing with AddEvent and AddFunctionEvent.
#include "ProbeModule.h"
#include "TestModule.h"

namespace {

// Sends hand-built events into a module through its record's event_function, and catches in the
// host's queue the events that AddEvent and AddFunctionEvent send out. SetUp opens one probe and
// puts the clock at 1000, the stamp Deliver uses by default, so a test that moves the clock must
// supply a matching stamp itself. Handlers leave their calls as text in Calls(), requests to the
// host land in host.log, and refused events show up as check reports.
class EventTest : public SdkTest {
protected:
    // An open probe with three pins of DT_INT, at sample clock 1000.
    void SetUp() override {
        SdkTest::SetUp();
        // One description serves all three pins, because IO_AUTO_REPEAT makes the last description
        // stand for the pins after it.
        m->descriptions = {Description(DT_INT, IO_AUTO_REPEAT)};
        host.answers[HR_GET_PIN_COUNT] = 3;
        Send(m.record(), OP_OPEN);
        host.sample_clock = 1000;
        // Opening sends requests of its own; without this, tests that compare host.Opcodes() with
        // an exact list would see them too.
        host.log.clear();
    }

    void Deliver(SEModule_base* object, int32_t type, int32_t int_value, int32_t int_value2,
                 void* ptr_value, uint32_t time_stamp = 1000) {
        SEEvent e{time_stamp, type, int_value, int_value2, ptr_value, 0};
        object->AudioStruct()->event_function(object->AudioStruct()->object, &e);
    }

    Opened<ProbeModule> m{new ProbeModule};
};

// A status event carries its pin index in the pointer field. Widening to intptr_t first keeps the
// sign, so -1 arrives as -1.
void* PinIndex(int32_t i) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(i));
}

// Status 1 lasts for one call: the hook sees 1, and the pin reads 0 once the event is done. The
// single clock request comes from comparing the event's stamp with the current time.
TEST_F(EventTest, StatusOneIsSeenByTheHookThenCleared) {
    Deliver(m.get(), ET_PIN_STATUS, 1, 0, PinIndex(2));
    EXPECT_EQ(Calls(), std::vector<std::string>{"OnPinStatusChange(2,1)"});
    EXPECT_EQ(m->GetPin(2)->GetStatus(), 0);
    EXPECT_EQ(host.Opcodes(), std::vector<int32_t>{HR_GET_SAMPLE_CLOCK});
}

TEST_F(EventTest, OtherStatusesStay) {
    // The order matters: 0 follows 2, which shows that a zero status also reaches the hook and
    // replaces the stored value.
    for (int32_t status : {2, 0, -7}) {
        Calls().clear();
        Deliver(m.get(), ET_PIN_STATUS, status, 0, PinIndex(1));
        EXPECT_EQ(Calls(), std::vector<std::string>{Call("OnPinStatusChange", 1, status)});
        EXPECT_EQ(m->GetPin(1)->GetStatus(), status);
    }
    EXPECT_EQ(m->GetPin(0)->GetStatus(), 0) << "other pins untouched";
}

// The pin index of a status event comes from the host; one outside the
// array must not be written through.
TEST_F(EventTest, StatusForAPinBeyondTheArrayIsIgnored) {
    // With three pins, 3 is the first index past the end; -1 would slip through a signed test that
    // has only an upper limit.
    for (int32_t index : {3, 1000, -1}) {
        Deliver(m.get(), ET_PIN_STATUS, 2, 0, PinIndex(index));
    }
    EXPECT_TRUE(Calls().empty());
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(m->GetPin(i)->GetStatus(), 0);
}

// Only int_value2 is cut to 16 bits: 0x10005 loses its high half and gives 5, while 0x8000 has
// just the sign bit set and gives -32768. The -99 in int_value comes through whole.
TEST_F(EventTest, DataEventPassesTheLow16BitsAsSignedExtra) {
    struct Case {
        int32_t int_value2;
        int16_t extra;
    } cases[] = {{0x10005, 5},     {0xFFFF, -1}, {0x7FFF, 32767},
                 {0x8000, -32768}, {-1, -1},     {0x12340000, 0}};
    for (const Case& c : cases) {
        Calls().clear();
        Deliver(m.get(), ET_DATA, -99, c.int_value2, nullptr);
        EXPECT_EQ(Calls(), std::vector<std::string>{Call("OnDataEvent", 1000, -99, c.extra)})
            << std::hex << c.int_value2;
    }
}

TEST_F(EventTest, OtherEventTypesHaveNoEffect) {
    for (int32_t type : {1, 6, 20, 3, -1, 1000}) {
        Deliver(m.get(), type, 1, 1, PinIndex(0));
    }
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(m->GetPin(0)->GetStatus(), 0);
    // Each delivery may ask for the clock, but an unknown type must cause no other request.
    for (int32_t opcode : host.Opcodes()) EXPECT_EQ(opcode, HR_GET_SAMPLE_CLOCK);
}

TEST_F(EventTest, EventAtTheWrongClockIsReportedAndIgnored) {
    Deliver(m.get(), ET_DATA, 1, 2, nullptr, 999);
    ExpectOneCheck("e->time_stamp == SampleClock()", "SEModule_base");
    EXPECT_TRUE(Calls().empty());
}

TEST_F(EventTest, CallFunctionRunsANonVirtualMember) {
    // The cast turns a ProbeModule member pointer into one of the base type, so the word may only
    // be delivered to an object that really is a ProbeModule.
    const uint32_t word = SEMemberCodeWord(static_cast<SEEventFunction>(&ProbeModule::Poke));
    ASSERT_EQ(word % 2, 0u) << "a non-virtual code word is the function's address";
    Deliver(m.get(), ET_CALL_FUNCTION, 0, 0, reinterpret_cast<void*>(uintptr_t{word}));
    EXPECT_EQ(Calls(), std::vector<std::string>{"Poke()"});
}

TEST_F(EventTest, CallFunctionNamingAVirtualRunsTheOverride) {
    Opened<OverridingProbe> o(new OverridingProbe);
    // The word is taken from ProbeModule, yet it selects the function through the receiving
    // object: the same word runs the override on o and the base version on m.
    const uint32_t word = SEMemberCodeWord(static_cast<SEEventFunction>(&ProbeModule::Nudge));
    ASSERT_EQ(word % 2, 1u) << "a virtual code word is odd";
    Deliver(o.get(), ET_CALL_FUNCTION, 0, 0, reinterpret_cast<void*>(uintptr_t{word}));
    Deliver(m.get(), ET_CALL_FUNCTION, 0, 0, reinterpret_cast<void*>(uintptr_t{word}));
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"OverridingProbe::Nudge()", "ProbeModule::Nudge()"}));
}

// Code word 0 (a host's zeroed event, or AddFunctionEvent of a null function)
// names no function: nothing is called, nothing reported, and the next event
// is handled as usual.
TEST_F(EventTest, CallFunctionWithCodeWordZeroIsIgnored) {
    m->AddFunctionEvent(1000, nullptr);
    ASSERT_EQ(host.queued.size(), 1u);
    ASSERT_EQ(host.queued[0].ptr_value, nullptr) << "a null function queues code word 0";
    // AddFunctionEvent has already sent requests; dropping them lets the exact opcode list below
    // cover the delivery alone.
    host.log.clear();
    Deliver(m.get(), ET_CALL_FUNCTION, 0, 0, host.queued[0].ptr_value);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(checks.reports.empty());
    EXPECT_EQ(host.Opcodes(), std::vector<int32_t>{HR_GET_SAMPLE_CLOCK});

    const uint32_t word = SEMemberCodeWord(static_cast<SEEventFunction>(&ProbeModule::Poke));
    Deliver(m.get(), ET_CALL_FUNCTION, 0, 0, reinterpret_cast<void*>(uintptr_t{word}));
    EXPECT_EQ(Calls(), std::vector<std::string>{"Poke()"});
}

TEST_F(EventTest, AddEventAtTheCurrentClockQueuesTheValues) {
    int32_t target = 0;
    // A stamp equal to the clock is the earliest one accepted, since the check is >=.
    m->AddEvent(1000, ET_DATA, -5, 0x1234, &target);
    auto sent = host.Requests(HR_QUEUE_EVENT);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, m.record());
    EXPECT_EQ(sent[0].index, 0);
    EXPECT_EQ(sent[0].value, 0);
    EXPECT_EQ(sent[0].opt, 0.0f);
    ASSERT_EQ(host.queued.size(), 1u);
    const SEEvent& e = host.queued[0];
    EXPECT_EQ(e.time_stamp, 1000u);
    EXPECT_EQ(e.event_type, ET_DATA);
    EXPECT_EQ(e.int_value, -5);
    EXPECT_EQ(e.int_value2, 0x1234);
    EXPECT_EQ(e.ptr_value, &target);
    EXPECT_EQ(e.reserved, 0);
}

TEST_F(EventTest, AddEventComparesClocksUnsigned) {
    host.sample_clock = 5;
    // As signed numbers 0x80000000 is -2147483648, less than 5, so a signed comparison would
    // refuse this event.
    m->AddEvent(0x80000000u, ET_DATA, 0, 0, nullptr);  // later, though negative signed
    EXPECT_EQ(host.queued.size(), 1u);
    EXPECT_TRUE(checks.reports.empty());

    host.sample_clock = 0xFFFFFFF0u;
    // Here a signed comparison would fail the other way: 0xFFFFFFF0 reads as -16, and 5 would
    // count as later.
    m->AddEvent(5, ET_DATA, 0, 0, nullptr);  // earlier, though larger signed
    ExpectOneCheck("p_time_stamp >= SampleClock()", "SEModule_base");
    EXPECT_EQ(host.Requests(HR_QUEUE_EVENT).size(), 1u) << "nothing queued for the past";
}

TEST_F(EventTest, AddFunctionEventQueuesTheCodeWord) {
    m->AddFunctionEvent(1200, static_cast<SEEventFunction>(&ProbeModule::Nudge));
    ASSERT_EQ(host.queued.size(), 1u);
    const SEEvent& e = host.queued[0];
    EXPECT_EQ(e.time_stamp, 1200u);
    EXPECT_EQ(e.event_type, 21);
    EXPECT_EQ(e.int_value, 0);
    EXPECT_EQ(e.int_value2, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e.ptr_value),
              SEMemberCodeWord(static_cast<SEEventFunction>(&ProbeModule::Nudge)));
    EXPECT_EQ(e.reserved, 0);

    // Delivered back, it calls the function.
    host.sample_clock = 1200;
    // event_function takes a non-const event, while e is a const reference into the host's queue,
    // so a copy is handed over.
    SEEvent back = e;
    m.record()->event_function(m.get(), &back);
    EXPECT_EQ(Calls(), std::vector<std::string>{"ProbeModule::Nudge()"});
}

TEST_F(EventTest, PinStatusWithoutPinArrayIsReportedAndIgnored) {
    Opened<ProbeModule> bare(new ProbeModule);  // never opened: no pins
    // The stamp matches the clock and the index looks valid, which leaves the missing pin array as
    // the one reason for a report.
    Deliver(bare.get(), ET_PIN_STATUS, 1, 0, PinIndex(0));
    ExpectOneCheck("m_pins != 0", "SEModule_base");
    EXPECT_TRUE(Calls().empty());
}

}  // namespace
