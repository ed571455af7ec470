// The host's own rules, shown with the probe module: pin store typing, opt
// versus value, notifications after the call returns, idle scheduling, event
// delivery at the exact sample, the request log, and what it flags.
#include <cstring>

#include <gtest/gtest.h>

#include "setest/ProbeModule.h"
#include "semhost/core/Host.h"
#include "semhost/core/VirtualPlatform.h"

namespace {

using semhost::Host;
using semhost::Instance;
using semhost::LogEntry;
using semhost::LogKind;
using semhost::Side;
using semhost::VirtualPlatform;

enum : int32_t { kFloatPin, kBoolPin, kEnumPin, kIntPin };
constexpr int32_t kProbeOpcode = 11;  // a GUI opcode the host never sends on its own

class HostRules : public ::testing::Test {
protected:
    void SetUp() override {
        probe::Reset();
        VirtualPlatform::Reset();
        probe::Probe().pins = {probe::Pin("F", DR_IN, DT_FLOAT), probe::Pin("B", DR_IN, DT_BOOL),
                               probe::Pin("E", DR_IN, DT_ENUM), probe::Pin("I", DR_OUT, DT_INT)};
        library = semhost::ModuleLibrary::FromEntryPoints("probe", &probe::GetModuleProperties,
                                                          &probe::MakeModule);
        host = std::make_unique<Host>(*library);
        std::string error;
        instance = host->NewInstance("a", &error);
        ASSERT_NE(instance, nullptr) << error;
    }

    // Makes the GUI object run `body` inside a call of its own.
    void InsideGui(std::function<void(probe::Object&)> body) {
        probe::Probe().gui_hook = [body](probe::Object& gui, int32_t opcode, int32_t, int32_t,
                                         void*, float) {
            if (opcode == kProbeOpcode) body(gui);
            return 0;
        };
        host->GuiCall(*instance, kProbeOpcode, 0, 0, nullptr, 0.0f);
    }

    std::vector<LogEntry> Calls(int32_t opcode) const {
        std::vector<LogEntry> calls;
        for (const auto& e : host->Log()) {
            if (e.kind == LogKind::Call && e.side == Side::Gui && e.opcode == opcode)
                calls.push_back(e);
        }
        return calls;
    }

    std::unique_ptr<semhost::ModuleLibrary> library;
    std::unique_ptr<Host> host;
    Instance* instance = nullptr;
};

TEST_F(HostRules, PinStoreIsTypedByTheDescriptionsAndWritesAllFourBytes) {
    ASSERT_EQ(instance->Pins().size(), 4u);
    host->SetPinFloat(*instance, kFloatPin, 0.5f, false);
    host->SetPinInt(*instance, kBoolPin, 1, false);
    host->SetPinInt(*instance, kEnumPin, 2, false);
    host->SetPinInt(*instance, kIntPin, -7, false);
    uint32_t got[4];
    InsideGui([&](probe::Object& gui) {
        for (int32_t pin = 0; pin < 4; ++pin) {
            got[pin] = 0xAAAAAAAAu;  // a bool written as one byte would leave AA in the rest
            probe::Send(gui, GHR_GET_PIN_VALUE, pin, 0, &got[pin]);
        }
    });
    float f;
    std::memcpy(&f, &got[kFloatPin], sizeof f);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(got[kBoolPin], 1u);
    EXPECT_EQ(got[kEnumPin], 2u);
    EXPECT_EQ(static_cast<int32_t>(got[kIntPin]), -7);
    EXPECT_TRUE(host->Flags().empty());
}

TEST_F(HostRules, SetPinValueTakesOptForFloatPinsAndValueOtherwise) {
    struct Case {
        int32_t pin;
        int32_t value;
        float opt;
        uint32_t stored;
    };
    float half = 0.5f;
    uint32_t half_bits;
    std::memcpy(&half_bits, &half, sizeof half);
    const Case cases[] = {
        {kFloatPin, 7, 0.5f, half_bits},  // value ignored on a float pin
        {kIntPin, 7, 0.5f, 7u},           // opt ignored on an int pin
        {kBoolPin, 2, 1.0f, 2u},          // a bool pin holds any 32-bit integer
        {kEnumPin, 99, 0.0f, 99u},        // enum values are not refused here
    };
    for (const Case& c : cases) {
        InsideGui([&](probe::Object& gui) {
            probe::Send(gui, GHR_SET_PIN_VALUE, c.pin, c.value, nullptr, c.opt);
        });
        EXPECT_EQ(instance->Bits(c.pin), c.stored) << "pin " << c.pin;
    }
    // The GUI object's own changes are never notified back to it.
    EXPECT_TRUE(Calls(GOP_PIN_CHANGED).empty());
}

TEST_F(HostRules, NotificationComesAfterTheCallReturnsNeverFromInside) {
    host->Initialise(*instance, 0);
    InsideGui([&](probe::Object&) {
        // An outside change while the object is inside its own call.
        host->SetPinInt(*instance, kBoolPin, 1, true);
        EXPECT_TRUE(Calls(GOP_PIN_CHANGED).empty()) << "delivered from inside the call";
    });
    EXPECT_FALSE(probe::Probe().reentered);
    auto changed = Calls(GOP_PIN_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].index, kBoolPin);
    EXPECT_EQ(changed[0].depth, 0);
    EXPECT_EQ(probe::Probe().gui_opcodes,
              (std::vector<int32_t>{GOP_INITIALISE, kProbeOpcode, GOP_PIN_CHANGED}));
}

