// se_testmodule itself: what the stand-in host's scenarios rely on.
#include "TestModule.h"
#include "ProbeModule.h"

// Declared by hand so that a test can create a module as a host does, by type, and get its record
// back as an untyped pointer.
extern "C" void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                     void* host_handle);

namespace {

using namespace testmodule;

class TestModuleTest : public SdkTest {};

TEST_F(TestModuleTest, OpenSelectsProcessWhichHasNothingToProcess) {
    auto* record =
        static_cast<SEAudioStruct*>(makeModule(0, MT_AUDIO, &RecordingHost::Callback, nullptr));
    ASSERT_NE(record, nullptr);
    host.answers[HR_GET_PIN_COUNT] = 0;
    EXPECT_EQ(Send(record, OP_OPEN), 0);
    // The log keeps the order of requests, so the process function must be announced before the
    // pins are counted. With the count answered as 0, no requests about single pins may follow.
    EXPECT_EQ(host.Opcodes(),
              (std::vector<int32_t>{HR_PROCESS_FUNCTION_CHANGED, HR_GET_PIN_COUNT}));
    // A member function pointer cannot be cast to an address, so both sides are compared as
    // integers: the code word of the member and the plain pointer in the record.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record->process_function),
              SEMemberCodeWord(static_cast<SEProcessFunction>(&Module::Process)));

    host.log.clear();
    record->process_function(record->object, 0, 64);
    EXPECT_EQ(host.Opcodes(), std::vector<int32_t>{HR_NOTHING_TO_PROCESS});
    EXPECT_EQ(host.log[0].record, record);
    // No Opened wrapper holds this record, so the test closes it itself, as its last use.
    EXPECT_EQ(Send(record, OP_CLOSE), 1);
}

TEST_F(TestModuleTest, AllPinsAreGuiPinsThatPassThePatchStoreRule) {
    Opened<Module> m(new Module(&RecordingHost::Callback, nullptr));
    const int32_t datatypes[PIN_TOTAL] = {DT_BOOL, DT_FLOAT, DT_FLOAT, DT_INT,
                                          DT_INT,  DT_INT,   DT_ENUM};
    for (int32_t i = 0; i < PIN_TOTAL; ++i) {
        // A fresh zeroed struct for each pin, so a field the module leaves unset cannot pass on
        // the value of the pin before.
        SEPinProperties p{};
        ASSERT_EQ(Send(m.record(), OP_DESCRIBE_PIN, i, 0, &p), 1) << i;
        EXPECT_EQ(p.datatype, datatypes[i]) << i;
        EXPECT_EQ(p.flags, IO_UI_COMMUNICATION) << i;
        EXPECT_NE(p.name, nullptr);
        // Checked both ways: only the last of the seven pins is DT_ENUM and must have a list, and
        // the other six must leave the pointer null.
        EXPECT_EQ(p.enum_list != nullptr, p.datatype == DT_ENUM) << i;
    }
    // A host that reports pins anyway: none is bound.
    host.answers[HR_GET_PIN_COUNT] = 2;
    Send(m.record(), OP_OPEN);
    EXPECT_EQ(m->GetPin(0)->GetModule(), nullptr);
    EXPECT_EQ(m->GetPin(1)->GetModule(), nullptr);
}

TEST_F(TestModuleTest, MarkHasTheDocumentedCodeWordAndRunsFromAnEvent) {
    const auto mark = static_cast<SEEventFunction>(&Module::Mark);
    EXPECT_EQ(SEMemberCodeWord(mark), 65u) << "the README gives 65";

    Opened<Module> m(new Module(&RecordingHost::Callback, nullptr));
    // The recording host answers HR_GET_SAMPLE_CLOCK with this number, which is why the queued
    // event must be stamped 40.
    host.sample_clock = 40;
    EXPECT_EQ(Send(m.record(), OP_MESSAGE, 0, 1), 0);
    ASSERT_EQ(host.queued.size(), 1u);
    SEEvent e = host.queued[0];
    EXPECT_EQ(e.time_stamp, 40u);
    EXPECT_EQ(e.event_type, ET_CALL_FUNCTION);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e.ptr_value), 65u);

    host.log.clear();
    // The recording host stores queued events but does not deliver them, so the test plays that
    // part and passes the event to the record's event function.
    m.record()->event_function(m.record()->object, &e);
    auto data = host.Requests(HR_PIN_DATA);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].index, kMarkIndex);
    EXPECT_EQ(data[0].value, kMarkValue);

    host.queued.clear();
    Send(m.record(), OP_MESSAGE, 0, 2);
    EXPECT_TRUE(host.queued.empty()) << "other message values do nothing";
}

