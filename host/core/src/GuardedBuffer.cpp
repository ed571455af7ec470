// Guarded sample buffers (GuardedBuffer.h): their memory on each platform,
// the canaries, and on Windows the no-access pages and the handler that
// turns a fault on one into an overrun the host reports.
#include "GuardedBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace semhost::detail {

namespace {

// A signalling NaN with a payload no computation produces: a module that
// writes a sample writes something else.
constexpr uint32_t kCanary = 0x7FA5A5A5u;

void Poison(float* at, int32_t count) {
    for (int32_t i = 0; i < count; ++i) std::memcpy(at + i, &kCanary, sizeof kCanary);
}

// The first of `count` floats that is no longer a canary, or -1.
int32_t FirstWritten(const float* at, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, at + i, sizeof bits);
        if (bits != kCanary) return i;
    }
    return -1;
}

// The first sample at which a and b differ bit for bit, or -1.
int32_t FirstDifference(const float* a, const float* b, int32_t count) {
    if (count <= 0 || std::memcmp(a, b, sizeof(float) * static_cast<size_t>(count)) == 0) return -1;
    for (int32_t i = 0; i < count; ++i)
        if (std::memcmp(a + i, b + i, sizeof(float)) != 0) return i;
    return -1;
}

}  // namespace

struct GuardedBuffer::Storage {
    std::vector<float> shadow = std::vector<float>(static_cast<size_t>(kSamples), 0.0f);
    float before[kSpanGuard] = {};
    float after[kSpanGuard] = {};
#ifdef _WIN32
    char* region = nullptr;  // one page, the samples, then the back zone without access
    char* back = nullptr;
    size_t back_bytes = 0;
    // Set by the exception handler: the first access to the back zone.
    volatile LONG faulted = 0;
    volatile LONG fault_sample = 0;
    volatile LONG fault_read = 0;
#else
    std::vector<float> memory;
#endif
};

// A write before the first sample ends at the float just before it; the
// floats before that keep a longer one inside the host's memory.
Breach GuardedBuffer::CheckFront() {
    int32_t front = FirstWritten(m_data - kSpanGuard, kSpanGuard);
    if (front < 0) return Breach{};
    Poison(m_data - kFrontZone, kFrontZone);
    return Breach{Breach::Kind::BeforeStart, front - kSpanGuard, false};
}

#ifdef _WIN32
namespace {

constexpr size_t kPage = 4096;

// The buffers alive in this process, for the handler, which runs on the
// faulting thread while another thread may be making a buffer.
SRWLOCK g_lock = SRWLOCK_INIT;
std::vector<GuardedBuffer::Storage*>& Guarded() {
    static std::vector<GuardedBuffer::Storage*> list;
    return list;
}

void Protect(GuardedBuffer::Storage& s) {
    DWORD old = 0;
    VirtualProtect(s.back, s.back_bytes, PAGE_NOACCESS, &old);
}

LONG WINAPI OnAccessViolation(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    char* address = reinterpret_cast<char*>(record->ExceptionInformation[1]);
    LONG answer = EXCEPTION_CONTINUE_SEARCH;
    AcquireSRWLockShared(&g_lock);
    for (GuardedBuffer::Storage* s : Guarded()) {
        if (address < s->back || address >= s->back + s->back_bytes) continue;
        if (!s->faulted) {
            s->fault_sample =
                static_cast<LONG>(GuardedBuffer::kSamples + (address - s->back) / sizeof(float));
            s->fault_read = record->ExceptionInformation[0] == 0 ? 1 : 0;
            s->faulted = 1;
        }
        // Open the page and let the module go on: the host reports after the call.
        char* page = s->back + static_cast<size_t>(address - s->back) / kPage * kPage;
        DWORD old = 0;
        if (VirtualProtect(page, kPage, PAGE_READWRITE, &old))
            answer = EXCEPTION_CONTINUE_EXECUTION;
        break;
    }
    ReleaseSRWLockShared(&g_lock);
    return answer;
}

}  // namespace