TEST_F(HostRules, OutsideChangesBeforeInitialiseAreStoredNotNotified) {
    host->SetPinInt(*instance, kBoolPin, 1, true);
    EXPECT_EQ(instance->GetInt(kBoolPin), 1);
    EXPECT_TRUE(probe::Probe().gui_opcodes.empty());
    host->Initialise(*instance, 0);
    host->SetPinInt(*instance, kBoolPin, 0, true);
    EXPECT_EQ(Calls(GOP_PIN_CHANGED).size(), 1u);
}

TEST_F(HostRules, IdleCallsFollowTheIntervalAndTheSwitch) {
    int idle_calls = 0;
    probe::Probe().gui_hook = [&](probe::Object& gui, int32_t opcode, int32_t index, int32_t, void*,
                                  float) {
        if (opcode == kProbeOpcode) probe::Send(gui, GHR_SET_IDLE, index);
        if (opcode == GOP_IDLE && ++idle_calls == 2)
            probe::Send(gui, GHR_SET_IDLE, 1);  // repeated start
        return 0;
    };
    auto idle_times = [&] {
        std::vector<int32_t> times;
        for (const auto& e : Calls(GOP_IDLE)) times.push_back(e.time_ms);
        return times;
    };
    VirtualPlatform::SetTime(5);
    host->GuiCall(*instance, kProbeOpcode, 1, 0, nullptr, 0.0f);  // on at 5: first call at 15
    VirtualPlatform::SetTime(12);
    host->GuiCall(*instance, kProbeOpcode, 1, 0, nullptr, 0.0f);  // start while on: schedule kept
    host->Advance(23);                                            // 12 .. 35
    EXPECT_EQ(idle_times(), (std::vector<int32_t>{15, 25, 35}));
    EXPECT_EQ(VirtualPlatform::Time(), 35);

    host->GuiCall(*instance, kProbeOpcode, 0, 0, nullptr, 0.0f);  // stop cancels
    host->Advance(50);
    EXPECT_EQ(idle_times().size(), 3u);

    host->SetIdleInterval(4);
    host->GuiCall(*instance, kProbeOpcode, 1, 0, nullptr, 0.0f);  // on at 85: 89, 93
    host->SetClock(1000);  // the distance to the next call is kept
    host->Advance(8);
    EXPECT_EQ(idle_times(), (std::vector<int32_t>{15, 25, 35, 1004, 1008}));
}

