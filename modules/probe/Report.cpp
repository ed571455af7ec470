// The report: the record as JSON (docs/probe.md describes every field),
// written to se_probe-<module>-<process id>.json in the user's temporary
// folder, or in SE_PROBE_DIR when that is set (for tests).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "probe/Record.h"
#include "se_sdk2/se_abi.h"

#if defined(_WIN32)
extern "C" SE_DLLIMPORT unsigned long SE_STDCALL GetTempPathA(unsigned long length, char* buffer);
extern "C" SE_DLLIMPORT void* SE_STDCALL CreateFileA(const char* name, unsigned long access,
                                                     unsigned long share, void* security,
                                                     unsigned long disposition,
                                                     unsigned long attributes, void* model);
extern "C" SE_DLLIMPORT int SE_STDCALL WriteFile(void* file, const void* data, unsigned long size,
                                                 unsigned long* written, void* overlapped);
extern "C" SE_DLLIMPORT int SE_STDCALL SetEndOfFile(void* file);
extern "C" SE_DLLIMPORT int SE_STDCALL CloseHandle(void* handle);
#endif

namespace probe {

namespace {

constexpr const char* kModuleName = "se_probe";
constexpr size_t kReportCapacity = 24 * 1024;  // the largest report is well below this
constexpr size_t kPathCapacity = 512;

// Names, in their enums' order, each ended by a zero: one text per list
// (Next steps from one to the next).
constexpr char kEntryNames[] = "properties\0make\0audio_dispatch\0process\0event\0gui_dispatch";
constexpr char kBreakNames[] =
    "audio opcode never sent by a host\0"
    "process function before OP_OPEN\0"
    "OP_OPEN sent twice\0"
    "event delivered off its sample\0"
    "GUI opcode 7 before opcode 0\0"
    "GUI objects driven from more than one thread\0"
    "object called while a call to it runs\0"
    "HR_GET_PIN_COUNT is not the audio-side pin count\0"
    "GHR_GET_PIN_VALUE left bytes of the buffer unwritten";
constexpr char kAddressNames[] = "records\0buffers\0callbacks";

const char* Next(const char* name) {
    while (*name++) {
    }
    return name;
}

// The report is written from templates: JSON text with code bytes (below
// ' ', never '\n'). A value code stands for `": ` and the value after a
// key; the value is the Cell<uint32_t> at the next offset of the template's
// field list, in the part of the record the template is given, or in its
// locals when the offset has kLocal set (figures computed here). Signed
// cells are read as their unsigned bits. The text codes take the next of
// the template's texts, and the last codes stand for the punctuation that
// most keys begin or end with.
#define U "\x01"   // unsigned decimal
#define D "\x02"   // signed decimal
#define G "\x03"   // a float's bits, %.9g
#define T "\x04"   // a ValueTable of decimal values
#define TX "\x05"  // a ValueTable of hex values
#define R "\x06"   // a ValueTable's rows alone, of sample rates (float bits), in [ ]
#define C "\x07"   // opcode counts: two fields, the counts and the "other" cell after them
#define X4 "\x08"  // hex, at least 4 digits, as "0x..."
#define X8 "\x0b"  // hex, 8 digits, as "0x..."
#define Q "\x0c"   // the next text, in quotes
#define V "\x0d"   // the next text
#define S "\x0e"   // the next text, without the `": ` before it
#define N "\x0f"   // , "
#define O "\x10"   // ": {"
#define K2 "\x11"  // ,\n  "
#define K4 "\x12"  // ,\n    "
#define I "\x13"   // the number of the row List is writing (no `": ` before it)

enum Code : unsigned char {
    CODE_U = 1,
    CODE_D,
    CODE_G,
    CODE_T,
    CODE_TX,
    CODE_R,
    CODE_C,
    CODE_X4,
    CODE_X8 = 0x0b,
    CODE_Q,
    CODE_V,
    CODE_S,
    CODE_N,  // the first of the punctuation, in kPunctuation's order
    CODE_I = CODE_N + 4,
};
const char* const kPunctuation[] = {", \"", "\": {\"", ",\n  \"", ",\n    \""};

constexpr uint16_t kLocal = 0x8000;  // a field offset into the locals
constexpr uint16_t L(int i) {
    return static_cast<uint16_t>(kLocal | (i * 4));
}
#define F(field) static_cast<uint16_t>(offsetof(Record, field))

// A ValueTable's rows: fields from the row's value cell (its count
// kDistinct cells on).
constexpr uint16_t kRowFields[] = {0, kDistinct * 4};
constexpr char kRow[] = "{\"value" D N "calls" U "}";
constexpr char kHexRow[] = "{\"value" X4 N "calls" U "}";
constexpr char kRateRow[] = "{\"value" G N "calls" U "}";
constexpr uint16_t kOthersFields[] = {offsetof(ValueTable, others)};
constexpr char kOthers[] = "]" N "others" U "}";
// Opcode counts: a row (its field the count), and the "other" cell after
// the rows, without its leading ", " when there was none.
constexpr uint16_t kCellField[] = {0};
constexpr char kCount[] = "\"" I U;
constexpr char kOther[] = ", \"other" U "}";

// From the report's start to the entries, with the report format's version
// (1) and the module's name: locals the process id and the clock now; texts
// the reason and the make order.
constexpr char kHead[] =
    "{\n  \"probe\": 1" K2 "module\": \"se_probe\"" K2 "process_id" U K2 "reason" Q K2 "clock_ms" O
    "first" D N "now" D "}" K2 "calls" U K2 "objects" O "audio_made" U N "gui_made" U N
    "other_types" U N "live" D N "make_order" Q N "properties_other_index" U "}" K2 "entries\": {";
constexpr uint16_t kHeadFields[] = {
    L(0),           F(first_ms),   L(1),
    F(calls),       F(audio_made), F(gui_made),
    F(other_types), F(live),       F(properties_other_index),
};

// One entry (from its comma, from the character after it for the first): locals the distinct
// threads and the stack's aligned_8, aligned_4 and unaligned; text its name.
constexpr char kEntry[] = ",\n    \"" S O "calls" U N "threads" O "first" U N "distinct" D N
                          "other_calls" U "}" N "x87_control" TX N "mxcsr" TX N "stack" O
                          "aligned_16" U N "aligned_8" U N "aligned_4" U N "unaligned" U "}}";
#define E(field) static_cast<uint16_t>(offsetof(EntryFigures, field))
constexpr uint16_t kEntryFields[] = {
    E(calls),
    E(threads.first),
    L(0),
    E(threads.other_calls),
    E(x87),
    E(mxcsr),
    E(stack_mod16[0]),
    L(1),
    L(2),
    L(3),
};
#undef E

// From the entries' end to the addresses: local the idle median; texts
// whether the audio and GUI sides began on one thread, the first
// notification and the idle mean.
constexpr char kMiddle[] =
    "\n  }" K2 "audio_and_gui_same_thread" V K2 "opcodes" O "audio" C N "gui" C N
    "first_notification" Q "}" K2 "idle" O "calls" U N "intervals" U N "min_ms" D N "median_ms" D N
    "max_ms" D N "mean_ms" V N "ctrl_held" U "}" K2 "audio\": {\n    \"sample_rates" R K4
    "block_sizes_set" T K4 "pin_count_answers" T K4 "process" O "calls" U N "offset_zero" U N
    "frames_min" D N "frames_max" D N "frames" T "}" K4 "sample_clock" O "first" U N "steps" T N
    "contiguous" U "}" K4 "events" O "delivered" U N "off_clock" U N "offset_min" D N
    "offset_max" D N "types" T "}\n  }" K2 "addresses\": {";
constexpr uint16_t kMiddleFields[] = {
    F(audio_opcodes),
    F(audio_opcodes_other),
    F(gui_opcodes),
    F(gui_opcodes_other),
    F(idle_calls),
    F(idle_intervals),
    F(idle_min),
    L(0),
    F(idle_max),
    F(ctrl_changes),
    F(sample_rates),
    F(block_sizes),
    F(pin_counts),
    F(process_calls),
    F(process_offset_zero),
    F(frames_min),
    F(frames_max),
    F(frames),
    F(clock_first),
    F(clock_steps),
    F(clock_contiguous),
    F(events),
    F(events_off_clock),
    F(event_offset_min),
    F(event_offset_max),
    F(event_types),
};

// One address range (from its comma, as an entry); text its name.
constexpr char kAddress[] = ",\n    \"" S O "count" U N "min" X8 N "max" X8 N "above_2gb" U "}";
#define A(field) static_cast<uint16_t>(offsetof(AddressRange, field))
constexpr uint16_t kAddressFields[] = {A(count), A(min), A(max), A(above_2gb)};
#undef A

// One contract break (from its comma, as an entry); texts its name and its
// detail. The list ends with kBreaksEnd, from the character after its
// indentation when it is empty.
constexpr char kBreak[] =
    ",\n    {\"what" Q N "count" U N "first" O "clock_ms" D N "call" U N "detail" Q "}}";
constexpr char kBreaksEnd[] = "\n  ]\n}\n";
#define B(field) static_cast<uint16_t>(offsetof(BreakFigures, field))
constexpr uint16_t kBreakFields[] = {B(count), B(first_ms), B(first_call)};
#undef B
#undef F

#undef U
#undef D
#undef G
#undef T
#undef TX
#undef R
#undef C
#undef X4
#undef X8
#undef Q
#undef V
#undef S
#undef N
#undef O
#undef K2
#undef K4
#undef I

// A number in `format` (a conversion of a double): `dividend / divisor`,
// or with a divisor of 0 the float whose bits `dividend` is. In its own
// function, whose frame alone needs the alignment of a double. In double
// for a mean: a 64-bit integer division would link libgcc's, a kilobyte.
__attribute__((noinline)) void DoubleText(char* text, size_t capacity, const char* format,
                                          uint32_t dividend, uint32_t divisor) {
    float bits_value;
    std::memcpy(&bits_value, &dividend, sizeof bits_value);
    const double value = divisor ? static_cast<double>(dividend) / static_cast<double>(divisor)
                                 : static_cast<double>(bits_value);
    FormatText(text, capacity, format, value);
}

// Appends to a fixed buffer, always leaving room for the terminator; text
// beyond that marks the whole report as overflowed (it is then not written).
struct Writer {
    char* buffer;
    size_t capacity;
    size_t length = 0;
    bool overflow = false;
    int index = 0;  // the row List is writing

