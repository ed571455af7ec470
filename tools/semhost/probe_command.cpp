#include "probe_command.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "commands.h"
#include "report_json.h"
#include "semhost/core/Host.h"
#include "semhost/core/ImageFile.h"
#include "semhost/core/Text.h"
#include "semhost/fpu/Fpu.h"

namespace {

using nlohmann::json;
using semhost::tool::Field;

// The report format this tool reads (the report's "probe" field).
constexpr int64_t kProbeFormat = 1;

// Fails in two ways: false with *error set, or a FieldError thrown when "probe" is no integer or
// is negative. Callers therefore keep the call inside their try block.
bool LoadReport(const std::string& path, json* report, std::string* error) {
    // Looked at before it is opened (a FIFO would wait for a writer for
    // ever) and read to a bound (a report of the probe is a few KB).
    constexpr size_t kMaxReportBytes = 16u << 20;
    const std::string kind = semhost::NotAFileKind(path);
    if (!kind.empty()) {
        *error = path + ": " + kind + ", not a se_probe report; not read";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the file";
        return false;
    }
    std::string text;
    char chunk[65536];
    // The last read is usually short and ends the loop by failing the stream, yet gcount still
    // gives its bytes, so the tail is kept. The text can pass the limit by at most one chunk. A
    // file of exactly 16777216 bytes gets one more, empty read and is accepted; one byte more is
    // refused below.
    while (in && text.size() <= kMaxReportBytes) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, static_cast<size_t>(in.gcount()));
    }
    if (text.size() > kMaxReportBytes) {
        *error = path + ": larger than 16 MB, no se_probe report (a few KB); not read";
        return false;
    }
    // The parser writes its own message into *error, and the path is then put in front of it.
    if (!semhost::tool::ParseReportJson(text, report, error)) {
        *error = path + ": " + *error;
        return false;
    }
    // Only the presence of the keys is checked here. A key holding the wrong type, such as "idle":
    // null, passes and is refused later by Field, which names it.
    if (!report->is_object() || !report->contains("probe") || !report->contains("idle") ||
        !report->contains("audio") || !report->contains("entries")) {
        *error =
            path + ": not a se_probe report (no \"probe\", \"idle\", \"audio\" or \"entries\")";
        return false;
    }
    const int64_t format = Field(*report, "")["probe"].Int();
    // The format must match exactly, so a higher number is refused as well as a lower one.
    if (format != kProbeFormat) {
        *error = path + ": probe format " + std::to_string(format) +
                 "; this semhost reads format " + std::to_string(kProbeFormat) +
                 " (a report of another se_probe version)";
        return false;
    }
    return true;
}

// The value a table ({"values": [{"value", "calls"}], "others"}) holds
// most often, if it holds any.
std::optional<Field> MostFrequent(const Field& table) {
    // Empty until a row is taken, which is how a table without rows is told from one whose value
    // is 0. The Field points into the parsed document, so that must outlive the result.
    std::optional<Field> best;
    int64_t best_calls = -1;
    for (const Field& row : table["values"].Elements()) {
        const int64_t calls = row["calls"].Int();
        const Field value = row["value"];
        // Strictly greater, so the first row wins a tie: calls of 3, 7 and 7 give the second row.
        // Starting from -1 lets even a row with 0 calls be taken.
        if (calls > best_calls) {
            best = value;
            best_calls = calls;
        }
    }
    return best;
}

// Rows keep the report's order: 512 with 90 calls and 256 with 3 give "512 (90), 256 (3)". Values
// go through Text, so numbers and strings both print. No rows and no others give "none".
std::string TableText(const Field& table) {
    std::string text;
    for (const Field& row : table["values"].Elements()) {
        if (!text.empty()) text += ", ";
        text += row["value"].Text() + " (" + std::to_string(row["calls"].Int()) + ")";
    }
    const int64_t others = table["others"].Int();
    if (others) text += ", " + std::to_string(others) + " of other values";
    return text.empty() ? "none" : text;
}

