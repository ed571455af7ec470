// The probe's record: what it has seen of its host, library-wide, in fixed
// storage. Every Note function is cheap, allocates nothing and calls no
// library function, so the process function and the event entry may call
// them: counters, min/max, small tables of distinct values and a fixed
// histogram.
//
// Threads: the host may call the audio objects on one thread and the GUI
// objects on another, and a careless host calls from more; the report is
// formatted on whichever thread makes the GUI idle call or closes the last
// object. So every field is an atomic cell: written only with locked
// read-modify-write instructions (which a race detector sees as atomic) and
// read with plain loads. No lock is taken anywhere. Fields that belong
// together (a break's first occurrence, a table's slot) are published by
// their last write, so a reader sees either nothing or the whole of them;
// two threads in one entry at once (itself a contract break) may at worst
// count one distinct value twice.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace probe {

// Where a call came in. Each has its own thread, floating-point and stack
// figures.
enum Entry : int {
    ENTRY_PROPERTIES = 0,  // getModuleProperties
    ENTRY_MAKE,            // makeModule
    ENTRY_AUDIO_DISPATCH,  // the audio record's dispatcher
    ENTRY_PROCESS,         // the process function
    ENTRY_EVENT,           // the audio record's event entry
    ENTRY_GUI_DISPATCH,    // the GUI record's dispatcher
    ENTRY_COUNT,
};

// Host behaviour that breaks the host contract. Each is counted, and its
// first occurrence kept with the module's clock, the call number and a
// short detail.
enum Break : int {
    BREAK_AUDIO_OPCODE_NEVER_SENT = 0,  // audio opcode 7 or 10
    BREAK_PROCESS_BEFORE_OPEN,          // process function before OP_OPEN
    BREAK_OPEN_TWICE,                   // OP_OPEN a second time
    BREAK_EVENT_OFF_CLOCK,              // event delivered when the clock is not its stamp
    BREAK_NOTIFY_BEFORE_INIT,           // GUI opcode 7 before GUI opcode 0
    BREAK_GUI_THREADS,                  // GUI objects called from more than one thread
    BREAK_OBJECT_REENTERED,             // an object called while a call to it runs
    BREAK_PIN_COUNT,                    // HR_GET_PIN_COUNT is not the audio-side pin count
    BREAK_PIN_VALUE_PARTIAL,            // GHR_GET_PIN_VALUE left bytes of the buffer unwritten
    BREAK_COUNT,
};

// Pointers the host hands over, by kind.
enum Address : int {
    ADDRESS_RECORDS = 0,  // SEModuleInfo, SEPinProperties, SEEvent
    ADDRESS_BUFFERS,      // HR_GET_PIN_BUFFER answers
    ADDRESS_CALLBACKS,    // the host callbacks given to makeModule
    ADDRESS_COUNT,
};

inline constexpr int kDistinct = 4;                // distinct values kept per table
inline constexpr int kIdleHistogramMs = 256;       // 1-ms bins 0..255, then one overflow bin
inline constexpr int kMakeOrderLength = 32;        // makeModule calls kept in order
inline constexpr int kDetailLength = 64;           // text of a break's first occurrence
inline constexpr int32_t kReportPeriodMs = 10000;  // a report every 10 s of the module's clock

inline constexpr int kBreakArgs = 3;  // numbers a break's detail holds

// One field of the record: written only by read-modify-write (Set is an
// exchange), read by Get. Zero until first written.
template <typename T>
struct Cell {
    std::atomic<T> value;

    // Inlined even at -Os: each is one instruction, and a call costs more.
    __attribute__((always_inline)) T Get() const { return value.load(); }
    __attribute__((always_inline)) void Set(T v) { value.exchange(v); }
    // Adds and answers the value before.
    __attribute__((always_inline)) T Add(T n = 1) { return value.fetch_add(n); }
    void Min(T v) {
        T now = value.load();
        while (v < now && !value.compare_exchange_weak(now, v)) {
        }
    }
    void Max(T v) {
        T now = value.load();
        while (v > now && !value.compare_exchange_weak(now, v)) {
        }
    }
};

// Distinct values with their counts; values beyond kDistinct are counted as
// others. A slot is claimed by raising used, then its value written; its
// count turning from 0 to 1 publishes it.
struct ValueTable {
    Cell<uint32_t> values[kDistinct];
    Cell<uint32_t> counts[kDistinct];  // 0: the slot is not (yet) published
    Cell<int32_t> used;                // slots claimed
    Cell<uint32_t> others;

    void Note(uint32_t value);
    // Published slots: those whose count is not 0.
    int Distinct() const;
};

struct ThreadFigures {
    Cell<uint32_t> first;  // id of the first thread seen
    Cell<uint32_t> calls;
    Cell<uint32_t> other_calls;  // calls on any thread but the first
    ValueTable ids;
};

struct EntryFigures {
    Cell<uint32_t> calls;
    ValueTable x87;                  // x87 control word
    ValueTable mxcsr;                // MXCSR without its sticky status flags
    Cell<uint32_t> stack_mod16[16];  // the caller's stack pointer at the call, modulo 16
    ThreadFigures threads;
};

