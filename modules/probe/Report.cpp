// The report: the record as JSON (docs/probe.md describes every field),
// written to se_probe-<module>-<process id>.json in the user's temporary
// folder, or in SE_PROBE_DIR when that is set (for tests).
#include <atomic>
#include <cstdarg>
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
constexpr int kReportVersion = 1;
constexpr size_t kReportCapacity = 24 * 1024;  // the largest report is well below this
constexpr size_t kPathCapacity = 512;

const char* const kEntryNames[ENTRY_COUNT] = {
    "properties", "make", "audio_dispatch", "process", "event", "gui_dispatch",
};
const char* const kBreakNames[BREAK_COUNT] = {
    "audio opcode never sent by a host",
    "process function before OP_OPEN",
    "OP_OPEN sent twice",
    "event delivered off its sample",
    "GUI opcode 7 before opcode 0",
    "GUI objects driven from more than one thread",
    "object called while a call to it runs",
    "HR_GET_PIN_COUNT is not the audio-side pin count",
    "GHR_GET_PIN_VALUE left bytes of the buffer unwritten",
};
const char* const kAddressNames[ADDRESS_COUNT] = {"records", "buffers", "callbacks"};

// Appends to a fixed buffer; text beyond its end is cut off and marks the
// whole report as overflowed (it is then not written).
struct Writer {
    char* buffer;
    size_t capacity;
    size_t length = 0;
    bool overflow = false;

    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (overflow) return;
        va_list args;
        va_start(args, format);
        int n = FormatTextV(buffer + length, capacity - length, format, args);
        va_end(args);
        if (n < 0) {
            overflow = true;
            return;
        }
        length += static_cast<size_t>(n);
    }

    // The published slots, in the order they were claimed.
    void Table(const ValueTable& table, bool hex) {
        Add("{\"values\": [");
        bool first = true;
        for (int i = 0; i < kDistinct; ++i) {
            const uint32_t calls = table.counts[i].Get();
            if (calls == 0) continue;
            Add(hex ? "%s{\"value\": \"0x%04x\", \"calls\": %u}"
                    : "%s{\"value\": %d, \"calls\": %u}",
                first ? "" : ", ", static_cast<unsigned>(table.values[i].Get()),
                static_cast<unsigned>(calls));
            first = false;
        }
        Add("], \"others\": %u}", static_cast<unsigned>(table.others.Get()));
    }

    // {"<opcode>": calls, ..., "other": calls}, the opcodes never seen left out.
    void Counts(const Cell<uint32_t>* counts, int n, uint32_t other) {
        Add("{");
        for (int op = 0; op < n; ++op) {
            const uint32_t calls = counts[op].Get();
            if (calls) Add("\"%d\": %u, ", op, static_cast<unsigned>(calls));
        }
        Add("\"other\": %u}", static_cast<unsigned>(other));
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
    uint32_t n[kBreakArgs];
    for (int i = 0; i < kBreakArgs; ++i) n[i] = b.args[i].Get();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Every format NoteBreak is given takes at most kBreakArgs int or
    // unsigned numbers; the unused ones are never read.
    FormatText(detail, capacity, format, n[0], n[1], n[2]);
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
    w.Add("{\n  \"probe\": %d,\n  \"module\": \"%s\",\n  \"process_id\": %u,\n", kReportVersion,
          kModuleName, static_cast<unsigned>(ProcessId()));
    // The reason and the details are the probe's own texts: no character
    // in them needs escaping.
    w.Add(
        "  \"reason\": \"%s\",\n  \"clock_ms\": {\"first\": %d, \"now\": %d},\n  \"calls\": %u,\n",
        reason, static_cast<int>(r.first_ms.Get()), static_cast<int>(NowMs()),
        static_cast<unsigned>(r.calls.Get()));

    w.Add(
        "  \"objects\": {\"audio_made\": %u, \"gui_made\": %u, \"other_types\": %u, "
        "\"live\": %d, \"make_order\": \"%s\", \"properties_other_index\": %u},\n",
        static_cast<unsigned>(r.audio_made.Get()), static_cast<unsigned>(r.gui_made.Get()),
        static_cast<unsigned>(r.other_types.Get()), static_cast<int>(r.live.Get()), make_order,
        static_cast<unsigned>(r.properties_other_index.Get()));

    w.Add("  \"entries\": {");
    for (int k = 0; k < ENTRY_COUNT; ++k) {
        const EntryFigures& e = r.entries[k];
        uint32_t mod16[16];
        for (int m = 0; m < 16; ++m) mod16[m] = e.stack_mod16[m].Get();
        const uint32_t calls = e.calls.Get();
        w.Add(
            "%s\n    \"%s\": {\"calls\": %u, \"threads\": {\"first\": %u, \"distinct\": %d, "
            "\"other_calls\": %u}, \"x87_control\": ",
            k ? "," : "", kEntryNames[k], static_cast<unsigned>(calls),
            static_cast<unsigned>(e.threads.first.Get()),
            e.threads.ids.Distinct() + (e.threads.ids.others.Get() ? 1 : 0),
            static_cast<unsigned>(e.threads.other_calls.Get()));
        w.Table(e.x87, true);
        w.Add(", \"mxcsr\": ");
        w.Table(e.mxcsr, true);
        uint32_t aligned16 = mod16[0];
        uint32_t aligned4 = 0;
        for (int m = 0; m < 16; m += 4) aligned4 += mod16[m];
        w.Add(
            ", \"stack\": {\"aligned_16\": %u, \"aligned_8\": %u, \"aligned_4\": %u, "
            "\"unaligned\": %u}}",
            static_cast<unsigned>(aligned16), static_cast<unsigned>(mod16[0] + mod16[8]),
            static_cast<unsigned>(aligned4), static_cast<unsigned>(calls - aligned4));
    }
    const EntryFigures& audio = r.entries[ENTRY_AUDIO_DISPATCH];
    const EntryFigures& gui = r.entries[ENTRY_GUI_DISPATCH];
    // The first thread of each kind: whether others followed, "distinct" says.
    w.Add(
        "\n  },\n  \"audio_and_gui_same_thread\": %s,\n",
        audio.calls.Get() && gui.calls.Get() && audio.threads.first.Get() == gui.threads.first.Get()
            ? "true"
            : "false");

    w.Add("  \"opcodes\": {\"audio\": ");
    w.Counts(r.audio_opcodes, 16, r.audio_opcodes_other.Get());
    w.Add(", \"gui\": ");
    w.Counts(r.gui_opcodes, 13, r.gui_opcodes_other.Get());
    const int32_t first_notification = r.first_notification.Get();
    w.Add(", \"first_notification\": \"%s\"},\n", first_notification == 0  ? "none"
                                                  : first_notification > 0 ? "after opcode 0"
                                                                           : "before opcode 0");

    // In double: a 64-bit integer division would link libgcc's, a kilobyte.
    const uint32_t intervals = r.idle_intervals.Get();
    const double mean =
        intervals ? static_cast<double>(r.idle_sum.Get()) / static_cast<double>(intervals) : 0.0;
    w.Add(
        "  \"idle\": {\"calls\": %u, \"intervals\": %u, \"min_ms\": %d, \"median_ms\": %d, "
        "\"max_ms\": %d, \"mean_ms\": %.1f, \"ctrl_held\": %u},\n",
        static_cast<unsigned>(r.idle_calls.Get()), static_cast<unsigned>(intervals),
        static_cast<int>(r.idle_min.Get()), static_cast<int>(IdleMedian(r)),
        static_cast<int>(r.idle_max.Get()), mean, static_cast<unsigned>(r.ctrl_changes.Get()));

    w.Add("  \"audio\": {\n    \"sample_rates\": [");
    bool first_rate = true;
    for (int i = 0; i < kDistinct; ++i) {
        const uint32_t calls = r.sample_rates.counts[i].Get();
        if (calls == 0) continue;
        const uint32_t bits = r.sample_rates.values[i].Get();
        float rate;
        std::memcpy(&rate, &bits, sizeof rate);
        w.Add("%s{\"value\": %.9g, \"calls\": %u}", first_rate ? "" : ", ",
              static_cast<double>(rate), static_cast<unsigned>(calls));
        first_rate = false;
    }
    w.Add("],\n    \"block_sizes_set\": ");
    w.Table(r.block_sizes, false);
    w.Add(",\n    \"pin_count_answers\": ");
    w.Table(r.pin_counts, false);
    w.Add(
        ",\n    \"process\": {\"calls\": %u, \"offset_zero\": %u, \"frames_min\": %d, "
        "\"frames_max\": %d, \"frames\": ",
        static_cast<unsigned>(r.process_calls.Get()),
        static_cast<unsigned>(r.process_offset_zero.Get()), static_cast<int>(r.frames_min.Get()),
        static_cast<int>(r.frames_max.Get()));
    w.Table(r.frames, false);
    w.Add("},\n    \"sample_clock\": {\"first\": %u, \"steps\": ",
          static_cast<unsigned>(r.clock_first.Get()));
    w.Table(r.clock_steps, false);
    w.Add(", \"contiguous\": %u},\n", static_cast<unsigned>(r.clock_contiguous.Get()));
    w.Add(
        "    \"events\": {\"delivered\": %u, \"off_clock\": %u, \"offset_min\": %d, "
        "\"offset_max\": %d, \"types\": ",
        static_cast<unsigned>(r.events.Get()), static_cast<unsigned>(r.events_off_clock.Get()),
        static_cast<int>(r.event_offset_min.Get()), static_cast<int>(r.event_offset_max.Get()));
    w.Table(r.event_types, false);
    w.Add("}\n  },\n");

    w.Add("  \"addresses\": {");
    for (int k = 0; k < ADDRESS_COUNT; ++k) {
        const AddressRange& a = r.addresses[k];
        w.Add(
            "%s\n    \"%s\": {\"count\": %u, \"min\": \"0x%08x\", \"max\": \"0x%08x\", "
            "\"above_2gb\": %u}",
            k ? "," : "", kAddressNames[k], static_cast<unsigned>(a.count.Get()),
            static_cast<unsigned>(a.min.Get()), static_cast<unsigned>(a.max.Get()),
            static_cast<unsigned>(a.above_2gb.Get()));
    }
    w.Add("\n  },\n");

    w.Add("  \"contract_breaks\": [");
    bool first = true;
    for (int k = 0; k < BREAK_COUNT; ++k) {
        const BreakFigures& b = r.breaks[k];
        const uint32_t count = b.count.Get();
        if (!count) continue;
        char detail[kDetailLength];
        BreakDetail(b, detail, sizeof detail);
        w.Add(
            "%s\n    {\"what\": \"%s\", \"count\": %u, \"first\": {\"clock_ms\": %d, "
            "\"call\": %u, \"detail\": \"%s\"}}",
            first ? "" : ",", kBreakNames[k], static_cast<unsigned>(count),
            static_cast<int>(b.first_ms.Get()), static_cast<unsigned>(b.first_call.Get()), detail);
        first = false;
    }
    w.Add("%s]\n}\n", first ? "" : "\n  ");
    return w.overflow ? 0 : w.length;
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