// The report's idle median and most frequent block size, when it measured them.
semhost::HostProfile ProfileOf(const Field& report) {
    semhost::HostProfile p;
    // The median is read only when intervals were counted, so a report without any may leave it
    // null or absent. Otherwise the profile keeps its default.
    if (report["idle"]["intervals"].Int() > 0) p.idle_ms = report["idle"]["median_ms"].Int();
    const std::optional<Field> frames = MostFrequent(report["audio"]["process"]["frames"]);
    if (frames) p.block_size = frames->Int();
    return p;
}

// The first lines: the process, the objects, the idle interval and the
// block size beside the stand-in host's.
void PrintProcess(const std::string& path, const Field& r, std::ostream& out) {
    using semhost::SE_DEFAULT_BLOCK_SIZE;
    using semhost::SE_DEFAULT_IDLE_INTERVAL_MS;
    const Field objects = r["objects"];
    out << "se_probe report " << path << " (process " << r["process_id"].Int()
        << ", written: " << r["reason"].String() << ", module clock "
        << r["clock_ms"]["first"].Int() << ".." << r["clock_ms"]["now"].Int() << " ms, "
        << r["calls"].Int() << " calls)\n";
    out << "objects: " << objects["audio_made"].Int() << " audio, " << objects["gui_made"].Int()
        << " GUI made, in the order \"" << objects["make_order"].String() << "\"; "
        << objects["live"].Int() << " still open\n";

    const semhost::HostProfile p = ProfileOf(r);
    const Field idle = r["idle"];
    if (p.idle_ms > 0) {
        out << "idle interval: host " << p.idle_ms << " ms median (min " << idle["min_ms"].Int()
            << ", max " << idle["max_ms"].Int() << ", mean " << idle["mean_ms"].NumberText() << ", "
            << idle["intervals"].Int() << " intervals), stand-in " << SE_DEFAULT_IDLE_INTERVAL_MS
            << " ms\n";
    } else {
        out << "idle interval: not measured (no two idle calls in a row), stand-in "
            << SE_DEFAULT_IDLE_INTERVAL_MS << " ms\n";
    }
    const Field process = r["audio"]["process"];
    // The smallest and largest frame counts are read only in this branch, so a report without
    // process calls need not hold numbers there.
    if (p.block_size > 0) {
        out << "block size: host " << p.block_size << " samples most often ("
            << process["frames_min"].Int() << ".." << process["frames_max"].Int() << " in "
            << process["calls"].Int() << " process calls, " << process["offset_zero"].Int()
            << " at offset 0), stand-in " << SE_DEFAULT_BLOCK_SIZE << "\n";
    } else {
        out << "block size: not measured (no process call), stand-in " << SE_DEFAULT_BLOCK_SIZE
            << "\n";
    }
}

// What the host sent on the audio side, its threads and its first notification.
void PrintAudio(const Field& r, std::ostream& out) {
    const Field audio = r["audio"];
    out << "block sizes set (OP_SET_BLOCK_SIZE): host " << TableText(audio["block_sizes_set"])
        << ", stand-in sends none\n";
    // The sample rates are a plain array of rows without call counts or "others", so TableText
    // cannot print them.
    std::string rates;
    for (const Field& row : audio["sample_rates"].Elements()) {
        if (!rates.empty()) rates += ", ";
        rates += row["value"].Text();
    }
    out << "sample rate (OP_SET_SAMPLE_RATE): host " << (rates.empty() ? "none" : rates)
        << ", stand-in sends none (the module keeps 44100)\n";
    out << "sample clock steps between process calls: " << TableText(audio["sample_clock"]["steps"])
        << "; " << audio["sample_clock"]["contiguous"].Int()
        << " equal to the previous call's frames\n";
    out << "HR_GET_PIN_COUNT answers: host " << TableText(audio["pin_count_answers"])
        << ", stand-in 0 unless a scenario sets pin-count (the probe describes 2 audio pins)\n";
    out << "events: " << audio["events"]["delivered"].Int() << " delivered, "
        << audio["events"]["off_clock"].Int() << " off their sample\n";

    const Field entries = r["entries"];
    auto threads = [&](const char* kind) { return entries[kind]["threads"]["distinct"].Int(); };
    out << "threads: GUI calls on " << threads("gui_dispatch") << ", audio calls on "
        << threads("audio_dispatch") << ", process calls on " << threads("process") << "; "
        << (r["audio_and_gui_same_thread"].Bool() ? "audio and GUI on the same one"
                                                  : "audio and GUI not on one thread")
        << "; stand-in: one thread for all\n";
    out << "first notification (GUI opcode 7): host " << r["opcodes"]["first_notification"].String()
        << ", stand-in after opcode 0\n";
}

