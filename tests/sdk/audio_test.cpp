// The audio dispatcher, the process-function record and the pin-description
// check.
#include <cstring>
#include <new>
#include <stdexcept>

#include "BrokenModule.h"
#include "ProbeModule.h"
#include "TestModule.h"
#include "se_sdk2/se_entry.h"

// Sends opcodes to audio objects through their records, as a host does, and compares the answer,
// the hook calls in Calls() and the requests the object sent back in host.log. Objects held in
// Opened are closed at scope end; the one built by se::MakeModule is closed by an explicit
// OP_CLOSE. The fixture empties Calls() before a test and fails a test that leaves a check report
// behind, so a test that provokes one must consume it, with ExpectOneCheck or by clearing the
// list.
extern "C" int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info);

namespace {

class AudioTest : public SdkTest {};

TEST_F(AudioTest, UnknownOpcodesAnswerZeroAndChangeNothing) {
    Opened<ProbeModule> m(new ProbeModule);
    m->descriptions = {Description(DT_FLOAT, 0)};
    // A byte image of the whole record, so a change to any field shows without naming the fields.
    unsigned char before[sizeof(SEAudioStruct)];
    std::memcpy(before, m.record(), sizeof before);
    int32_t probe = 0x5A5A5A5A;
    // 4, 5, 9 and 11 are gaps between the named opcodes, 14 lies just past OP_GET_PROCESS_INFO,
    // and the rest are far outside. The other arguments are non-zero and the pointer is valid, so
    // a handler that wrongly used them would leave a trace.
    for (int32_t opcode : {4, 5, 9, 11, 14, 1000, -1, 0x7FFFFFFF}) {
        EXPECT_EQ(Send(m.record(), opcode, 3, 7, &probe, 2.5f), 0) << "opcode " << opcode;
    }
    EXPECT_EQ(std::memcmp(before, m.record(), sizeof before), 0);
    EXPECT_EQ(m->SampleRate(), 44100.0f);
    EXPECT_EQ(m->BlockSize(), 1024);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(m->asked.empty());
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(probe, 0x5A5A5A5A);
}

TEST_F(AudioTest, ReservedOpcodesAreReportedAndAnsweredZero) {
    Opened<ProbeModule> m(new ProbeModule);
    for (int32_t opcode : {OP_RESERVED_7, OP_RESERVED_10}) {
        EXPECT_EQ(Send(m.record(), opcode, 1, 1, nullptr, 1.0f), 0);
        // Consumes the report inside the loop, so each opcode has to produce its own.
        ExpectOneCheck("false", "SEModule_base");
    }
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(host.log.empty());
}

TEST_F(AudioTest, SampleRateComesFromOptAndBlockSizeFromValue) {
    Opened<ProbeModule> m(new ProbeModule);
    // The value 7 is a decoy: taking the rate from it would give 7, and storing it as the block
    // size would disturb the 1024 checked below. 22.5 is exact in binary, so comparing for
    // equality is sound.
    EXPECT_EQ(Send(m.record(), OP_SET_SAMPLE_RATE, 0, 7, nullptr, 22.5f), 0);
    EXPECT_EQ(m->SampleRate(), 22.5f);
    EXPECT_EQ(m->BlockSize(), 1024);
    EXPECT_EQ(Send(m.record(), OP_SET_BLOCK_SIZE, 0, 256, nullptr, 1.0f), 0);
    EXPECT_EQ(m->BlockSize(), 256);
    EXPECT_EQ(m->SampleRate(), 22.5f);
    EXPECT_TRUE(host.log.empty());
}

// Index 0 counts as not positive: it reaches the general hook alone. For 3 both hooks run, the
// general one first.
TEST_F(AudioTest, NotifyCallsTheIndexHookOnlyForPositiveIndexes) {
    struct Case {
        int32_t index;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {"OnNotify()"}},
        {-1, {"OnNotify()"}},
        {INT32_MIN, {"OnNotify()"}},
        {3, {"OnNotify()", "OnNotifyIndex(3)"}},
        {INT32_MAX, {"OnNotify()", "OnNotifyIndex(2147483647)"}},
    };
    Opened<ProbeModule> m(new ProbeModule);
    for (const Case& c : cases) {
        // One object serves all cases, so the log must be emptied or earlier calls would add up.
        Calls().clear();
        EXPECT_EQ(Send(m.record(), OP_NOTIFY, c.index, 9), 0);
        EXPECT_EQ(Calls(), c.calls) << "index " << c.index;
    }
}

