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

// The record through a register: the Note functions then reach its fields
// at offsets from one address, which takes one relocation of the .sem per
// function instead of one per field.
__attribute__((always_inline)) inline Record& Here() {
    Record* r = &g_record;
    __asm__("" : "+r"(r));
    return *r;
}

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
    if (figures.calls.Add() == 0) figures.first.Set(id);
    if (id != figures.first.Get()) figures.other_calls.Add();
    figures.ids.Note(id);
}

// A count and the range of the values counted: the first value sets both
// ends, each one widens them.
void NoteRange(Cell<uint32_t>& count, Cell<int32_t>& min, Cell<int32_t>& max, int32_t value) {
    if (count.Add() == 0) {
        min.Set(value);
        max.Set(value);
    }
    min.Min(value);
    max.Max(value);
}

// The number of conversions in a break's format ("%%" is none).
int CountConversions(const char* format) {
    int n = 0;
    for (const char* c = format; *c; ++c) {
        if (*c != '%') continue;
        if (c[1] == '%') {
            ++c;
        } else {
            ++n;
        }
    }
    return n;
}

}  // namespace

void ValueTable::Note(uint32_t value) {
    for (;;) {
        int32_t claimed = used.Get();
        for (int i = 0; i < claimed && i < kDistinct; ++i) {
            if (counts[i].Get() != 0 && values[i].Get() == value) {
                counts[i].Add();
                return;
            }
        }
        if (claimed >= kDistinct) {
            others.Add();
            return;
        }
        // Slot `claimed` is this call's unless another thread took it since.
        if (used.value.compare_exchange_strong(claimed, claimed + 1)) {
            values[claimed].Set(value);
            counts[claimed].Add();
            return;
        }
    }
}

int ValueTable::Distinct() const {
    int n = 0;
    for (int i = 0; i < kDistinct; ++i) n += counts[i].Get() != 0 ? 1 : 0;
    return n;
}

int FormatText(char* buffer, size_t capacity, const char* format, ...) {
    if (capacity == 0) return -1;
    va_list args;
    va_start(args, format);
#if defined(_WIN32)
    // -1 when it does not fit, and then no terminator.
    const int n = _vsnprintf(buffer, capacity, format, args);
#else
    const int n = std::vsnprintf(buffer, capacity, format, args);
#endif
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        buffer[capacity - 1] = 0;
        return -1;
    }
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
    Record& r = Here();
    if (r.calls.Add() == 0) {
        const int32_t now = NowMs();
        r.first_ms.Set(now);
        r.last_report_ms.Set(now);
    }
    EntryFigures& e = r.entries[kind];
    e.calls.Add();
    e.x87.Note(x87);
    e.mxcsr.Note(mxcsr);
    // The frame pointer is the caller's stack pointer at the call minus the
    // return address and the saved frame pointer (8 bytes).
    const uint32_t caller_sp = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frame)) + 8u;
    e.stack_mod16[caller_sp % 16u].Add();
    const uint32_t thread = ThreadId();
    NoteThread(e.threads, thread);
    if (kind == ENTRY_GUI_DISPATCH && thread != e.threads.first.Get()) {
        // The first thread is in the figures of the GUI dispatcher.
        NoteBreak(BREAK_GUI_THREADS, "GUI call on thread %u", static_cast<unsigned>(thread));
    }
}

void NoteBreak(Break kind, const char* format, ...) {
    Record& r = Here();
    BreakFigures& b = r.breaks[kind];
    if (b.count.Add() != 0) return;
    b.first_ms.Set(NowMs());
    b.first_call.Set(r.calls.Get());
    // Every caller passes int or unsigned arguments only, one per conversion.
    const int n = CountConversions(format);
    va_list args;
    va_start(args, format);
    for (int i = 0; i < n && i < kBreakArgs; ++i) b.args[i].Set(va_arg(args, uint32_t));
    va_end(args);
    b.format.Set(format);
}

void NoteAddress(Address kind, const void* address) {
    if (!address) return;
    const uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    AddressRange& range = Here().addresses[kind];
    if (range.count.Add() == 0) {
        range.min.Set(a);
    } else {
        range.min.Min(a);
    }
    range.max.Max(a);
    if (a & 0x80000000u) range.above_2gb.Add();
}

void NoteIdle(int32_t interval_ms) {
    Record& r = Here();
    NoteRange(r.idle_intervals, r.idle_min, r.idle_max, interval_ms);
    r.idle_sum.Add(static_cast<uint32_t>(interval_ms < 0 ? 0 : interval_ms));
    int bin =
        interval_ms < 0 ? 0 : (interval_ms > kIdleHistogramMs ? kIdleHistogramMs : interval_ms);
    r.idle_histogram[bin].Add();
}

void NoteProcess(uint32_t clock, int32_t offset, int32_t frames) {
    Record& r = Here();
    if (offset == 0) r.process_offset_zero.Add();
    r.block_start.Set(clock - static_cast<uint32_t>(offset));
    NoteRange(r.process_calls, r.frames_min, r.frames_max, frames);
    r.frames.Note(static_cast<uint32_t>(frames));
    if (r.clock_seen.value.exchange(1) == 0) {
        r.clock_first.Set(clock);
    } else {
        const uint32_t step = clock - r.clock_last.Get();
        r.clock_steps.Note(step);
        if (step == r.frames_last.Get()) r.clock_contiguous.Add();
    }
    r.clock_last.Set(clock);
    r.frames_last.Set(static_cast<uint32_t>(frames));
}

void NoteEvent(uint32_t clock, uint32_t stamp, int32_t type) {
    Record& r = Here();
    const int32_t offset = static_cast<int32_t>(stamp - r.block_start.Get());
    NoteRange(r.events, r.event_offset_min, r.event_offset_max, offset);
    r.event_types.Note(static_cast<uint32_t>(type));
    if (stamp != clock) {
        r.events_off_clock.Add();
        NoteBreak(BREAK_EVENT_OFF_CLOCK, "event type %d for sample %u at sample %u",
                  static_cast<int>(type), static_cast<unsigned>(stamp),
                  static_cast<unsigned>(clock));
    }
}

void NoteObjectMade() {
    Here().live.Add();
}

void NoteObjectGone() {
    if (Here().live.Add(-1) == 1) WriteReport("last object closed");
}

}  // namespace probe