TEST_F(HostRules, IdleScheduleCrossesTheClockWrap) {
    probe::Probe().gui_hook = [&](probe::Object& gui, int32_t opcode, int32_t, int32_t, void*,
                                  float) {
        if (opcode == kProbeOpcode) probe::Send(gui, GHR_SET_IDLE, 1);
        return 0;
    };
    host->SetClock(2147483645);
    host->GuiCall(*instance, kProbeOpcode, 0, 0, nullptr, 0.0f);
    host->Advance(20);
    auto calls = Calls(GOP_IDLE);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].time_ms, -2147483641);  // 2147483645 + 10, wrapped
    EXPECT_EQ(calls[1].time_ms, -2147483631);
    EXPECT_EQ(VirtualPlatform::Time(), -2147483631);
}

TEST_F(HostRules, EventsArriveExactlyAtTheirSampleInQueueOrder) {
    host->SetBlockSize(64);
    host->SetSampleClock(1000);
    probe::Probe().audio_hook = [](probe::Object& audio, int32_t opcode, int32_t, int32_t, void*,
                                   float) {
        if (opcode != OP_MESSAGE) return 0;
        uint32_t now = static_cast<uint32_t>(probe::Send(audio, HR_GET_SAMPLE_CLOCK));
        const struct {
            uint32_t at;
            int32_t value;
        } queued[] = {{now + 5, 1}, {now + 5, 2},  {now + 3, 3},
                      {now, 4},     {now + 64, 5}, {now - 1, 6}};
        for (const auto& q : queued) {
            SEEvent e{q.at, ET_DATA, q.value, 0, nullptr, 0};
            probe::Send(audio, HR_QUEUE_EVENT, 0, 0, &e);
        }
        return 0;
    };
    host->Open(*instance);
    host->AudioCall(*instance, OP_MESSAGE, 0, 0, nullptr, 0.0f);
    ASSERT_EQ(host->Flags().size(), 1u) << "the event for the past is refused";
    EXPECT_NE(host->Flags()[0].message.find("sample 999"), std::string::npos)
        << host->Flags()[0].message;

    host->Process(*instance, 1);
    const auto& d = probe::Probe().deliveries;
    ASSERT_EQ(d.size(), 4u);
    const int32_t order[] = {4, 3, 1, 2};
    const uint32_t at[] = {1000, 1003, 1005, 1005};
    for (size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].value, order[i]);
        EXPECT_EQ(d[i].stamp, at[i]);
        EXPECT_EQ(d[i].clock, d[i].stamp) << "delivered at the wrong sample";
    }
    // The block is cut at each event: 1000..1003, 1003..1005, 1005..1064.
    const auto& p = probe::Probe().processes;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].offset, 0);
    EXPECT_EQ(p[0].count, 3);
    EXPECT_EQ(p[1].offset, 3);
    EXPECT_EQ(p[1].count, 2);
    EXPECT_EQ(p[2].offset, 5);
    EXPECT_EQ(p[2].count, 59);
    EXPECT_EQ(p[2].clock, 1005u);
    EXPECT_EQ(host->SampleClock(), 1064u);
    EXPECT_EQ(instance->PendingEvents(), 1u);

    host->Process(*instance, 1);  // the event for 1064 opens the next block
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[4].value, 5);
    EXPECT_EQ(d[4].clock, 1064u);
}

