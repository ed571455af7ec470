// The sample buffer HR_GET_PIN_BUFFER hands out, between guard zones, so a
// module that writes or reads where it must not is told on rather than left
// to corrupt the host's memory.
//
// The layout, in floats:
//   [front zone: kFrontZone canaries][SE_MAX_BLOCK_SIZE samples][back zone]
// The back zone is as long as the samples, so a module that writes a whole
// second buffer's worth past the end still writes into the host's zone and
// nothing else. Natively the back zone is canaries; on Windows it is pages
// with no access at all, so the first read or write past the last sample
// faults there: the host's exception handler notes where, opens that page and
// lets the module go on, and the host reports the overrun after the call.
//
// Around a process call over [offset, offset + count) the host also puts
// canaries on kSpanGuard samples on each side of the span (the samples they
// replace are kept and put back after the call), keeps a copy of an input's
// span to see it unchanged afterwards, and keeps a copy of every other
// buffer's samples to see nothing wrote them between process calls. All of
// it is a few fixed-size compares and the span's own length: no per-sample
// work beyond the span.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "semhost/core/Host.h"

namespace semhost::detail {

// What a guard found: where, and how.
struct Breach {
    enum class Kind {
        None,
        BeforeStart,  // a write before the first sample
        PastEnd,      // a write past the last sample (or, on Windows, a read)
        BeforeSpan,   // a write before the span of this process call
        PastSpan,     // a write past the span of this process call
        IntoInput,    // a write into an input buffer
        OutsideCall,  // a write between process calls
    };
    Kind kind = Kind::None;
    int32_t sample = 0;  // the first sample offset written (or read), from the buffer's start
    bool read = false;   // PastEnd found by the no-access page: a read, not a write
};

class GuardedBuffer {
public:
    static constexpr int32_t kFrontZone = 64;  // canaries before the first sample
    static constexpr int32_t kSpanGuard = 16;  // canaries on each side of a span
    static constexpr int32_t kSamples = SE_MAX_BLOCK_SIZE;
    static constexpr int32_t kBackZone = kSamples;  // floats past the last sample

    // input: the host writes this buffer and the module must only read it.
    explicit GuardedBuffer(bool input);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // The memory and copies behind a buffer, one kind per platform; the
    // Windows exception handler reads it too.
    struct Storage;

    // The first sample; null when no memory could be had for the buffer.
    float* Data() const { return m_data; }
    bool Input() const { return m_input; }

    // Before a process call over [offset, offset + count).
    void Arm(int32_t offset, int32_t count);
    // After it: the first breach, with the span's neighbours put back.
    Breach Disarm(int32_t offset, int32_t count);
    // After any other call into the module: a write into the zones, or into
    // the first `extent` samples of a buffer the host does not write.
    Breach CheckBetweenCalls(int32_t extent);

private:
    Breach CheckZones();
    Breach CheckFront();

    bool m_input;
    bool m_armed = false;  // between Arm and Disarm
    float* m_data = nullptr;
    std::unique_ptr<Storage> m_storage;
};

// Whether audio-side pin `audio` is an audio input the host fills: the
// description it belongs to is a DT_FSAMPLE input pin.
bool AudioInput(const std::vector<PinSlot>& pins, int32_t audio);

// The text of a breach for a flag: "audio pin 2's buffer written past the
// span at sample 64 (process call over samples 0..63 of block 0)". `call`
// is the log text of the call it followed, or empty for a process call over
// [offset, offset + count) of block `block`.
std::string DescribeBreach(const Breach& breach, int32_t pin, uint64_t block, int32_t offset,
                           int32_t count, const std::string& call);

}  // namespace semhost::detail
