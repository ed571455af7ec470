// The report: the record as JSON (docs/probe.md describes every field),
// written to se_probe-<module>-<process id>.json in the user's temporary
// folder, or in SE_PROBE_DIR when that is set (for tests).
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "probe/Record.h"
#include "se_sdk2/se_abi.h"

#if defined(_WIN32)
extern "C" SE_DLLIMPORT unsigned long SE_STDCALL GetTempPathA(unsigned long length, char* buffer);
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

    void Table(const ValueTable& table, bool hex) {
        Add("{\"values\": [");
        for (int i = 0; i < table.used; ++i) {
            Add(hex ? "%s{\"value\": \"0x%04x\", \"calls\": %u}"
                    : "%s{\"value\": %d, \"calls\": %u}",
                i ? ", " : "", static_cast<unsigned>(table.values[i]),
                static_cast<unsigned>(table.counts[i]));
        }
        Add("], \"others\": %u}", static_cast<unsigned>(table.others));
    }

    // {"<opcode>": calls, ..., "other": calls}, the opcodes never seen left out.
    void Counts(const uint32_t* counts, int n, uint32_t other) {
        Add("{");
        for (int op = 0; op < n; ++op) {
            if (counts[op]) Add("\"%d\": %u, ", op, static_cast<unsigned>(counts[op]));
        }
        Add("\"other\": %u}", static_cast<unsigned>(other));
    }
};