TEST_F(HostRules, EveryRequestIsLoggedWithAllSixArgumentsAndTheTime) {
    int32_t word = 0;
    VirtualPlatform::SetTime(42);
    InsideGui([&](probe::Object& gui) { probe::Send(gui, GHR_REQUEST_8, 3, -7, &word, 1.5f); });
    const LogEntry* request = nullptr;
    for (const auto& e : host->Log()) {
        if (e.kind == LogKind::Request) request = &e;
    }
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->record, instance->Gui());
    EXPECT_EQ(request->side, Side::Gui);
    EXPECT_EQ(request->instance, instance->Id());
    EXPECT_EQ(request->opcode, GHR_REQUEST_8);
    EXPECT_EQ(request->index, 3);
    EXPECT_EQ(request->value, -7);
    EXPECT_EQ(request->ptr, &word);
    EXPECT_EQ(request->opt, 1.5f);
    EXPECT_EQ(request->time_ms, 42);
    EXPECT_EQ(request->depth, 1);
}

TEST_F(HostRules, PinTextsFollowTheTwoCallProtocol) {
    const char* got = nullptr;
    int32_t length = -1, copied = -1;
    char16_t wide[8];
    std::memset(wide, 0x55, sizeof wide);
    InsideGui([&](probe::Object& gui) {
        probe::Send(gui, GHR_SET_PIN_TEXT, kIntPin, 0, const_cast<char*>("abc"));
        got = reinterpret_cast<const char*>(
            static_cast<intptr_t>(probe::Send(gui, GHR_GET_PIN_TEXT, kIntPin)));
        EXPECT_STREQ(got, "abc");
        length = probe::Send(gui, GHR_GET_PIN_WIDE_TEXT, kIntPin);
        copied =
            probe::Send(gui, GHR_GET_PIN_WIDE_TEXT, kIntPin, 2, wide);  // capacity 2: cut, no zero
    });
    EXPECT_EQ(length, 3);
    EXPECT_EQ(copied, 2);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], u'b');
    EXPECT_EQ(wide[2], static_cast<char16_t>(0x5555)) << "wrote beyond the capacity";
}

TEST_F(HostRules, StrictHostFlagsAndAnswersZero) {
    host->Open(*instance);
    SEGuiStruct* closed_gui = instance->Gui();
    host->Initialise(*instance, 0);

    probe::Probe().audio_hook = [](probe::Object& audio, int32_t opcode, int32_t, int32_t, void*,
                                   float) {
        return opcode == OP_MESSAGE ? probe::Send(audio, 50) : 0;  // no such audio request
    };
    host->AudioCall(*instance, OP_MESSAGE, 0, 0, nullptr, 0.0f);
    InsideGui([&](probe::Object& gui) {
        EXPECT_EQ(probe::Send(gui, 99), 0);                       // no such GUI request
        EXPECT_EQ(probe::Send(gui, GHR_SET_PIN_VALUE, 9, 1), 0);  // no pin 9
        int32_t stranger = 0;
        EXPECT_EQ(Host::Callback(&stranger, GHR_SET_IDLE, 1, 0, nullptr, 0.0f),
                  0);  // unknown record
    });
    host->Close(*instance);
    EXPECT_EQ(probe::Probe().live_objects, 0);
    // The object is gone; a late request from its record (as a stray pointer would send it).
    EXPECT_EQ(Host::Callback(closed_gui, GHR_SET_IDLE, 1, 0, nullptr, 0.0f), 0);

    const char* expected[] = {"unknown request 50", "unknown request 99", "for pin 9",
                              "does not know", "from a closed record"};
    ASSERT_EQ(host->Flags().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_NE(host->Flags()[i].message.find(expected[i]), std::string::npos)
            << host->Flags()[i].message;
    }
    EXPECT_FALSE(instance->IdleOn());
}

TEST_F(HostRules, CloseEndsBothObjectsGuiFirst) {
    host->Open(*instance);
    host->Initialise(*instance, 0);
    size_t before = host->Log().size();
    host->Close(*instance);
    std::vector<std::pair<Side, int32_t>> calls;
    for (size_t i = before; i < host->Log().size(); ++i) {
        if (host->Log()[i].kind == LogKind::Call)
            calls.emplace_back(host->Log()[i].side, host->Log()[i].opcode);
    }
    EXPECT_EQ(calls, (std::vector<std::pair<Side, int32_t>>{{Side::Gui, GOP_CLOSE},
                                                            {Side::Audio, OP_CLOSE}}));
    EXPECT_TRUE(instance->Closed());
    EXPECT_EQ(probe::Probe().live_objects, 0);
    EXPECT_TRUE(host->Flags().empty());
}