    void Put(char c) {
        if (length + 1 < capacity) {
            buffer[length++] = c;
        } else {
            overflow = true;
        }
    }

    void Text(const char* text) {
        while (*text) Put(*text++);
    }

    // `value` in base `radix`, at least `width` digits.
    void Number(uint32_t value, uint32_t radix, int width) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % radix];
            value /= radix;
        } while (value != 0 || n < width);
        while (n > 0) Put(digits[--n]);
    }

    void Signed(uint32_t bits) {
        if (static_cast<int32_t>(bits) < 0) {
            Put('-');
            bits = 0u - bits;
        }
        Number(bits, 10, 1);
    }

    // Rows of a list: the cells from `first` on, `count` of them, those
    // whose cell `published` bytes on is not 0, each written as `row` with
    // its fields from the cell and CODE_I for its number, ", " between.
    // Answers whether there was one.
    bool List(const Cell<uint32_t>* first, int count, int published, const char* row) {
        bool any = false;
        for (index = 0; index < count; ++index) {
            const auto* cell = reinterpret_cast<const unsigned char*>(first + index);
            if (reinterpret_cast<const Cell<uint32_t>*>(cell + published)->Get() == 0) continue;
            if (any) Text(", ");
            Emit(row, cell, kRowFields);
            any = true;
        }
        return any;
    }

    void Emit(const char* code, const void* part, const uint16_t* fields,
              const Cell<uint32_t>* locals = nullptr, const char* const* texts = nullptr) {
        for (; *code; ++code) {
            const unsigned char c = static_cast<unsigned char>(*code);
            if (c >= ' ' || c == '\n') {
                Put(static_cast<char>(c));
                continue;
            }
            if (c == CODE_I) {
                Number(static_cast<uint32_t>(index), 10, 1);
                continue;
            }
            if (c >= CODE_N) {
                Text(kPunctuation[c - CODE_N]);
                continue;
            }
            // `": `, `": "` or `": "0x` before it, and a closing quote after those in quotes.
            const int prefix = c == CODE_S                    ? 0
                               : c == CODE_Q                  ? 4
                               : c == CODE_X4 || c == CODE_X8 ? 6
                                                              : 3;
            for (int i = 0; i < prefix; ++i) Put("\": \"0x"[i]);
            if (c >= CODE_Q) {
                Text(*texts++);
            } else {
                Value(c, part, locals, fields);
            }
            if (prefix > 3) Put('"');
        }
    }

    // The value of a value code, from the next field (two for CODE_C).
    void Value(unsigned char c, const void* part, const Cell<uint32_t>* locals,
               const uint16_t*& fields) {
        const auto* record = static_cast<const unsigned char*>(part);
        const uint16_t offset = *fields++;
        const void* at = offset & kLocal ? static_cast<const void*>(&locals[(offset & ~kLocal) / 4])
                                         : record + offset;
        const auto& cell = *static_cast<const Cell<uint32_t>*>(at);
        const auto& table = *static_cast<const ValueTable*>(at);
        switch (c) {
            case CODE_U:
                Number(cell.Get(), 10, 1);
                break;
            case CODE_D:
                Signed(cell.Get());
                break;
            case CODE_G: {
                char text[32];
                DoubleText(text, sizeof text, "%.9g", cell.Get(), 0);
                Text(text);
                break;
            }
            case CODE_T:
            case CODE_TX:
                // The published slots, in the order they were claimed.
                Text("{\"values\": [");
                List(&table.values[0], kDistinct, kDistinct * 4, c == CODE_T ? kRow : kHexRow);
                Emit(kOthers, &table, kOthersFields);
                break;
            case CODE_R:
                Put('[');
                List(&table.values[0], kDistinct, kDistinct * 4, kRateRow);
                Put(']');
                break;
            case CODE_C: {
                // {"<opcode>": calls, ..., "other": calls}, the opcodes never seen left out.
                const auto* other = reinterpret_cast<const Cell<uint32_t>*>(record + *fields++);
                Put('{');
                const bool any = List(&cell, static_cast<int>(other - &cell), 0, kCount);
                Emit(kOther + (any ? 0 : 2), other, kCellField);
                break;
            }
            default:  // CODE_X4, CODE_X8
                Number(cell.Get(), 16, c == CODE_X4 ? 4 : 8);
        }
    }
};

