// rv_Holdmeter's audio side and exports: the module contract (the pin
// descriptions byte by byte, the identity record, makeModule), and the
// requests of Open and Process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "holdmeter/GuiModule.h"
#include "holdmeter/Module.h"
#include "se_sdk2/se_checks.h"
#include "setest/ModuleContract.h"
#include "setest/RecordingHost.h"

extern "C" int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info);
extern "C" void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                     void* host_handle);

namespace {

// The callback of the recording host each test has.
const SEHostCallback kHost = &setest::RecordingHost::Callback;

class HoldmeterAudio : public ::testing::Test {
protected:
    // The first failed framework check, as "expression @ file".
    std::string FirstCheck() const {
        if (checks.reports.empty()) return {};
        return checks.reports[0].expression + " @ " + checks.reports[0].source_file;
    }

    setest::RecordingHost host;
    setest::CheckRecorder checks;
};

// The contract of every module (setest/ModuleContract.h): rv_Holdmeter's row.
struct HoldmeterRow {
    using Audio = holdmeter::Module;
    using Gui = holdmeter::GuiModule;
    static constexpr const char* kName = "rv_Holdmeter";
    static constexpr SEGetModulePropertiesFn kProperties = &getModuleProperties;
    static constexpr SEMakeModuleFn kMake = &makeModule;
    static constexpr setest::PinRow kPins[] = {
        {holdmeter::PIN_MOUSE_DOWN, "Mouse Down", DR_OUT, DT_BOOL, IO_UI_COMMUNICATION},
        {holdmeter::PIN_BOOL_INPUT, "Bool input", DR_IN, DT_BOOL, IO_UI_COMMUNICATION},
        {holdmeter::PIN_CLICK_DURATION, "Click Duration (ms)", DR_IN, DT_FLOAT,
         IO_UI_COMMUNICATION},
        {holdmeter::PIN_MODE, "Mode", DR_IN, DT_ENUM, IO_UI_COMMUNICATION,
         "Animatition Position=0,MilliSeconds=1"},
        {holdmeter::PIN_MAXIMUM_DURATION, "Maximum Duration (ms)", DR_IN, DT_FLOAT,
         IO_UI_COMMUNICATION},
        {holdmeter::PIN_OUTPUT, "Output", DR_OUT, DT_FLOAT, IO_UI_COMMUNICATION},
        {holdmeter::PIN_DELAY, "Delay (ms)", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
    };
    static constexpr bool kGuiCloseStopsIdle = true;  // the destructor stops idle calls
};
INSTANTIATE_TYPED_TEST_SUITE_P(Holdmeter, ModuleContract, HoldmeterRow);

// Whatever pin count the host reports, Open tells the host of Process first
// and then binds no pin: all seven are GUI pins.
TEST_F(HoldmeterAudio, OpenSelectsProcessBeforeAskingForPinsAndBindsNone) {
    for (int32_t pin_count : {1, 7, 12}) {
        SCOPED_TRACE(pin_count);
        host.log.clear();
        host.answers[HR_GET_PIN_COUNT] = pin_count;
        auto* record = static_cast<SEAudioStruct*>(makeModule(0, MT_AUDIO, kHost, nullptr));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(0, record->dispatcher(record, OP_OPEN, 0, 0, nullptr, 0.0f));

        ASSERT_EQ(host.log.size(), 2u);
        EXPECT_EQ(host.log[0].opcode, HR_PROCESS_FUNCTION_CHANGED);
        EXPECT_EQ(host.log[1].opcode, HR_GET_PIN_COUNT);
        EXPECT_EQ(reinterpret_cast<uint32_t>(record->process_function),
                  SEMemberCodeWord(static_cast<SEProcessFunction>(&holdmeter::Module::Process)));

        auto* module = static_cast<holdmeter::Module*>(record->object);
        for (int32_t i = 0; i < pin_count; ++i) EXPECT_EQ(module->GetPin(i)->GetModule(), nullptr);
        EXPECT_TRUE(checks.reports.empty()) << FirstCheck();
        EXPECT_EQ(1, record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f));
    }
}

TEST_F(HoldmeterAudio, EachProcessCallSendsOneNothingToProcessWithZeroArguments) {
    host.answers[HR_GET_PIN_COUNT] = 7;
    auto* record = static_cast<SEAudioStruct*>(makeModule(0, MT_AUDIO, kHost, nullptr));
    ASSERT_NE(record, nullptr);
    record->dispatcher(record, OP_OPEN, 0, 0, nullptr, 0.0f);
    host.log.clear();

    record->process_function(record->object, 0, 64);
    record->process_function(record->object, 17, -3);  // the arguments are not used
    ASSERT_EQ(host.log.size(), 2u);
    for (const setest::HostRequest& r : host.log) {
        EXPECT_EQ(r.record, record);
        EXPECT_EQ(r.opcode, HR_NOTHING_TO_PROCESS);
        EXPECT_EQ(r.index, 0);
        EXPECT_EQ(r.value, 0);
        EXPECT_EQ(r.ptr, nullptr);
        uint32_t opt_bits;
        std::memcpy(&opt_bits, &r.opt, 4);
        EXPECT_EQ(opt_bits, 0u);  // +0.0
    }
    EXPECT_EQ(1, record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f));
}

}  // namespace