// The state on entry and the addresses handed over.
void PrintEntries(const Field& r, std::ostream& out) {
    out << "on entry (x87 control word | MXCSR | stack aligned to 16, of calls):\n";
    for (const auto& [name, entry] : r["entries"].Members()) {
        const int64_t calls = entry["calls"].Int();
        // An entry never called is skipped before its tables are read, so they are not checked
        // either.
        if (!calls) continue;
        out << "  " << name << ": " << TableText(entry["x87_control"]) << " | "
            << TableText(entry["mxcsr"]) << " | " << entry["stack"]["aligned_16"].Int() << " of "
            << calls << "\n";
    }
    // These two values are read from the running semhost process at this moment, not from the
    // report.
    out << "  stand-in: leaves the caller's state; this process has x87 "
        << semhost::Hex(semhost::fpu::X87ControlWord(), 4) << ", MXCSR "
        << semhost::Hex(semhost::fpu::MxcsrControl(), 4) << "\n";

    out << "addresses handed over:\n";
    for (const auto& [kind, range] : r["addresses"].Members()) {
        out << "  " << kind << ": " << range["count"].Int() << ", " << range["min"].String() << ".."
            << range["max"].String() << ", " << range["above_2gb"].Int() << " above 2 GB\n";
    }
}

// The contract breaks; true when there is any.
bool PrintBreaks(const Field& r, std::ostream& out) {
    // The result becomes the command's exit status, so a report with breaks prints in full and
    // still ends with 1.
    const std::vector<Field> breaks = r["contract_breaks"].Elements();
    if (breaks.empty()) {
        out << "contract breaks: none\n";
        return false;
    }
    out << "contract breaks:\n";
    for (const Field& b : breaks) {
        const Field first = b["first"];
        out << "  " << b["what"].String() << ": " << b["count"].Int() << " times, first at "
            << first["clock_ms"].Int() << " ms (call " << first["call"].Int()
            << "): " << first["detail"].String() << "\n";
    }
    return true;
}

}  // namespace

int semhost::tool::RunProbeReportCommand(const std::string& file) {
    // Declared outside the try block because every Field made below points into it.
    json report;
    std::string error;
    // Printed whole or not at all: a field found bad half-way prints only
    // the error.
    std::ostringstream out;
    bool breaks = false;
    try {
        // Status 2 means the report could not be used, which keeps it apart from 1, a readable
        // report that lists contract breaks.
        if (!LoadReport(file, &report, &error)) {
            std::cerr << "semhost: " << error << '\n';
            return 2;
        }
        const Field r(report, "");
        PrintProcess(file, r, out);
        PrintAudio(r, out);
        PrintEntries(r, out);
        breaks = PrintBreaks(r, out);
    } catch (const FieldError& e) {
        std::cerr << "semhost: " << file << ": " << e.message << '\n';
        return 2;
    }
    std::cout << out.str();
    return breaks ? 1 : 0;
}

// *profile is assigned only after every value has been read, so a failure leaves the caller's
// profile as it was. A median_ms of 3000000000 is refused, since the range ends at 2147483647.
bool ReadHostProfile(const std::string& path, semhost::HostProfile* profile, std::string* error) {
    json report;
    try {
        if (!LoadReport(path, &report, error)) return false;
        const Field r(report, "");
        // What the stand-in host takes: an idle interval beyond it is an
        // error naming the field and the range, not a setting left out.
        if (r["idle"]["intervals"].Int() > 0) r["idle"]["median_ms"].Int(0, INT32_MAX);
        *profile = ProfileOf(r);
    } catch (const semhost::tool::FieldError& e) {
        *error = path + ": " + e.message;
        return false;
    }
    return true;
}