class GuiBehaviour : public SdkTest {
protected:
    void SetUp() override {
        SdkTest::SetUp();
        record =
            static_cast<SEGuiStruct*>(makeModule(0, MT_GUI, &RecordingHost::Callback, nullptr));
        ASSERT_NE(record, nullptr);
        // A set request carries a float in opt and an integer in value. The recording host cannot
        // tell which is meant, so the float pins are named here.
        host.float_pins = {PIN_INPUT, PIN_OUTPUT};
    }
    void TearDown() override {
        if (record) Send(record, GOP_CLOSE);
        SdkTest::TearDown();
    }
    // The on/off state travels in the request's index: {1, 0} turns idle calls on and {0, 0} turns
    // them off.
    std::vector<std::pair<int32_t, int32_t>> IdleRequests() const {
        std::vector<std::pair<int32_t, int32_t>> result;
        for (const HostRequest& r :
             host.Requests(setest::RequestMatch().From(setest::Side::Gui).Opcode(GHR_SET_IDLE)))
            result.push_back({r.index, r.value});
        return result;
    }
    SEGuiStruct* record = nullptr;
};

TEST_F(GuiBehaviour, InitialiseStopsIdleAndClearsCount) {
    // Starts from a nonzero count, so that the 0 below proves the module wrote it.
    host.pin_bits[PIN_COUNT] = 17;
    EXPECT_EQ(Send(record, GOP_INITIALISE, 1), 0);
    EXPECT_EQ(IdleRequests(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
    EXPECT_EQ(host.pin_bits[PIN_COUNT], 0u);
}

TEST_F(GuiBehaviour, RunPinStartsAndStopsIdleCalls) {
    host.pin_bits[PIN_RUN] = 1;
    Send(record, GOP_PIN_CHANGED, PIN_RUN);
    host.pin_bits[PIN_RUN] = 0;
    Send(record, GOP_PIN_CHANGED, PIN_RUN);
    host.pin_bits[PIN_INPUT] = FloatBits(3.0f);
    Send(record, GOP_PIN_CHANGED, PIN_INPUT);  // ignored
    EXPECT_EQ(IdleRequests(), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {0, 0}}));
}

TEST_F(GuiBehaviour, IdleCountsDoublesAndCopiesTheSeam) {
    host.pin_bits[PIN_COUNT] = 41;
    host.pin_bits[PIN_INPUT] = FloatBits(-1.25f);
    // As a signed 16-bit number 0x8001 is 32769 - 65536 = -32767. The pin holds 32 bits, so the
    // sign has to be extended for the check below to hold.
    g_ctrl_state = static_cast<int16_t>(0x8001);
    g_ticks = -123456;
    EXPECT_EQ(Send(record, GOP_IDLE), 1);
    EXPECT_EQ(host.pin_bits[PIN_COUNT], 42u);
    EXPECT_EQ(host.pin_bits[PIN_OUTPUT], FloatBits(-2.5f));
    EXPECT_EQ(static_cast<int32_t>(host.pin_bits[PIN_CTRL]), -32767);
    EXPECT_EQ(static_cast<int32_t>(host.pin_bits[PIN_TICKS]), -123456);

    host.pin_bits[PIN_COUNT] = 0x7FFFFFFF;
    Send(record, GOP_IDLE);
    EXPECT_EQ(host.pin_bits[PIN_COUNT], 0x80000000u) << "the count wraps";
}

TEST_F(GuiBehaviour, CloseStopsIdleCalls) {
    EXPECT_EQ(Send(record, GOP_CLOSE), 1);
    // TearDown closes whatever record is still set, so clearing it prevents a second close. The
    // log belongs to the fixture's host and can still be read.
    record = nullptr;
    EXPECT_EQ(IdleRequests(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
}

}  // namespace