TEST_F(HostRules, EveryRequestReachesItsOwnInstanceAmongMany) {
    // Instances made, some closed and forgotten, names repeated: each record's
    // request still lands in its own instance's pin store, a forgotten record
    // is a stranger, and Find gives the earliest live instance of a name.
    std::vector<Instance*> all{instance};
    std::string error;
    for (int i = 1; i < 300; ++i) {
        // Appended, not "i" + ...: GCC 12 at -O3 warns of an overlapping copy in
        // operator+(const char*, string&&), which breaks the Release build.
        std::string name = i % 3 == 0 ? "dup" : "i";
        if (i % 3 != 0) name += std::to_string(i);
        all.push_back(host->NewInstance(name, &error));
        ASSERT_NE(all.back(), nullptr) << error;
    }
    SEGuiStruct* forgotten = all[10]->Gui();
    for (size_t i = 5; i < all.size(); i += 5) host->Close(*all[i]);
    host->ForgetClosed();
    for (size_t i = 0; i < all.size(); ++i) {
        if (i % 5 == 0 && i != 0) continue;
        probe::Probe().gui_hook = [](probe::Object& gui, int32_t opcode, int32_t index, int32_t,
                                     void*, float) {
            if (opcode == kProbeOpcode) probe::Send(gui, GHR_SET_PIN_VALUE, kIntPin, index);
            return 0;
        };
        host->GuiCall(*all[i], kProbeOpcode, static_cast<int32_t>(1000 + i), 0, nullptr, 0.0f);
    }
    for (size_t i = 0; i < all.size(); ++i) {
        if (i % 5 == 0 && i != 0) continue;
        EXPECT_EQ(all[i]->GetInt(kIntPin), static_cast<int32_t>(1000 + i)) << i;
    }
    EXPECT_TRUE(host->Flags().empty());
    EXPECT_EQ(Host::Callback(forgotten, GHR_SET_IDLE, 1, 0, nullptr, 0.0f), 0);
    ASSERT_EQ(host->Flags().size(), 1u);
    EXPECT_NE(host->Flags()[0].message.find("does not know"), std::string::npos);

    EXPECT_EQ(host->Find("dup"), all[3]);
    host->Close(*all[3]);
    EXPECT_EQ(host->Find("dup"), all[6]);
    EXPECT_EQ(host->Find("i10"), nullptr);  // closed
    EXPECT_EQ(host->Find("i11"), all[11]);
}