int32_t IdleMedian(const Record& r) {
    const uint32_t intervals = r.idle_intervals.Get();
    if (intervals == 0) return 0;
    // The lower median: the first bin where the running count reaches half.
    const uint32_t half = (intervals + 1) / 2;
    uint32_t seen = 0;
    for (int bin = 0; bin <= kIdleHistogramMs; ++bin) {
        seen += r.idle_histogram[bin].Get();
        if (seen >= half) return bin;
    }
    return kIdleHistogramMs;
}

// <folder>/se_probe-<module>-<process id>.json: SE_PROBE_DIR when it is set,
// else the user's temporary folder.
bool ReportPath(char* path, size_t capacity) {
    const char* dir = std::getenv("SE_PROBE_DIR");
    const char* separator = "/";
#if defined(_WIN32)
    char temp[kPathCapacity];
    if (!dir || !*dir) {
        // Ends with a backslash; 0 or a length beyond the buffer is a failure.
        const unsigned long n = GetTempPathA(sizeof temp, temp);
        if (n == 0 || n >= sizeof temp) return false;
        dir = temp;
        separator = "";
    }
#else
    if (!dir || !*dir) dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
#endif
    return FormatText(path, capacity, "%s%s%s-%s-%u.json", dir, separator, kModuleName, kModuleName,
                      static_cast<unsigned>(ProcessId())) > 0;
}