GuardedBuffer::GuardedBuffer(bool input) : m_input(input), m_storage(std::make_unique<Storage>()) {
    static PVOID handler = AddVectoredExceptionHandler(1, OnAccessViolation);
    (void)handler;
    Storage& s = *m_storage;
    const size_t samples = sizeof(float) * kSamples;
    s.back_bytes = sizeof(float) * kBackZone;
    s.region = static_cast<char*>(VirtualAlloc(nullptr, kPage + samples + s.back_bytes,
                                               MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!s.region) return;  // Data() stays null: the host gives no buffer
    m_data = reinterpret_cast<float*>(s.region + kPage);
    s.back = s.region + kPage + samples;
    Protect(s);
    AcquireSRWLockExclusive(&g_lock);
    Guarded().push_back(&s);
    ReleaseSRWLockExclusive(&g_lock);
    Poison(m_data - kFrontZone, kFrontZone);
}

GuardedBuffer::~GuardedBuffer() {
    if (!m_storage->region) return;
    AcquireSRWLockExclusive(&g_lock);
    auto& list = Guarded();
    list.erase(std::remove(list.begin(), list.end(), m_storage.get()), list.end());
    ReleaseSRWLockExclusive(&g_lock);
    VirtualFree(m_storage->region, 0, MEM_RELEASE);
}

Breach GuardedBuffer::CheckZones() {
    Storage& s = *m_storage;
    if (Breach front = CheckFront(); front.kind != Breach::Kind::None) return front;
    if (!s.faulted) return Breach{};
    Breach breach{Breach::Kind::PastEnd, static_cast<int32_t>(s.fault_sample), s.fault_read != 0};
    s.faulted = 0;
    Protect(s);
    return breach;
}

#else

GuardedBuffer::GuardedBuffer(bool input) : m_input(input), m_storage(std::make_unique<Storage>()) {
    auto& memory = m_storage->memory;
    memory.assign(static_cast<size_t>(kFrontZone + kSamples + kBackZone), 0.0f);
    m_data = memory.data() + kFrontZone;
    Poison(memory.data(), kFrontZone);
    Poison(m_data + kSamples, kBackZone);
}

GuardedBuffer::~GuardedBuffer() = default;

Breach GuardedBuffer::CheckZones() {
    if (Breach front = CheckFront(); front.kind != Breach::Kind::None) return front;
    // A write past the end begins at the first float past it; the rest of
    // the zone only keeps a long one inside the host's memory.
    int32_t back = FirstWritten(m_data + kSamples, kSpanGuard);
    if (back >= 0) {
        Poison(m_data + kSamples, kBackZone);
        return Breach{Breach::Kind::PastEnd, kSamples + back, false};
    }
    return Breach{};
}

#endif

void GuardedBuffer::Arm(int32_t offset, int32_t count) {
    Storage& s = *m_storage;
    m_armed = true;
    const int32_t end = offset + count;
    const int32_t after = std::min(kSpanGuard, kSamples - end);
    const int32_t before = std::min(kSpanGuard, offset);
    std::memcpy(s.after, m_data + end, sizeof(float) * static_cast<size_t>(after));
    Poison(m_data + end, after);
    std::memcpy(s.before, m_data + offset - before, sizeof(float) * static_cast<size_t>(before));
    Poison(m_data + offset - before, before);
    if (m_input)
        std::memcpy(s.shadow.data() + offset, m_data + offset,
                    sizeof(float) * static_cast<size_t>(count));
}

Breach GuardedBuffer::Disarm(int32_t offset, int32_t count) {
    // Handed out during this very call: nothing was set around its span.
    if (!m_armed) return CheckZones();
    m_armed = false;
    Storage& s = *m_storage;
    const int32_t end = offset + count;
    const int32_t after = std::min(kSpanGuard, kSamples - end);
    const int32_t before = std::min(kSpanGuard, offset);
    Breach breach = CheckZones();
    int32_t past = FirstWritten(m_data + end, after);
    int32_t early = FirstWritten(m_data + offset - before, before);
    std::memcpy(m_data + end, s.after, sizeof(float) * static_cast<size_t>(after));
    std::memcpy(m_data + offset - before, s.before, sizeof(float) * static_cast<size_t>(before));
    if (breach.kind == Breach::Kind::None && past >= 0)
        breach = Breach{Breach::Kind::PastSpan, end + past, false};
    if (breach.kind == Breach::Kind::None && early >= 0)
        breach = Breach{Breach::Kind::BeforeSpan, offset - before + early, false};
    float* shadow = s.shadow.data() + offset;
    if (m_input) {
        int32_t written = FirstDifference(m_data + offset, shadow, count);
        if (breach.kind == Breach::Kind::None && written >= 0)
            breach = Breach{Breach::Kind::IntoInput, offset + written, false};
    } else {
        std::memcpy(shadow, m_data + offset, sizeof(float) * static_cast<size_t>(count));
    }
    return breach;
}

Breach GuardedBuffer::CheckBetweenCalls(int32_t extent) {
    Breach breach = CheckZones();
    if (breach.kind != Breach::Kind::None || m_input) return breach;
    extent = std::clamp(extent, 0, kSamples);
    float* shadow = m_storage->shadow.data();
    int32_t written = FirstDifference(m_data, shadow, extent);
    if (written < 0) return breach;
    // Told once: the buffer as it is now is what the next call is measured by.
    std::memcpy(shadow, m_data, sizeof(float) * static_cast<size_t>(extent));
    return Breach{Breach::Kind::OutsideCall, written, false};
}

std::string DescribeBreach(const Breach& breach, int32_t pin, uint64_t block, int32_t offset,
                           int32_t count, const std::string& call) {
    const std::string buffer = "audio pin " + std::to_string(pin) + "'s buffer ";
    const std::string at = " at sample " + std::to_string(breach.sample);
    const std::string blocks = std::to_string(block);
    // Where it happened: a process call by its span, any other by its log text.
    const std::string in =
        call.empty() ? " (process call over samples " + std::to_string(offset) + ".." +
                           std::to_string(offset + count - 1) + " of block " + blocks + ")"
                     : " in " + call + ", after " + blocks + (block == 1 ? " block" : " blocks");
    switch (breach.kind) {
        case Breach::Kind::None:
            break;
        case Breach::Kind::BeforeStart:
            return buffer + "written before its first sample" + at + in;
        case Breach::Kind::PastEnd:
            return buffer + (breach.read ? "read" : "written") + " past its end (" +
                   std::to_string(GuardedBuffer::kSamples) + " samples)" + at + in;
        case Breach::Kind::PastSpan:
            return buffer + "written past the span" + at + in;
        case Breach::Kind::BeforeSpan:
            return buffer + "written before the span" + at + in;
        case Breach::Kind::IntoInput:
            return "audio pin " + std::to_string(pin) + " is an input: its buffer written" + at +
                   in;
        case Breach::Kind::OutsideCall:
            return buffer + "written outside a process call" + at + in;
    }
    return {};
}

}  // namespace semhost::detail