TEST_F(HostRules, ARequestInsideACallReachesItsRecordsInstanceNotTheCalledOne) {
    // While instance a is being called, requests come through other records
    // too: each is answered as its own record says, with a's pins untouched.
    std::string error;
    Instance* b = host->NewInstance("b", &error);
    ASSERT_NE(b, nullptr) << error;
    Instance* c = host->NewInstance("c", &error);
    ASSERT_NE(c, nullptr) << error;
    SEGuiStruct* closed_gui = c->Gui();
    host->Close(*c);
    int32_t stranger = 0;
    struct Case {
        const char* what;
        void* record;
        int32_t opcode;
        Instance* stores;  // whose kIntPin the request sets, if any
        int instance;      // the log entry's
        Side side;
        const char* flag;  // part of the one flag expected, or null
    };
    const Case cases[] = {
        {"a's GUI record", instance->Gui(), GHR_SET_PIN_VALUE, instance, instance->Id(), Side::Gui,
         nullptr},
        {"a's audio record", instance->Audio(), HR_GET_SAMPLE_CLOCK, nullptr, instance->Id(),
         Side::Audio, nullptr},
        {"b's GUI record", b->Gui(), GHR_SET_PIN_VALUE, b, b->Id(), Side::Gui, nullptr},
        {"closed c's GUI record", closed_gui, GHR_SET_PIN_VALUE, nullptr, c->Id(), Side::Gui,
         "instance c (GUI): GHR_SET_PIN_VALUE from a closed record"},
        {"a record nobody made", &stranger, GHR_SET_PIN_VALUE, nullptr, -1, Side::Audio,
         "which this host does not know"},
    };
    int32_t value = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ++value;
        host->ClearFlags();
        const int32_t a_before = instance->GetInt(kIntPin);
        const int32_t b_before = b->GetInt(kIntPin);
        InsideGui([&](probe::Object&) {
            Host::Callback(k.record, k.opcode, kIntPin, value, nullptr, 0.0f);
        });
        const LogEntry* request = nullptr;
        for (const auto& e : host->Log()) {
            if (e.kind == LogKind::Request) request = &e;
        }
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->record, k.record);
        EXPECT_EQ(request->instance, k.instance);
        EXPECT_EQ(request->side, k.side);
        EXPECT_EQ(instance->GetInt(kIntPin), k.stores == instance ? value : a_before);
        EXPECT_EQ(b->GetInt(kIntPin), k.stores == b ? value : b_before);
        if (k.flag) {
            ASSERT_EQ(host->Flags().size(), 1u);
            EXPECT_NE(host->Flags()[0].message.find(k.flag), std::string::npos)
                << host->Flags()[0].message;
        } else {
            EXPECT_TRUE(host->Flags().empty()) << host->Flags()[0].message;
        }
    }
}

// One GUI record for every instance, as a module that keeps a single GUI
// object hands it out: each makeModule(MT_GUI) aims it at the newest host
// handle. Opcode kProbeOpcode sets kIntPin to `index` through the record.
struct SharedGui {
    SEGuiStruct record;
    SEHostCallback callback;
};
SharedGui g_shared_gui;

int32_t SE_CDECL SharedGuiDispatch(SEGuiStruct* record, int32_t opcode, int32_t index, int32_t,
                                   void*, float) {
    if (opcode == kProbeOpcode)
        g_shared_gui.callback(record, GHR_SET_PIN_VALUE, kIntPin, index, nullptr, 0.0f);
    return opcode == GOP_CLOSE ? 1 : 0;
}

void* SE_CDECL MakeSharedGui(int32_t index, int32_t type, SEHostCallback callback, void* handle) {
    if (type != MT_GUI) return probe::MakeModule(index, type, callback, handle);
    g_shared_gui.record.magic = SE_MAGIC_GUI;
    g_shared_gui.record.version = SE_RECORD_VERSION;
    g_shared_gui.record.dispatcher = &SharedGuiDispatch;
    g_shared_gui.record.host_handle = handle;
    g_shared_gui.record.object = &g_shared_gui;
    g_shared_gui.callback = callback;
    return &g_shared_gui.record;
}

// A host of the shared-GUI module with two instances, a and b, made in that
// order: b holds the GUI record a was given.
struct TwoSharingOneGui {
    TwoSharingOneGui()
        : library((g_shared_gui = SharedGui{},
                   semhost::ModuleLibrary::FromEntryPoints("shared", &probe::GetModuleProperties,
                                                           &MakeSharedGui))),
          host(*library) {
        a = host.NewInstance("a", &error);
        if (a) b = host.NewInstance("b", &error);
    }
    std::unique_ptr<semhost::ModuleLibrary> library;
    Host host;
    std::string error;
    Instance* a = nullptr;
    Instance* b = nullptr;
};

