/*
 * Plays the host for a module under test: every request is logged, then answered from values the
 * test has set. Requests arrive at a static callback, which finds the living host through a static
 * pointer, so a host must exist for as long as a module may send requests. CheckRecorder uses the
 * same pattern to collect failed framework checks, and the platform functions at the end return
 * two globals.
 */
#include "setest/RecordingHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace setest {

int32_t g_ticks = 0;
int16_t g_ctrl_state = 0;

bool RequestMatch::Matches(const HostRequest& request) const {
    // A criterion that was not set matches everything, so an empty RequestMatch selects the whole
    // log.
    return (!m_side || *m_side == request.side) && (!m_opcode || *m_opcode == request.opcode) &&
           (!m_index || *m_index == request.index) && (!m_value || *m_value == request.value) &&
           (!m_record || *m_record == request.record);
}

RecordingHost* RecordingHost::s_current = nullptr;

RecordingHost::RecordingHost() {
    s_current = this;
}
RecordingHost::~RecordingHost() {
    s_current = nullptr;
}

namespace {
// Tells the two kinds of record apart by their first four bytes, copied out because the type is
// not yet known. A non-null record must therefore still be readable.
Side SideOf(const void* record) {
    if (!record) return Side::Unknown;
    int32_t magic;
    std::memcpy(&magic, record, sizeof magic);
    if (magic == SE_MAGIC_AUDIO) return Side::Audio;
    if (magic == SE_MAGIC_GUI) return Side::Gui;
    return Side::Unknown;
}
}  // namespace

int32_t SE_CDECL RecordingHost::Callback(void* record, int32_t opcode, int32_t index, int32_t value,
                                         void* ptr, float opt) {
    if (!s_current) {
        std::fprintf(stderr, "host request %d with no RecordingHost alive\n", opcode);
        std::abort();
    }
    HostRequest request{record, opcode, index, value, ptr, opt, SideOf(record)};
    // Logged before it is answered, so an on_request hook finds its own request at the end of the
    // log.
    s_current->log.push_back(request);
    return s_current->Answer(request);
}

int32_t RecordingHost::Answer(const HostRequest& request) {
    // Copied during the call: the event lives only while HR_QUEUE_EVENT runs.
    if (request.side == Side::Audio && request.opcode == HR_QUEUE_EVENT && request.ptr)
        queued.push_back(*static_cast<const SEEvent*>(request.ptr));
    // A hook replaces all the answers below, pin values and the answers table included; queued
    // events are still collected above.
    if (on_request) return on_request(request);
    if (request.side == Side::Audio && request.opcode == HR_GET_SAMPLE_CLOCK)
        return static_cast<int32_t>(sample_clock);
    if (request.side == Side::Gui && request.opcode == GHR_GET_PIN_VALUE && request.ptr) {
        const uint32_t bits = pin_bits[request.index];
        std::memcpy(request.ptr, &bits, sizeof bits);
        return 0;
    }
    if (request.side == Side::Gui && request.opcode == GHR_SET_PIN_VALUE) {
        // Pins are kept as raw 32-bit patterns. A pin in float_pins takes the bits of opt, so 3.0f
        // is stored as 0x40400000; another pin takes value.
        pin_bits[request.index] = float_pins.count(request.index)
                                      ? FloatBits(request.opt)
                                      : static_cast<uint32_t>(request.value);
        return 0;
    }
    // Looked up by opcode alone, whichever side asks; an opcode without an entry is answered 0.
    auto found = answers.find(request.opcode);
    return found == answers.end() ? 0 : found->second;
}

std::vector<HostRequest> RecordingHost::Requests(const RequestMatch& match) const {
    std::vector<HostRequest> result;
    for (const HostRequest& r : log)
        if (match.Matches(r)) result.push_back(r);
    return result;
}

std::vector<HostRequest> RecordingHost::Requests(int32_t opcode) const {
    return Requests(RequestMatch().Opcode(opcode));
}

std::vector<int32_t> RecordingHost::Opcodes() const {
    std::vector<int32_t> result;
    for (const HostRequest& r : log) result.push_back(r.opcode);
    return result;
}

void RecordingHost::SetFloatPin(int32_t index, float value) {
    pin_bits[index] = FloatBits(value);
}

float RecordingHost::FloatPin(int32_t index) {
    const uint32_t bits = pin_bits[index];
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

CheckRecorder* CheckRecorder::s_current = nullptr;

// Installing the reporter returns the one before it, which the destructor puts back.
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

}  // namespace setest

// The platform seam: a module linked into a test program leaves it to the program.
extern "C" int32_t se_platform_tick_count(void) {
    return setest::g_ticks;
}
extern "C" int16_t se_platform_ctrl_key_state(void) {
    return setest::g_ctrl_state;
}