int32_t IdleMedian(const Record& r) {
    if (r.idle_intervals == 0) return 0;
    // The lower median: the first bin where the running count reaches half.
    const uint32_t half = (r.idle_intervals + 1) / 2;
    uint32_t seen = 0;
    for (int bin = 0; bin <= kIdleHistogramMs; ++bin) {
        seen += r.idle_histogram[bin];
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

std::atomic<bool> g_writing{false};

}  // namespace

size_t FormatReport(const char* reason, char* buffer, size_t capacity) {
    const Record& r = TheRecord();
    Writer w{buffer, capacity};
    w.Add("{\n  \"probe\": %d,\n  \"module\": \"%s\",\n  \"process_id\": %u,\n", kReportVersion,
          kModuleName, static_cast<unsigned>(ProcessId()));
    // The reason and the details are the probe's own texts: no character
    // in them needs escaping.
    w.Add(
        "  \"reason\": \"%s\",\n  \"clock_ms\": {\"first\": %d, \"now\": %d},\n  \"calls\": %u,\n",
        reason, static_cast<int>(r.first_ms), static_cast<int>(NowMs()),
        static_cast<unsigned>(r.calls));

    w.Add(
        "  \"objects\": {\"audio_made\": %u, \"gui_made\": %u, \"other_types\": %u, "
        "\"live\": %d, \"make_order\": \"%s\", \"properties_other_index\": %u},\n",
        static_cast<unsigned>(r.audio_made), static_cast<unsigned>(r.gui_made),
        static_cast<unsigned>(r.other_types), static_cast<int>(r.live), r.make_order,
        static_cast<unsigned>(r.properties_other_index));

    w.Add("  \"entries\": {");
    for (int k = 0; k < ENTRY_COUNT; ++k) {
        const EntryFigures& e = r.entries[k];
        w.Add(
            "%s\n    \"%s\": {\"calls\": %u, \"threads\": {\"first\": %u, \"distinct\": %d, "
            "\"other_calls\": %u}, \"x87_control\": ",
            k ? "," : "", kEntryNames[k], static_cast<unsigned>(e.calls),
            static_cast<unsigned>(e.threads.first),
            e.threads.ids.used + (e.threads.ids.others ? 1 : 0),
            static_cast<unsigned>(e.threads.other_calls));
        w.Table(e.x87, true);
        w.Add(", \"mxcsr\": ");
        w.Table(e.mxcsr, true);
        uint32_t aligned16 = e.stack_mod16[0];
        uint32_t aligned4 = 0;
        for (int m = 0; m < 16; m += 4) aligned4 += e.stack_mod16[m];
        w.Add(
            ", \"stack\": {\"aligned_16\": %u, \"aligned_8\": %u, \"aligned_4\": %u, "
            "\"unaligned\": %u}}",
            static_cast<unsigned>(aligned16),
            static_cast<unsigned>(e.stack_mod16[0] + e.stack_mod16[8]),
            static_cast<unsigned>(aligned4), static_cast<unsigned>(e.calls - aligned4));
    }
    const EntryFigures& audio = r.entries[ENTRY_AUDIO_DISPATCH];
    const EntryFigures& gui = r.entries[ENTRY_GUI_DISPATCH];
    // The first thread of each kind: whether others followed, "distinct" says.
    w.Add("\n  },\n  \"audio_and_gui_same_thread\": %s,\n",
          audio.calls && gui.calls && audio.threads.first == gui.threads.first ? "true" : "false");

    w.Add("  \"opcodes\": {\"audio\": ");
    w.Counts(r.audio_opcodes, 16, r.audio_opcodes_other);
    w.Add(", \"gui\": ");
    w.Counts(r.gui_opcodes, 13, r.gui_opcodes_other);
    w.Add(", \"first_notification\": \"%s\"},\n", r.first_notification == 0  ? "none"
                                                  : r.first_notification > 0 ? "after opcode 0"
                                                                             : "before opcode 0");

    // In double: a 64-bit integer division would link libgcc's, a kilobyte.
    const double mean =
        r.idle_intervals ? static_cast<double>(r.idle_sum) / static_cast<double>(r.idle_intervals)
                         : 0.0;
    w.Add(
        "  \"idle\": {\"calls\": %u, \"intervals\": %u, \"min_ms\": %d, \"median_ms\": %d, "
        "\"max_ms\": %d, \"mean_ms\": %.1f, \"ctrl_held\": %u},\n",
        static_cast<unsigned>(r.idle_calls), static_cast<unsigned>(r.idle_intervals),
        static_cast<int>(r.idle_min), static_cast<int>(IdleMedian(r)), static_cast<int>(r.idle_max),
        mean, static_cast<unsigned>(r.ctrl_idle_calls));

    w.Add("  \"audio\": {\n    \"sample_rates\": [");
    for (int i = 0; i < r.sample_rates.used; ++i) {
        float rate;
        std::memcpy(&rate, &r.sample_rates.values[i], sizeof rate);
        w.Add("%s{\"value\": %.9g, \"calls\": %u}", i ? ", " : "", static_cast<double>(rate),
              static_cast<unsigned>(r.sample_rates.counts[i]));
    }
    w.Add("],\n    \"block_sizes_set\": ");
    w.Table(r.block_sizes, false);
    w.Add(",\n    \"pin_count_answers\": ");
    w.Table(r.pin_counts, false);
    w.Add(
        ",\n    \"process\": {\"calls\": %u, \"offset_zero\": %u, \"frames_min\": %d, "
        "\"frames_max\": %d, \"frames\": ",
        static_cast<unsigned>(r.process_calls), static_cast<unsigned>(r.process_offset_zero),
        static_cast<int>(r.frames_min), static_cast<int>(r.frames_max));
    w.Table(r.frames, false);
    w.Add("},\n    \"sample_clock\": {\"first\": %u, \"steps\": ",
          static_cast<unsigned>(r.clock_first));
    w.Table(r.clock_steps, false);
    w.Add(", \"contiguous\": %u},\n", static_cast<unsigned>(r.clock_contiguous));
    w.Add(
        "    \"events\": {\"delivered\": %u, \"off_clock\": %u, \"offset_min\": %d, "
        "\"offset_max\": %d, \"types\": ",
        static_cast<unsigned>(r.events), static_cast<unsigned>(r.events_off_clock),
        static_cast<int>(r.event_offset_min), static_cast<int>(r.event_offset_max));
    w.Table(r.event_types, false);
    w.Add("}\n  },\n");

    w.Add("  \"addresses\": {");
    for (int k = 0; k < ADDRESS_COUNT; ++k) {
        const AddressRange& a = r.addresses[k];
        w.Add(
            "%s\n    \"%s\": {\"count\": %u, \"min\": \"0x%08x\", \"max\": \"0x%08x\", "
            "\"above_2gb\": %u}",
            k ? "," : "", kAddressNames[k], static_cast<unsigned>(a.count),
            static_cast<unsigned>(a.min), static_cast<unsigned>(a.max),
            static_cast<unsigned>(a.above_2gb));
    }
    w.Add("\n  },\n");

    w.Add("  \"contract_breaks\": [");
    bool first = true;
    for (int k = 0; k < BREAK_COUNT; ++k) {
        const BreakFigures& b = r.breaks[k];
        if (!b.count) continue;
        w.Add(
            "%s\n    {\"what\": \"%s\", \"count\": %u, \"first\": {\"clock_ms\": %d, "
            "\"call\": %u, \"detail\": \"%s\"}}",
            first ? "" : ",", kBreakNames[k], static_cast<unsigned>(b.count),
            static_cast<int>(b.first_ms), static_cast<unsigned>(b.first_call), b.detail);
        first = false;
    }
    w.Add("%s]\n}\n", first ? "" : "\n  ");
    return w.overflow ? 0 : w.length;
}

void WriteReport(const char* reason) {
    // One write at a time; a second thread that comes in meanwhile skips.
    if (g_writing.exchange(true)) return;
    Record& r = TheRecord();
    r.last_report_ms = NowMs();
    // Taken for each write and given back: the probe holds no memory between
    // reports, and a host that loads and frees it many times loses none.
    char* report = static_cast<char*>(std::malloc(kReportCapacity));
    const size_t length = report ? FormatReport(reason, report, kReportCapacity) : 0;
    char path[kPathCapacity];
    if (length != 0 && ReportPath(path, sizeof path)) {
        if (std::FILE* file = std::fopen(path, "wb")) {
            if (std::fwrite(report, 1, length, file) == length) ++r.reports_written;
            std::fclose(file);
        }
    }
    std::free(report);
    g_writing.store(false);
}

void MaybeWritePeriodicReport() {
    const Record& r = TheRecord();
    const int32_t since = static_cast<int32_t>(static_cast<uint32_t>(NowMs()) -
                                               static_cast<uint32_t>(r.last_report_ms));
    if (since >= kReportPeriodMs) WriteReport("periodic");
}

}  // namespace probe
