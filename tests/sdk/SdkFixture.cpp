#include "SdkFixture.h"

#include <cstring>

int32_t g_ticks = 0;
int16_t g_ctrl_state = 0;

// The platform seam: a native module leaves it to the program that links it.
extern "C" int32_t se_platform_tick_count(void) {
    return g_ticks;
}
extern "C" int16_t se_platform_ctrl_key_state(void) {
    return g_ctrl_state;
}

// An allocation the framework cannot get (a host that reports an absurd pin
// count) answers null, as the C runtime does, instead of stopping the tests.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

RecordingHost* RecordingHost::s_current = nullptr;
CheckRecorder* CheckRecorder::s_current = nullptr;

RecordingHost::RecordingHost() {
    s_current = this;
}
RecordingHost::~RecordingHost() {
    s_current = nullptr;
}

int32_t SE_CDECL RecordingHost::Callback(void* record, int32_t opcode, int32_t index, int32_t value,
                                         void* ptr, float opt) {
    HostRequest request{record, opcode, index, value, ptr, opt};
    if (!s_current) {
        ADD_FAILURE() << "host request " << opcode << " with no host";
        return 0;
    }
    s_current->log.push_back(request);
    return s_current->Answer(request);
}

int32_t RecordingHost::Answer(const HostRequest& request) {
    // The two sides share request numbers; the record's magic tells them apart.
    int32_t magic = 0;
    if (request.record) std::memcpy(&magic, request.record, sizeof magic);
    const bool audio = magic == SE_MAGIC_AUDIO;
    const bool gui = magic == SE_MAGIC_GUI;
    // Copied during the call: the event lives only while HR_QUEUE_EVENT runs.
    if (audio && request.opcode == HR_QUEUE_EVENT && request.ptr)
        queued.push_back(*static_cast<const SEEvent*>(request.ptr));
    if (on_request) return on_request(request);
    if (audio && request.opcode == HR_GET_SAMPLE_CLOCK) return static_cast<int32_t>(sample_clock);
    if (gui && request.opcode == GHR_GET_PIN_VALUE && request.ptr) {
        uint32_t bits = pin_bits[request.index];
        std::memcpy(request.ptr, &bits, sizeof bits);
        return 0;
    }
    if (gui && request.opcode == GHR_SET_PIN_VALUE) {
        pin_bits[request.index] = float_pins.count(request.index)
                                      ? FloatBits(request.opt)
                                      : static_cast<uint32_t>(request.value);
        return 0;
    }
    auto found = answers.find(request.opcode);
    return found == answers.end() ? 0 : found->second;
}

std::vector<HostRequest> RecordingHost::Requests(int32_t opcode) const {
    std::vector<HostRequest> result;
    for (const HostRequest& r : log)
        if (r.opcode == opcode) result.push_back(r);
    return result;
}

std::vector<int32_t> RecordingHost::Opcodes() const {
    std::vector<int32_t> result;
    for (const HostRequest& r : log) result.push_back(r.opcode);
    return result;
}

CheckRecorder::CheckRecorder() : m_previous(SESetCheckReporter(&CheckRecorder::Report)) {
    s_current = this;
}

CheckRecorder::~CheckRecorder() {
    SESetCheckReporter(m_previous);
    s_current = nullptr;
}

void CheckRecorder::Report(const char* expression, const char* source_file) {
    if (s_current)
        s_current->reports.push_back(
            {expression ? expression : "(null)", source_file ? source_file : "(null)"});
}

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

void SdkTest::SetUp() {
    Calls().clear();
    g_ticks = 0;
    g_ctrl_state = 0;
}

void SdkTest::TearDown() {
    for (const CheckReport& r : checks.reports)
        ADD_FAILURE() << "unexpected check report: \"" << r.expression << "\" from "
                      << r.source_file;
}

void SdkTest::ExpectOneCheck(const std::string& expression, const std::string& source_file) {
    ASSERT_EQ(checks.reports.size(), 1u) << "expected one report of \"" << expression << "\"";
    EXPECT_EQ(checks.reports[0].expression, expression);
    EXPECT_EQ(checks.reports[0].source_file, source_file);
    checks.reports.clear();
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

int32_t AddressAnswer(const void* address) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(address));
}