TEST_F(AudioTest, MessagePassesValueIndexPointerInThatOrder) {
    Opened<ProbeModule> m(new ProbeModule);
    int32_t target = 0;
    EXPECT_EQ(Send(m.record(), OP_MESSAGE, 11, 22, &target, 3.0f), 0);
    ASSERT_EQ(Calls().size(), 1u);
    // The dispatcher takes index before value, the hook value before index, so 11, 22 arrives as
    // 22, 11. The expected text is built with Call because the printed form of a pointer depends
    // on the standard library; the cast makes it print as an address like the hook's void*
    // argument.
    EXPECT_EQ(Calls()[0], Call("OnMessage", 22, 11, static_cast<void*>(&target)));
}

TEST_F(AudioTest, CloseRunsTheHookThenTheDestructorAndAnswersOne) {
    Opened<ProbeModule> m(new ProbeModule);
    // An auto-repeating description and a reported count of 4 give the object a pin array to free
    // when it closes.
    m->descriptions = {Description(DT_INT, IO_AUTO_REPEAT)};
    host.answers[HR_GET_PIN_COUNT] = 4;
    Send(m.record(), OP_OPEN);
    // Drops what opening logged, so the checks below see the traffic of closing alone.
    Calls().clear();
    host.log.clear();
    EXPECT_EQ(m.Close(), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Close()", "~ProbeModule"}));
    EXPECT_TRUE(host.log.empty()) << "destruction sends nothing";
    // The pin array and the object are freed: the leak checker would say otherwise.
}

TEST_F(AudioTest, DescribePinFillsTheHostsRecordForDescribedIndexes) {
    Opened<testmodule::Module> m(new testmodule::Module(&RecordingHost::Callback, nullptr));
    SEPinProperties p{};
    EXPECT_EQ(Send(m.record(), OP_DESCRIBE_PIN, testmodule::PIN_CHOICE, 0, &p), 1);
    EXPECT_STREQ(p.name, "Choice");
    EXPECT_EQ(p.datatype, DT_ENUM);
    EXPECT_EQ(p.direction, DR_IN);
    EXPECT_EQ(p.flags, IO_UI_COMMUNICATION);
    EXPECT_STREQ(p.enum_list, "Off=0,Slow=1,Fast=2");
    EXPECT_EQ(p.variable_address, nullptr);
}

TEST_F(AudioTest, DescribePinOfAnUndescribedIndexLeavesTheRecord) {
    Opened<testmodule::Module> m(new testmodule::Module(&RecordingHost::Callback, nullptr));
    // PIN_TOTAL is the first index past the described pins. The element type is spelled out so
    // that it converts to int32_t with the others; a bare braced list needs one common type.
    for (int32_t index : std::vector<int32_t>{testmodule::PIN_TOTAL, 100, -1, INT32_MIN}) {
        unsigned char record[sizeof(SEPinProperties)];
        // A non-zero fill makes even a stray zero byte visible.
        std::memset(record, 0xAB, sizeof record);
        EXPECT_EQ(Send(m.record(), OP_DESCRIBE_PIN, index, 0, record), 0) << index;
        for (unsigned char b : record) ASSERT_EQ(b, 0xAB) << "index " << index;
    }
}

TEST_F(AudioTest, PatchStoreIsAllowedOnPrivateOutputAndGuiPinsOnly) {
    struct Case {
        int32_t flags, direction;
        bool allowed;
    } cases[] = {
        {0, DR_IN, true},
        {IO_PATCH_STORE | IO_PRIVATE, DR_IN, true},
        {IO_PATCH_STORE, DR_OUT, true},
        {IO_PATCH_STORE | IO_UI_COMMUNICATION, DR_IN, true},
        {IO_PATCH_STORE, DR_IN, false},
        {IO_PATCH_STORE | IO_UI_DUAL | IO_AUTO_REPEAT, DR_IN, false},
    };
    // Compared with the reported expression character by character, so its uneven spacing is part
    // of the expected value and must not be tidied.
    const char* const kRule =
        "(((SEPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || (((SEPinProperties*)ptr)->flags "
        "& IO_PRIVATE) != 0 || ((SEPinProperties*)ptr)->direction == DR_OUT || ( ( "
        "(SEPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0";
    for (const Case& c : cases) {
        // A new object for each case, so no earlier description or answer carries over.
        Opened<ProbeModule> m(new ProbeModule);
        m->descriptions = {Description(DT_FLOAT, c.flags, nullptr, c.direction)};
        SEPinProperties p{};
        const int32_t result = Send(m.record(), OP_DESCRIBE_PIN, 0, 0, &p);
        if (c.allowed) {
            EXPECT_EQ(result, 1) << "flags " << c.flags;
            EXPECT_TRUE(checks.reports.empty()) << "flags " << c.flags;
        } else {
            // For example, patch store with dual and auto-repeat on an input is 0x18008: the store
            // bit is set, private (0x100) and UI communication (0x400) are clear and the direction
            // is not out, so all four alternatives of the rule fail.
            EXPECT_EQ(result, 0) << "a failed check answers 0; flags " << c.flags;
            ExpectOneCheck(kRule, "SEModule_base");
        }
    }
}

TEST_F(AudioTest, BrokenModuleBreaksThePatchStoreRuleAndAnswersUnknownOpcodes) {
    // MakeModule hands back an untyped record, not the object, so Opened cannot hold it and the
    // test must send OP_CLOSE itself.
    auto* record =
        static_cast<SEAudioStruct*>(se::MakeModule<testmodule::BrokenModule, testmodule::GuiModule>(
            0, MT_AUDIO, &RecordingHost::Callback, nullptr));
    ASSERT_NE(record, nullptr);
    SEPinProperties p{};
    // The answer is deliberately not compared; the report is what counts here.
    Send(record, OP_DESCRIBE_PIN, testmodule::PIN_STORED, 0, &p);
    ASSERT_EQ(checks.reports.size(), 1u);
    EXPECT_EQ(checks.reports[0].source_file, "SEModule_base");
    // Cleared by hand, since TearDown would report the entry as unexpected.
    checks.reports.clear();
    for (int32_t opcode : {4, 5, 9, 11, 14, 1000, -1})
        EXPECT_EQ(Send(record, opcode), testmodule::kBrokenAnswer) << opcode;
    // Known opcodes must still get their normal answers although unknown ones get kBrokenAnswer.
    EXPECT_EQ(Send(record, OP_SET_BLOCK_SIZE, 0, 64), 0);
    EXPECT_EQ(Send(record, OP_CLOSE), 1);
}

TEST_F(AudioTest, ProcessInfoIsOneRecordAimedAtTheAskingObject) {
    Opened<testmodule::Module> a(new testmodule::Module(&RecordingHost::Callback, nullptr));
    Opened<testmodule::Module> b(new testmodule::Module(&RecordingHost::Callback, nullptr));
    Send(b.record(), OP_OPEN);  // b now runs Process, a still DefaultProcess

    // The int32 answer carries the address of the record, which works only where addresses fit in
    // 32 bits.
    auto* first = reinterpret_cast<SEProcessInfo*>(Send(a.record(), OP_GET_PROCESS_INFO));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->version, 1);
    EXPECT_EQ(first->pointer_size, 8);
    EXPECT_EQ(first->kind, 1002);
    const auto* a_begin = reinterpret_cast<const char*>(a.get());
    const auto* member = static_cast<const char*>(first->member_pointer);
    // All 8 bytes of the member pointer must lie inside object a, which rules out a copy kept
    // elsewhere.
    EXPECT_TRUE(member >= a_begin && member + 8 <= a_begin + sizeof(testmodule::Module));
    uint32_t words[2];
    std::memcpy(words, member, sizeof words);
    EXPECT_EQ(words[0], SEMemberCodeWord(&SEModule_base::DefaultProcess));
    EXPECT_EQ(words[1], 0u);

    // This request aims the shared record at b, so first now describes b as well. Everything about
    // a has to be read before it.
    auto* second = reinterpret_cast<SEProcessInfo*>(Send(b.record(), OP_GET_PROCESS_INFO));
    EXPECT_EQ(second, first) << "one record for the whole library";
    const auto* b_begin = reinterpret_cast<const char*>(b.get());
    member = static_cast<const char*>(second->member_pointer);
    EXPECT_TRUE(member >= b_begin && member + 8 <= b_begin + sizeof(testmodule::Module));
    std::memcpy(words, member, sizeof words);
    EXPECT_EQ(words[0],
              SEMemberCodeWord(static_cast<SEProcessFunction>(&testmodule::Module::Process)));
    // The object's audio record holds the same code address, so the two ways to find the process
    // function must agree.
    EXPECT_EQ(words[0],
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b.record()->process_function)));
    EXPECT_EQ(words[1], 0u);
}