TEST_F(HostRules, ARecordHandedOutTwiceBelongsToTheLaterInstance) {
    // The host lists a record by its address, so the later instance takes it
    // over: requests through it reach that instance even from inside a call
    // into the earlier one, and once the earlier one closes it, the record is
    // closed for both.
    TwoSharingOneGui two;
    ASSERT_NE(two.b, nullptr) << two.error;
    Host& sharing = two.host;
    Instance* a = two.a;
    Instance* b = two.b;
    ASSERT_EQ(a->Gui(), b->Gui());

    sharing.GuiCall(*a, kProbeOpcode, 5, 0, nullptr, 0.0f);
    EXPECT_EQ(b->GetInt(kIntPin), 5);
    EXPECT_EQ(a->GetInt(kIntPin), 0);
    ASSERT_FALSE(sharing.Log().empty());
    EXPECT_EQ(sharing.Log().back().kind, LogKind::Request);
    EXPECT_EQ(sharing.Log().back().instance, b->Id());
    EXPECT_TRUE(sharing.Flags().empty()) << sharing.Flags()[0].message;

    sharing.Close(*a);
    ASSERT_TRUE(sharing.Flags().empty()) << sharing.Flags()[0].message;
    // b's audio object, called, sends through the GUI record it shares.
    probe::Probe().audio_hook = [](probe::Object&, int32_t opcode, int32_t, int32_t, void*, float) {
        if (opcode == OP_MESSAGE)
            Host::Callback(&g_shared_gui.record, GHR_SET_PIN_VALUE, kIntPin, 9, nullptr, 0.0f);
        return 0;
    };
    sharing.AudioCall(*b, OP_MESSAGE, 0, 0, nullptr, 0.0f);
    probe::Probe().audio_hook = nullptr;
    EXPECT_EQ(b->GetInt(kIntPin), 5);
    ASSERT_EQ(sharing.Flags().size(), 1u);
    EXPECT_NE(
        sharing.Flags()[0].message.find("instance b (GUI): GHR_SET_PIN_VALUE from a closed record"),
        std::string::npos)
        << sharing.Flags()[0].message;
}

TEST_F(HostRules, ARecordWhoseLaterOwnerIsForgottenCanStillBeClosedAndAsked) {
    // b takes over the shared GUI record, closes and is forgotten (its entry
    // goes with it); then a closes the same address. A request through it
    // afterwards is one from a record the host no longer knows: flagged and
    // answered 0, never a call through an empty entry.
    TwoSharingOneGui two;
    ASSERT_NE(two.b, nullptr) << two.error;
    two.host.Close(*two.b);
    two.host.ForgetClosed();
    two.host.Close(*two.a);
    two.host.ClearFlags();
    EXPECT_EQ(Host::Callback(&g_shared_gui.record, GHR_SET_PIN_VALUE, kIntPin, 3, nullptr, 0.0f),
              0);
    ASSERT_EQ(two.host.Flags().size(), 1u);
    EXPECT_NE(two.host.Flags()[0].message.find("which this host does not know"), std::string::npos)
        << two.host.Flags()[0].message;
}

TEST(VirtualCtrl, PressedAnswersOnceThenUp) {
    VirtualPlatform::Reset();
    VirtualPlatform::SetCtrl(semhost::CtrlState::Down);
    EXPECT_EQ(VirtualPlatform::QueryCtrl(), semhost::SE_KEY_DOWN);
    EXPECT_EQ(VirtualPlatform::QueryCtrl(), semhost::SE_KEY_DOWN);
    VirtualPlatform::SetCtrl(semhost::CtrlState::Pressed);
    EXPECT_EQ(VirtualPlatform::QueryCtrl(), semhost::SE_KEY_PRESSED_SINCE);
    EXPECT_EQ(VirtualPlatform::QueryCtrl(), 0);
    EXPECT_EQ(VirtualPlatform::KeyStateImport(65), 0) << "only the Ctrl key is virtual";
    EXPECT_EQ(VirtualPlatform::CtrlQueries(), 4);
}

}  // namespace