// The file at path holds the text and nothing more afterwards. On Windows
// the file is opened as it is (made when missing) and cut to the text's end
// after the write: under wine that takes a third of the time of a file made
// afresh, which a host that opens and closes the probe often pays each time.
bool WriteWhole(const char* path, const char* text, size_t length) {
#if defined(_WIN32)
    const unsigned long kGenericWrite = 0x40000000, kShareRead = 1, kOpenAlways = 4,
                        kAttributeNormal = 0x80;
    void* const kInvalidHandle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    void* file = CreateFileA(path, kGenericWrite, kShareRead, nullptr, kOpenAlways,
                             kAttributeNormal, nullptr);
    if (file == kInvalidHandle) return false;
    unsigned long written = 0;
    const bool whole =
        WriteFile(file, text, static_cast<unsigned long>(length), &written, nullptr) != 0 &&
        written == length && SetEndOfFile(file) != 0;
    return CloseHandle(file) != 0 && whole;
#else
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool whole = std::fwrite(text, 1, length, file) == length;
    return std::fclose(file) == 0 && whole;
#endif
}

std::atomic<bool> g_writing{false};

// A break's first occurrence as text: its format with its numbers, or empty
// while the thread that found it is still filling it in.
void BreakDetail(const BreakFigures& b, char* detail, size_t capacity) {
    detail[0] = 0;
    const char* format = b.format.Get();
    if (!format) return;
    static_assert(kBreakArgs == 3, "the numbers passed below");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Every format NoteBreak is given takes at most kBreakArgs int or
    // unsigned numbers; the unused ones are never read.
    FormatText(detail, capacity, format, b.args[0].Get(), b.args[1].Get(), b.args[2].Get());
#pragma GCC diagnostic pop
}

}  // namespace