TEST_F(AudioTest, ProcessInfoPointsAtTheMemberItself) {
    Opened<ProbeModule> m(new ProbeModule);
    auto* info = reinterpret_cast<SEProcessInfo*>(Send(m.record(), OP_GET_PROCESS_INFO));
    ASSERT_NE(info, nullptr);
    // Since the record points at the live member, a later SetProcessFunction is visible through it
    // without a new request.
    EXPECT_EQ(info->member_pointer, m->ProcessFunctionMember());
}

TEST_F(AudioTest, SetProcessFunctionTellsTheHostOnlyOnARealChange) {
    Opened<ProbeModule> m(new ProbeModule);
    // A new object already has DefaultProcess selected, so this is no change.
    m->SetProcessFunction(&SEModule_base::DefaultProcess);
    EXPECT_TRUE(host.log.empty()) << "already selected";

    // The cast turns a pointer to a ProbeModule member into the base class's member pointer type,
    // which SetProcessFunction takes.
    const auto other = static_cast<SEProcessFunction>(&ProbeModule::OtherProcess);
    m->SetProcessFunction(other);
    ASSERT_EQ(host.log.size(), 1u);
    const HostRequest& r = host.log[0];
    EXPECT_EQ(r.record, m.record());
    EXPECT_EQ(r.opcode, HR_PROCESS_FUNCTION_CHANGED);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.ptr, nullptr);
    EXPECT_EQ(r.opt, 0.0f);
    EXPECT_TRUE(m->ProcessFunction() == other);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.record()->process_function), SEMemberCodeWord(other));

    m->SetProcessFunction(other);
    EXPECT_EQ(host.log.size(), 1u) << "same function again: nothing sent";
    // Going back to the first function is a change again, so a second request is due.
    m->SetProcessFunction(&SEModule_base::DefaultProcess);
    EXPECT_EQ(host.log.size(), 2u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.record()->process_function),
              SEMemberCodeWord(&SEModule_base::DefaultProcess));
}

