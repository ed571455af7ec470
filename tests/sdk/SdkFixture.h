// Test fixtures of the framework's unit tests:
//   - RecordingHost: a plain cdecl host callback that logs every request with
//     its six arguments and answers from a table (opcode -> answer), from its
//     sample clock (HR_GET_SAMPLE_CLOCK) and from a small pin store
//     (GHR_GET_PIN_VALUE / GHR_SET_PIN_VALUE), telling the audio side from the
//     GUI side by the record's magic. It copies every queued event
//     during HR_QUEUE_EVENT, since the record lives only for that call.
//   - CheckRecorder: the check reporter of the tests; SdkTest fails a test
//     that leaves a report it did not expect.
//   - The platform seam (se_platform_tick_count, se_platform_ctrl_key_state),
//     answered from g_ticks and g_ctrl_state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"
#include "se_sdk2/se_checks.h"

extern int32_t g_ticks;
extern int16_t g_ctrl_state;

struct HostRequest {
    void* record;
    int32_t opcode;
    int32_t index;
    int32_t value;
    void* ptr;
    float opt;
};

class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();

    static int32_t SE_CDECL Callback(void* record, int32_t opcode, int32_t index, int32_t value,
                                     void* ptr, float opt);

    // The requests with this opcode, in order.
    std::vector<HostRequest> Requests(int32_t opcode) const;
    std::vector<int32_t> Opcodes() const;

    std::vector<HostRequest> log;
    std::map<int32_t, int32_t> answers;  // opcode -> answer (default 0)
    uint32_t sample_clock = 0;           // answer to HR_GET_SAMPLE_CLOCK
    std::vector<SEEvent> queued;         // copies of HR_QUEUE_EVENT records
    // GUI pin store: the four bytes GHR_GET_PIN_VALUE writes for a pin.
    std::map<int32_t, uint32_t> pin_bits;
    std::set<int32_t> float_pins;  // GHR_SET_PIN_VALUE stores opt for these, value otherwise
    // When set, answers in place of the table (after logging).
    std::function<int32_t(const HostRequest&)> on_request;

private:
    int32_t Answer(const HostRequest& request);
    static RecordingHost* s_current;
};

struct CheckReport {
    std::string expression;
    std::string source_file;
};

class CheckRecorder {
public:
    CheckRecorder();
    ~CheckRecorder();
    std::vector<CheckReport> reports;

private:
    static void Report(const char* expression, const char* source_file);
    static CheckRecorder* s_current;
    SECheckReporter m_previous;
};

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

// Float bits as the host stores them.
uint32_t FloatBits(float f);
// A 32-bit address as the callback's int32 answer.
int32_t AddressAnswer(const void* address);
