// Test fixtures of the framework's unit tests, on the shared recording host
// and check recorder (setest/RecordingHost.h): SdkTest fails a test that
// leaves a check report it did not expect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"
#include "se_sdk2/se_checks.h"
#include "setest/RecordingHost.h"

using setest::CheckRecorder;
using setest::CheckReport;
using setest::FloatBits;
using setest::g_ctrl_state;
using setest::g_ticks;
using setest::HostRequest;
using setest::RecordingHost;

// A log of hook calls that outlives the objects (they delete themselves).
std::vector<std::string>& Calls();

class SdkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Expects exactly one report, of this expression from this source, since
    // the last call, and consumes it.
    void ExpectOneCheck(const std::string& expression, const std::string& source_file);

    RecordingHost host;
    CheckRecorder checks;
};

// Sends a dispatcher call the way a host does: through the record's entry.
inline int32_t Send(SEAudioStruct* record, int32_t opcode, int32_t index = 0, int32_t value = 0,
                    void* ptr = nullptr, float opt = 0.0f) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}
inline int32_t Send(SEGuiStruct* record, int32_t opcode, int32_t index = 0, int32_t value = 0,
                    void* ptr = nullptr, float opt = 0.0f) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

// A 32-bit address as the callback's int32 answer.
int32_t AddressAnswer(const void* address);
