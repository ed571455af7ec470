// The contract every module keeps with a host through its exports and
// classes, as a typed test suite over one row per module:
//   - each pin description writes exactly its row, and nothing else of the
//     caller's record, and sends no request;
//   - an index past the table (or negative) writes nothing and answers false,
//     directly and through the audio dispatcher, which reports no check;
//   - the identity record of index 0, and for any other index only
//     sdk_version written;
//   - makeModule: both objects for index 0, of the module's classes, nothing
//     sent while they are made; null for any other index or type;
//   - the GUI object's destructor completes, and its close is answered 1,
//     even when the request it makes cannot be made (no host callback).
//
// A module's tests instantiate it with the module's row, in the one source
// file of the test program that includes this header:
//
//     struct ExampleRow {
//         using Audio = example::Module;  // the classes makeModule makes
//         using Gui = example::GuiModule;
//         static constexpr const char* kName = "rv_Example";
//         static constexpr SEGetModulePropertiesFn kProperties = &getModuleProperties;
//         static constexpr SEMakeModuleFn kMake = &makeModule;
//         static constexpr setest::PinRow kPins[] = {
//             {0, "Gain", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
//         };
//         static constexpr bool kGuiCloseStopsIdle = false;
//     };
//     INSTANTIATE_TYPED_TEST_SUITE_P(Example, ModuleContract, ExampleRow);
//
// kGuiCloseStopsIdle: closing a GUI object that was just made sends
// GHR_SET_IDLE 0 (its destructor stops idle calls); otherwise it sends nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"
#include "se_sdk2/se_records.h"
#include "setest/RecordingHost.h"

namespace setest {

// One pin description as the host must read it.
struct PinRow {
    int32_t index;
    const char* name;
    int32_t direction;
    int32_t datatype;
    int32_t flags;
    const char* enum_list = nullptr;  // null: the field keeps the caller's bytes
    bool variable = false;            // variable_address names a variable of the object
};

// Fills every byte of a record, so that each one left untouched shows.
inline constexpr unsigned char kUntouchedByte = 0xA5;

template <typename T>
T UntouchedRecord() {
    T record;
    std::memset(&record, kUntouchedByte, sizeof record);
    return record;
}

}  // namespace setest

// At global scope, so that a module's test file instantiates it by this name.
template <typename Row>
class ModuleContract : public ::testing::Test {
protected:
    static constexpr int32_t kPinCount = static_cast<int32_t>(std::size(Row::kPins));

    void SetUp() override {
        setest::g_ticks = 0;
        setest::g_ctrl_state = 0;
    }
    // A check report is a fault in every case but the one that expects it.
    void TearDown() override {
        for (const setest::CheckReport& r : checks.reports)
            ADD_FAILURE() << "check reported: " << r.expression << " @ " << r.source_file;
    }

    void* Make(int32_t index, int32_t type) {
        return Row::kMake(index, type, &setest::RecordingHost::Callback, &host_handle);
    }

    setest::RecordingHost host;
    setest::CheckRecorder checks;
    int host_handle = 0;  // its address is the host handle
};

TYPED_TEST_SUITE_P(ModuleContract);

TYPED_TEST_P(ModuleContract, DescribesEachPinWithExactlyItsRowAndNothingElse) {
    typename TypeParam::Audio module(&setest::RecordingHost::Callback, &this->host_handle);
    for (int32_t i = 0; i < this->kPinCount; ++i) {
        const setest::PinRow& row = TypeParam::kPins[i];
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.index, i) << "the rows list every pin in index order";
        auto actual = setest::UntouchedRecord<SEPinProperties>();
        ASSERT_TRUE(module.DescribePin(row.index, &actual));

        // Text first, character for character (the pointers may differ).
        ASSERT_NE(actual.name, nullptr);
        EXPECT_STREQ(actual.name, row.name);
        // The expected record: the caller's bytes with only the row's fields written.
        auto expected = setest::UntouchedRecord<SEPinProperties>();
        expected.name = actual.name;
        expected.direction = row.direction;
        expected.datatype = row.datatype;
        expected.flags = row.flags;
        if (row.enum_list != nullptr) {
            ASSERT_NE(actual.enum_list, nullptr);
            EXPECT_STREQ(actual.enum_list, row.enum_list);
            expected.enum_list = actual.enum_list;
        }
        if (row.variable) {
            EXPECT_NE(actual.variable_address, nullptr);
            expected.variable_address = actual.variable_address;
        }
        EXPECT_EQ(std::memcmp(&expected, &actual, sizeof actual), 0)
            << "a byte outside the row changed";
    }
    EXPECT_TRUE(this->host.log.empty()) << "DescribePin sent a request";
}

