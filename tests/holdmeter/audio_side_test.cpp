// rv_Holdmeter's audio side and exports: the pin descriptions byte by byte,
// the requests of Open and Process, and the identity record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "holdmeter/Module.h"
#include "se_sdk2/se_checks.h"
#include "setest/RecordingHost.h"

extern "C" int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info);
extern "C" void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                     void* host_handle);

namespace {

// The callback of the recording host each test has.
const SEHostCallback kHost = &setest::RecordingHost::Callback;

constexpr unsigned char kPattern = 0xA5;  // fills a record so that every untouched byte shows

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

struct PinRow {
    int32_t index;
    const char* name;
    int32_t direction;
    int32_t datatype;
    const char* enum_list;  // null: the field must keep the caller's bytes
};

const PinRow kExpectedPins[] = {
    {holdmeter::PIN_MOUSE_DOWN, "Mouse Down", DR_OUT, DT_BOOL, nullptr},
    {holdmeter::PIN_BOOL_INPUT, "Bool input", DR_IN, DT_BOOL, nullptr},
    {holdmeter::PIN_CLICK_DURATION, "Click Duration (ms)", DR_IN, DT_FLOAT, nullptr},
    {holdmeter::PIN_MODE, "Mode", DR_IN, DT_ENUM, "Animatition Position=0,MilliSeconds=1"},
    {holdmeter::PIN_MAXIMUM_DURATION, "Maximum Duration (ms)", DR_IN, DT_FLOAT, nullptr},
    {holdmeter::PIN_OUTPUT, "Output", DR_OUT, DT_FLOAT, nullptr},
    {holdmeter::PIN_DELAY, "Delay (ms)", DR_IN, DT_FLOAT, nullptr},
};

TEST_F(HoldmeterAudio, DescribesEachPinWithExactlyItsRowAndNothingElse) {
    holdmeter::Module module(kHost, nullptr);
    for (const PinRow& row : kExpectedPins) {
        SCOPED_TRACE(row.name);
        SEPinProperties actual;
        std::memset(&actual, kPattern, sizeof actual);
        ASSERT_TRUE(module.DescribePin(row.index, &actual));
        ASSERT_NE(actual.name, nullptr);
        EXPECT_STREQ(actual.name, row.name);

        // The expected record: the caller's bytes with only the row's fields written.
        SEPinProperties expected;
        std::memset(&expected, kPattern, sizeof expected);
        expected.name = actual.name;  // the text was compared above
        expected.direction = row.direction;
        expected.datatype = row.datatype;
        expected.flags = IO_UI_COMMUNICATION;
        if (row.enum_list != nullptr) {
            ASSERT_NE(actual.enum_list, nullptr);
            EXPECT_STREQ(actual.enum_list, row.enum_list);
            expected.enum_list = actual.enum_list;
        }
        EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof actual));
        EXPECT_FALSE(SEBelongsOnAudioSide(actual));
    }
    EXPECT_TRUE(host.log.empty());
}

TEST_F(HoldmeterAudio, IndexesPastTheTableWriteNothing) {
    holdmeter::Module module(kHost, nullptr);
    for (int32_t index : {7, 8, 1000, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        unsigned char bytes[sizeof(SEPinProperties)];
        std::memset(bytes, kPattern, sizeof bytes);
        EXPECT_FALSE(module.DescribePin(index, reinterpret_cast<SEPinProperties*>(bytes)));
        for (unsigned char b : bytes) ASSERT_EQ(b, kPattern);
    }
}

TEST_F(HoldmeterAudio, DescribePinThroughTheDispatcherPassesThePatchStoreCheck) {
    auto* record = static_cast<SEAudioStruct*>(makeModule(0, MT_AUDIO, kHost, nullptr));
    ASSERT_NE(record, nullptr);
    for (int32_t index = 0; index < holdmeter::PIN_TOTAL; ++index) {
        SEPinProperties properties{};
        EXPECT_EQ(1, record->dispatcher(record, OP_DESCRIBE_PIN, index, 0, &properties, 0.0f))
            << index;
    }
    SEPinProperties properties{};
    EXPECT_EQ(
        0, record->dispatcher(record, OP_DESCRIBE_PIN, holdmeter::PIN_TOTAL, 0, &properties, 0.0f));
    EXPECT_TRUE(checks.reports.empty()) << FirstCheck();
    EXPECT_EQ(1, record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f));
}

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

TEST_F(HoldmeterAudio, IdentityRecord) {
    SEModuleInfo info;
    std::memset(&info, kPattern, sizeof info);
    EXPECT_EQ(1, getModuleProperties(0, &info));
    EXPECT_STREQ(info.name, "rv_Holdmeter");
    EXPECT_STREQ(info.id, "rv_Holdmeter");
    ASSERT_NE(info.about, nullptr);
    EXPECT_NE(std::string(info.about), "");
    EXPECT_EQ(info.property_a, SE_PROPERTY_A);
    EXPECT_EQ(info.property_b, SE_PROPERTY_B);
    EXPECT_EQ(info.sdk_version, SE_SDK_VERSION);

    // Any other index: false, and only sdk_version written.
    for (int32_t index : {1, -1}) {
        SEModuleInfo other;
        std::memset(&other, kPattern, sizeof other);
        EXPECT_EQ(0, getModuleProperties(index, &other));
        SEModuleInfo expected;
        std::memset(&expected, kPattern, sizeof expected);
        expected.sdk_version = SE_SDK_VERSION;
        EXPECT_EQ(0, std::memcmp(&expected, &other, sizeof other)) << index;
    }
}

TEST_F(HoldmeterAudio, MakeModuleCreatesBothObjectsForIndexZeroOnly) {
    auto* audio = static_cast<SEAudioStruct*>(makeModule(0, MT_AUDIO, kHost, nullptr));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->magic, SE_MAGIC_AUDIO);
    EXPECT_NE(dynamic_cast<holdmeter::Module*>(static_cast<SEModule_base*>(audio->object)),
              nullptr);
    auto* gui = static_cast<SEGuiStruct*>(makeModule(0, MT_GUI, kHost, nullptr));
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->magic, SE_MAGIC_GUI);
    EXPECT_TRUE(host.log.empty());  // nothing is sent while constructing

    EXPECT_EQ(makeModule(1, MT_AUDIO, kHost, nullptr), nullptr);
    EXPECT_EQ(makeModule(-1, MT_GUI, kHost, nullptr), nullptr);
    EXPECT_EQ(makeModule(0, 0, kHost, nullptr), nullptr);
    EXPECT_EQ(makeModule(0, 3, kHost, nullptr), nullptr);

    EXPECT_EQ(1, audio->dispatcher(audio, OP_CLOSE, 0, 0, nullptr, 0.0f));
    EXPECT_EQ(1, gui->dispatcher(gui, GOP_CLOSE, 0, 0, nullptr, 0.0f));
}

}  // namespace
