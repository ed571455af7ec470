#include "probe/Record.h"

#include <cstdarg>
#include <cstdio>

#include "se_sdk2/se_abi.h"
#include "se_sdk2/se_platform.h"

#if defined(_WIN32)
extern "C" SE_DLLIMPORT unsigned long SE_STDCALL GetCurrentThreadId(void);
extern "C" SE_DLLIMPORT unsigned long SE_STDCALL GetCurrentProcessId(void);
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace probe {

namespace {

#if defined(_WIN32)
// In .bss, where MinGW's linker script takes only sections named exactly so:
// with -fdata-sections the record would otherwise add its size to the file.
__attribute__((section(".bss"))) Record g_record;
#else
Record g_record;
#endif

uint16_t X87ControlWord() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

uint32_t Mxcsr() {
    uint32_t word;
    __asm__ volatile("stmxcsr %0" : "=m"(word));
    return word;
}

constexpr uint32_t kMxcsrStatusFlags = 0x003F;  // sticky: any inexact operation sets them

void NoteThread(ThreadFigures& figures, uint32_t id) {
    if (figures.calls++ == 0) figures.first = id;
    if (id != figures.first) ++figures.other_calls;
    figures.ids.Note(id);
}

}  // namespace

void ValueTable::Note(uint32_t value) {
    for (int i = 0; i < used; ++i) {
        if (values[i] == value) {
            ++counts[i];
            return;
        }
    }
    if (used < kDistinct) {
        values[used] = value;
        counts[used] = 1;
        ++used;
        return;
    }
    ++others;
}

int FormatTextV(char* buffer, size_t capacity, const char* format, va_list args) {
    if (capacity == 0) return -1;
#if defined(_WIN32)
    // -1 when it does not fit, and then no terminator.
    const int n = _vsnprintf(buffer, capacity, format, args);
#else
    const int n = std::vsnprintf(buffer, capacity, format, args);
#endif
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        buffer[capacity - 1] = 0;
        return -1;
    }
    return n;
}

int FormatText(char* buffer, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = FormatTextV(buffer, capacity, format, args);
    va_end(args);
    return n;
}

Record& TheRecord() {
    return g_record;
}

uint32_t ThreadId() {
#if defined(_WIN32)
    return static_cast<uint32_t>(GetCurrentThreadId());
#else
    return static_cast<uint32_t>(syscall(SYS_gettid));
#endif
}

uint32_t ProcessId() {
#if defined(_WIN32)
    return static_cast<uint32_t>(GetCurrentProcessId());
#else
    return static_cast<uint32_t>(getpid());
#endif
}

int32_t NowMs() {
    return SETickCount();
}

void NoteEntry(Entry kind, const void* frame) {
    // Read before anything here can change them.
    const uint16_t x87 = X87ControlWord();
    const uint32_t mxcsr = Mxcsr() & ~kMxcsrStatusFlags;
    Record& r = g_record;
    if (r.calls++ == 0) {
        r.first_ms = NowMs();
        r.last_report_ms = r.first_ms;
    }
    EntryFigures& e = r.entries[kind];
    ++e.calls;
    e.x87.Note(x87);
    e.mxcsr.Note(mxcsr);
    // The frame pointer is the caller's stack pointer at the call minus the
    // return address and the saved frame pointer (8 bytes).
    const uint32_t caller_sp = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frame)) + 8u;
    ++e.stack_mod16[caller_sp % 16u];
    const uint32_t thread = ThreadId();
    NoteThread(e.threads, thread);
    if (kind == ENTRY_GUI_DISPATCH && thread != e.threads.first) {
        // The first thread is in the figures of the GUI dispatcher.
        NoteBreak(BREAK_GUI_THREADS, "GUI call on thread %u", static_cast<unsigned>(thread));
    }
}

void NoteBreak(Break kind, const char* format, ...) {
    BreakFigures& b = g_record.breaks[kind];
    if (b.count++ != 0) return;
    b.first_ms = NowMs();
    b.first_call = g_record.calls;
    va_list args;
    va_start(args, format);
    FormatTextV(b.detail, sizeof b.detail, format, args);
    va_end(args);
}

void NoteAddress(Address kind, const void* address) {
    if (!address) return;
    const uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    AddressRange& range = g_record.addresses[kind];
    if (range.count++ == 0 || a < range.min) range.min = a;
    if (a > range.max) range.max = a;
    if (a & 0x80000000u) ++range.above_2gb;
}

void NoteIdle(int32_t interval_ms) {
    Record& r = g_record;
    if (r.idle_intervals++ == 0) {
        r.idle_min = interval_ms;
        r.idle_max = interval_ms;
    }
    if (interval_ms < r.idle_min) r.idle_min = interval_ms;
    if (interval_ms > r.idle_max) r.idle_max = interval_ms;
    r.idle_sum += static_cast<uint64_t>(interval_ms < 0 ? 0 : interval_ms);
    int bin =
        interval_ms < 0 ? 0 : (interval_ms > kIdleHistogramMs ? kIdleHistogramMs : interval_ms);
    ++r.idle_histogram[bin];
}

void NoteProcess(uint32_t clock, int32_t offset, int32_t frames) {
    Record& r = g_record;
    ++r.process_calls;
    if (offset == 0) {
        ++r.process_offset_zero;
    }
    r.block_start = clock - static_cast<uint32_t>(offset);
    if (r.process_calls == 1 || frames < r.frames_min) r.frames_min = frames;
    if (r.process_calls == 1 || frames > r.frames_max) r.frames_max = frames;
    r.frames.Note(static_cast<uint32_t>(frames));
    if (!r.clock_seen) {
        r.clock_seen = true;
        r.clock_first = clock;
    } else {
        const uint32_t step = clock - r.clock_last;
        r.clock_steps.Note(step);
        if (step == r.frames_last) ++r.clock_contiguous;
    }
    r.clock_last = clock;
    r.frames_last = static_cast<uint32_t>(frames);
}

void NoteEvent(uint32_t clock, uint32_t stamp, int32_t type) {
    Record& r = g_record;
    const int32_t offset = static_cast<int32_t>(stamp - r.block_start);
    if (r.events++ == 0 || offset < r.event_offset_min) r.event_offset_min = offset;
    if (r.events == 1 || offset > r.event_offset_max) r.event_offset_max = offset;
    r.event_types.Note(static_cast<uint32_t>(type));
    if (stamp != clock) {
        ++r.events_off_clock;
        NoteBreak(BREAK_EVENT_OFF_CLOCK, "event type %d for sample %u at sample %u",
                  static_cast<int>(type), static_cast<unsigned>(stamp),
                  static_cast<unsigned>(clock));
    }
}

void NoteObjectMade() {
    ++g_record.live;
}

void NoteObjectGone() {
    if (--g_record.live == 0) WriteReport("last object closed");
}

}  // namespace probe