TYPED_TEST_P(ModuleContract, IndexesPastTheTableWriteNothing) {
    typename TypeParam::Audio module(&setest::RecordingHost::Callback, &this->host_handle);
    const auto untouched = setest::UntouchedRecord<SEPinProperties>();
    const int32_t n = this->kPinCount;
    for (int32_t index : {n, n + 1, 1000, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        auto actual = setest::UntouchedRecord<SEPinProperties>();
        EXPECT_FALSE(module.DescribePin(index, &actual));
        EXPECT_EQ(std::memcmp(&actual, &untouched, sizeof actual), 0);
    }
}

// The dispatcher's OP_DESCRIBE_PIN answers every row and nothing past them,
// and the framework's check of a description (the patch-store rule) passes.
TYPED_TEST_P(ModuleContract, DescribePinThroughTheDispatcherPassesTheFrameworksChecks) {
    auto* record = static_cast<SEAudioStruct*>(this->Make(0, MT_AUDIO));
    ASSERT_NE(record, nullptr);
    for (int32_t index = 0; index < this->kPinCount; ++index) {
        SEPinProperties properties{};
        EXPECT_EQ(1, record->dispatcher(record, OP_DESCRIBE_PIN, index, 0, &properties, 0.0f))
            << index;
    }
    SEPinProperties properties{};
    EXPECT_EQ(0,
              record->dispatcher(record, OP_DESCRIBE_PIN, this->kPinCount, 0, &properties, 0.0f));
    EXPECT_EQ(1, record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f));
}

TYPED_TEST_P(ModuleContract, IdentityRecordForIndexZeroOnly) {
    auto info = setest::UntouchedRecord<SEModuleInfo>();
    ASSERT_EQ(1, TypeParam::kProperties(0, &info));
    ASSERT_NE(info.name, nullptr);
    EXPECT_STREQ(info.name, TypeParam::kName);
    ASSERT_NE(info.id, nullptr);
    EXPECT_STREQ(info.id, TypeParam::kName);
    ASSERT_NE(info.about, nullptr);
    EXPECT_GT(std::strlen(info.about), 0u);
    EXPECT_EQ(info.property_a, SE_PROPERTY_A);
    EXPECT_EQ(info.property_b, SE_PROPERTY_B);
    EXPECT_EQ(info.sdk_version, SE_SDK_VERSION);

    // Any other index: false, and only sdk_version written.
    for (int32_t index : {1, -1}) {
        SCOPED_TRACE(index);
        auto other = setest::UntouchedRecord<SEModuleInfo>();
        EXPECT_EQ(0, TypeParam::kProperties(index, &other));
        auto expected = setest::UntouchedRecord<SEModuleInfo>();
        expected.sdk_version = SE_SDK_VERSION;
        EXPECT_EQ(0, std::memcmp(&expected, &other, sizeof other));
    }
}

TYPED_TEST_P(ModuleContract, MakeModuleCreatesBothObjectsForIndexZeroOnly) {
    EXPECT_EQ(this->Make(1, MT_AUDIO), nullptr);
    EXPECT_EQ(this->Make(-1, MT_GUI), nullptr);
    EXPECT_EQ(this->Make(0, 0), nullptr);
    EXPECT_EQ(this->Make(0, 3), nullptr);

    auto* audio = static_cast<SEAudioStruct*>(this->Make(0, MT_AUDIO));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->magic, SE_MAGIC_AUDIO);
    EXPECT_NE(dynamic_cast<typename TypeParam::Audio*>(static_cast<SEModule_base*>(audio->object)),
              nullptr);
    auto* gui = static_cast<SEGuiStruct*>(this->Make(0, MT_GUI));
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->magic, SE_MAGIC_GUI);
    EXPECT_NE(dynamic_cast<typename TypeParam::Gui*>(static_cast<SEGUI_base*>(gui->object)),
              nullptr);
    EXPECT_TRUE(this->host.log.empty()) << "a request while the objects were made";

    EXPECT_EQ(1, gui->dispatcher(gui, GOP_CLOSE, 0, 0, nullptr, 0.0f));
    if (TypeParam::kGuiCloseStopsIdle) {
        ASSERT_EQ(this->host.log.size(), 1u);
        EXPECT_EQ(this->host.log[0].record, gui);
        EXPECT_EQ(this->host.log[0].opcode, GHR_SET_IDLE);
        EXPECT_EQ(this->host.log[0].index, 0);
    } else {
        EXPECT_TRUE(this->host.log.empty()) << "closing the GUI object sent a request";
    }
    EXPECT_EQ(1, audio->dispatcher(audio, OP_CLOSE, 0, 0, nullptr, 0.0f));
}

// A host may make the GUI object with no callback (makeModule accepts it);
// a request of the destructor then cannot be made. The check is reported,
// the object is still freed in full (LeakSanitizer would report it) and the
// host's close call is answered 1.
TYPED_TEST_P(ModuleContract, DestructorCompletesWhenItsRequestCannotBeMade) {
    auto* gui = static_cast<SEGuiStruct*>(TypeParam::kMake(0, MT_GUI, nullptr, &this->host_handle));
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(1, gui->dispatcher(gui, GOP_CLOSE, 0, 0, nullptr, 0.0f));
    if (TypeParam::kGuiCloseStopsIdle) {
        ASSERT_EQ(this->checks.reports.size(), 1u);
        EXPECT_EQ(this->checks.reports[0].expression, "seaudioMaster");
        this->checks.reports.clear();
    }
    EXPECT_TRUE(this->host.log.empty());
}

REGISTER_TYPED_TEST_SUITE_P(ModuleContract, DescribesEachPinWithExactlyItsRowAndNothingElse,
                            IndexesPastTheTableWriteNothing,
                            DescribePinThroughTheDispatcherPassesTheFrameworksChecks,
                            IdentityRecordForIndexZeroOnly,
                            MakeModuleCreatesBothObjectsForIndexZeroOnly,
                            DestructorCompletesWhenItsRequestCannotBeMade);