struct AddressRange {
    Cell<uint32_t> count;
    Cell<uint32_t> min;  // meaningful once count is not 0
    Cell<uint32_t> max;
    Cell<uint32_t> above_2gb;  // addresses with the top bit set
};

// The first occurrence's detail is kept as its format and numbers and made
// text only when the report is written: no formatting in the entry that
// found it. The format, written last, publishes the rest.
struct BreakFigures {
    Cell<uint32_t> count;
    Cell<int32_t> first_ms;     // the module's clock at the first one
    Cell<uint32_t> first_call;  // the call number (all entries counted) of the first one
    Cell<uint32_t> args[kBreakArgs];
    Cell<const char*> format;  // null until the first one is complete
};

struct Record {
    Cell<uint32_t> calls;  // every entry, numbered from 1
    EntryFigures entries[ENTRY_COUNT];

    // Objects.
    Cell<uint32_t> audio_made, gui_made, other_types;
    Cell<int32_t> live;                       // objects made and not yet closed
    Cell<char> make_order[kMakeOrderLength];  // 'A' audio, 'G' GUI, '?' any other type
    Cell<uint32_t> properties_other_index;    // getModuleProperties calls for an index other than 0

    // Opcodes.
    Cell<uint32_t> audio_opcodes[16];  // 0..15; others below
    Cell<uint32_t> audio_opcodes_other;
    Cell<uint32_t> gui_opcodes[13];  // 0..12
    Cell<uint32_t> gui_opcodes_other;
    Cell<int32_t> first_notification;  // 0 none yet, 1 after opcode 0, -1 before it

    // Idle.
    Cell<uint32_t> idle_calls;
    Cell<uint32_t> ctrl_changes;  // pin changes that found the Ctrl key held (or pressed since)
    Cell<uint32_t> idle_intervals;
    Cell<int32_t> idle_min, idle_max;
    Cell<uint32_t> idle_sum;  // ms; wraps only after 49 days of idle intervals
    Cell<uint32_t> idle_histogram[kIdleHistogramMs + 1];

    // Audio.
    ValueTable sample_rates;  // OP_SET_SAMPLE_RATE, as the float's bits
    ValueTable block_sizes;   // OP_SET_BLOCK_SIZE
    ValueTable pin_counts;    // HR_GET_PIN_COUNT answers
    Cell<uint32_t> process_calls;
    Cell<uint32_t> process_offset_zero;
    Cell<int32_t> frames_min, frames_max;
    ValueTable frames;
    ValueTable clock_steps;           // sample clock now minus at the previous process call
    Cell<uint32_t> clock_contiguous;  // steps equal to the previous call's frame count
    Cell<uint32_t> clock_first;
    Cell<uint32_t> clock_seen;
    Cell<uint32_t> clock_last, frames_last, block_start;
    Cell<uint32_t> events, events_off_clock;
    ValueTable event_types;
    Cell<int32_t> event_offset_min, event_offset_max;  // stamp minus the block's first sample

    AddressRange addresses[ADDRESS_COUNT];
    BreakFigures breaks[BREAK_COUNT];

    Cell<int32_t> first_ms;        // the module's clock at the first entry
    Cell<int32_t> last_report_ms;  // the module's clock at the last report
    Cell<uint32_t> reports_written;
};

// The library's one record (zero until the first entry).
Record& TheRecord();

// Every entry starts with SE_PROBE_ENTRY(kind): counts the call and notes
// the thread, the x87 control word, MXCSR and the caller's stack alignment
// (read from this function's frame, so it is a macro, not a call).
#define SE_PROBE_ENTRY(kind) ::probe::NoteEntry((kind), __builtin_frame_address(0))
void NoteEntry(Entry kind, const void* frame);

// A break; the first one keeps the format and up to kBreakArgs int or
// unsigned arguments (no others) for the report's detail.
void NoteBreak(Break kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void NoteAddress(Address kind, const void* address);
void NoteIdle(int32_t interval_ms);
// A process call: the sample clock, the block offset and the frame count.
void NoteProcess(uint32_t clock, int32_t offset, int32_t frames);
void NoteEvent(uint32_t clock, uint32_t stamp, int32_t type);
// An object of either side made or deleted; the last one deleted writes
// the report.
void NoteObjectMade();
void NoteObjectGone();

// snprintf with one answer on every platform: the length written, or -1
// when the text did not fit (the buffer then holds as much as fits, ended).
// On Windows the C runtime's own, not MinGW's replacement, which would
// triple the size of the .sem.
int FormatText(char* buffer, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// This thread's id, the process's id, the module's clock.
uint32_t ThreadId();
uint32_t ProcessId();
int32_t NowMs();

// The report (Report.cpp). WriteReport formats the record as JSON and
// writes it; a write that fails is dropped. MaybeWritePeriodicReport writes
// one when kReportPeriodMs of the module's clock have passed since the last.
// Both allocate and write a file: they are called only from the GUI idle
// call (MaybeWritePeriodicReport) and when the last object closes
// (WriteReport), never from the process function, the event entry or any
// other audio dispatcher call.
size_t FormatReport(const char* reason, char* buffer, size_t capacity);
void WriteReport(const char* reason);
void MaybeWritePeriodicReport();

}  // namespace probe