// Throws from one hook behind the dispatcher and one behind the event entry, with a different
// exception type in each.
class ThrowingProbe : public ProbeModule {
public:
    using ProbeModule::ProbeModule;
    void OnMessage(int32_t, int32_t, void*) override { throw std::runtime_error("message"); }
    void OnDataEvent(uint32_t, int32_t, int16_t) override { throw std::bad_alloc(); }
};

TEST_F(AudioTest, NoExceptionLeavesTheDispatcherOrTheEventEntry) {
    Opened<ThrowingProbe> m(new ThrowingProbe);
    // The exception is swallowed and the call answers 0.
    EXPECT_EQ(Send(m.record(), OP_MESSAGE, 1, 2), 0);
    SEEvent e{0, ET_DATA, 1, 2, nullptr, 0};
    m.record()->event_function(m.get(), &e);  // must return normally
    EXPECT_EQ(Send(m.record(), OP_SET_BLOCK_SIZE, 0, 32), 0);
    EXPECT_EQ(m->BlockSize(), 32) << "the object is still usable";
}

TEST_F(AudioTest, BadHostArgumentsGetADefinedAnswer) {
    EXPECT_EQ(getModuleProperties(0, nullptr), 0);
    Opened<testmodule::Module> m(new testmodule::Module(&RecordingHost::Callback, nullptr));
    EXPECT_EQ(Send(m.record(), OP_DESCRIBE_PIN, 0, 0, nullptr), 0);
    m.record()->event_function(m.get(), nullptr);
    // The entry is fetched from a valid record but called with a null one, so the dispatcher must
    // check its argument before using it.
    EXPECT_EQ(m.record()->dispatcher(nullptr, OP_OPEN, 0, 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(AudioTest, HostCallWithoutCallbackAnswersZero) {
    // With no callback there is nobody to ask: the request answers 0, and the clock, which comes
    // from such a request, reads 0 too.
    Opened<ProbeModule> m(new ProbeModule(nullptr));
    EXPECT_EQ(m->HostCall(HR_GET_PIN_COUNT), 0);
    EXPECT_EQ(m->SampleClock(), 0u);
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(checks.reports.empty()) << "the audio side does not treat it as an error";
}

TEST_F(AudioTest, HostCallPassesArgumentsAndResultUnchanged) {
    Opened<ProbeModule> m(new ProbeModule);
    // 77 is no named request, so the call must pass codes through without judging them. The
    // arguments all differ, so two swapped ones would show.
    host.answers[77] = -123456;
    int32_t target = 0;
    EXPECT_EQ(m->HostCall(77, -5, 0x7FFFFFFF, &target, -0.25f), -123456);
    ASSERT_EQ(host.log.size(), 1u);
    const HostRequest& r = host.log[0];
    EXPECT_EQ(r.record, m.record());
    EXPECT_EQ(r.index, -5);
    EXPECT_EQ(r.value, 0x7FFFFFFF);
    EXPECT_EQ(r.ptr, &target);
    EXPECT_EQ(r.opt, -0.25f);
}

TEST_F(AudioTest, SampleClockIsAskedAfreshAndReadUnsigned) {
    Opened<ProbeModule> m(new ProbeModule);
    // As the callback's int32 this is -16; read as unsigned it must come back as 0xFFFFFFF0.
    host.sample_clock = 0xFFFFFFF0u;
    EXPECT_EQ(m->SampleClock(), 0xFFFFFFF0u);
    // The clock drops to 7, so a cached value or one that may only grow would fail; the two logged
    // requests confirm that each read asks the host.
    host.sample_clock = 7;
    EXPECT_EQ(m->SampleClock(), 7u);
    EXPECT_EQ(host.Requests(HR_GET_SAMPLE_CLOCK).size(), 2u);
}

}  // namespace