size_t FormatReport(const char* reason, char* buffer, size_t capacity) {
    const Record& r = TheRecord();
    char make_order[kMakeOrderLength + 1];
    int made = 0;
    while (made < kMakeOrderLength && (make_order[made] = r.make_order[made].Get()) != 0) ++made;
    make_order[made] = 0;
    Writer w{buffer, capacity};
    // The reason and the details are the probe's own texts: no character
    // in them needs escaping.
    {
        const Cell<uint32_t> locals[] = {{ProcessId()}, {static_cast<uint32_t>(NowMs())}};
        const char* const texts[] = {reason, make_order};
        w.Emit(kHead, &r, kHeadFields, locals, texts);
    }
    const char* entry_name = kEntryNames;
    for (int k = 0; k < ENTRY_COUNT; ++k, entry_name = Next(entry_name)) {
        const EntryFigures& e = r.entries[k];
        const uint32_t aligned8 = e.stack_mod16[0].Get() + e.stack_mod16[8].Get();
        const uint32_t aligned4 = aligned8 + e.stack_mod16[4].Get() + e.stack_mod16[12].Get();
        const Cell<uint32_t> locals[] = {
            {static_cast<uint32_t>(e.threads.ids.Distinct() +
                                   (e.threads.ids.others.Get() ? 1 : 0))},
            {aligned8},
            {aligned4},
            {e.calls.Get() - aligned4},
        };
        w.Emit(kEntry + (k == 0), &e, kEntryFields, locals, &entry_name);
    }
    {
        const EntryFigures& audio = r.entries[ENTRY_AUDIO_DISPATCH];
        const EntryFigures& gui = r.entries[ENTRY_GUI_DISPATCH];
        // The first thread of each kind: whether others followed, "distinct" says.
        const bool same_thread = audio.calls.Get() && gui.calls.Get() &&
                                 audio.threads.first.Get() == gui.threads.first.Get();
        const int32_t first_notification = r.first_notification.Get();
        char mean_text[32];
        // The mean interval; 0.0 (the float of bits 0) when there is none.
        const uint32_t intervals = r.idle_intervals.Get();
        DoubleText(mean_text, sizeof mean_text, "%.1f", intervals ? r.idle_sum.Get() : 0,
                   intervals);
        const Cell<uint32_t> locals[] = {{static_cast<uint32_t>(IdleMedian(r))}};
        const char* const texts[] = {
            same_thread ? "true" : "false",
            first_notification == 0  ? "none"
            : first_notification > 0 ? "after opcode 0"
                                     : "before opcode 0",
            mean_text,
        };
        w.Emit(kMiddle, &r, kMiddleFields, locals, texts);
    }
    const char* address_name = kAddressNames;
    for (int k = 0; k < ADDRESS_COUNT; ++k, address_name = Next(address_name)) {
        w.Emit(kAddress + (k == 0), &r.addresses[k], kAddressFields, nullptr, &address_name);
    }
    w.Text("\n  },\n  \"contract_breaks\": [");
    bool first = true;
    const char* break_name = kBreakNames;
    for (int k = 0; k < BREAK_COUNT; ++k, break_name = Next(break_name)) {
        const BreakFigures& b = r.breaks[k];
        if (!b.count.Get()) continue;
        char detail[kDetailLength];
        BreakDetail(b, detail, sizeof detail);
        const char* const texts[] = {break_name, detail};
        w.Emit(kBreak + first, &b, kBreakFields, nullptr, texts);
        first = false;
    }
    w.Text(kBreaksEnd + (first ? 3 : 0));
    if (w.overflow) return 0;
    buffer[w.length] = 0;
    return w.length;
}

void WriteReport(const char* reason) {
    // One write at a time; a second thread that comes in meanwhile skips.
    if (g_writing.exchange(true)) return;
    Record& r = TheRecord();
    r.last_report_ms.Set(NowMs());
    // Taken for each write and given back: the probe holds no memory between
    // reports, and a host that loads and frees it many times loses none.
    char* report = static_cast<char*>(std::malloc(kReportCapacity));
    const size_t length = report ? FormatReport(reason, report, kReportCapacity) : 0;
    char path[kPathCapacity];
    if (length != 0 && ReportPath(path, sizeof path) && WriteWhole(path, report, length))
        r.reports_written.Add();
    std::free(report);
    g_writing.store(false);
}

void MaybeWritePeriodicReport() {
    const Record& r = TheRecord();
    const int32_t since = static_cast<int32_t>(static_cast<uint32_t>(NowMs()) -
                                               static_cast<uint32_t>(r.last_report_ms.Get()));
    if (since >= kReportPeriodMs) WriteReport("periodic");
}

}  // namespace probe
