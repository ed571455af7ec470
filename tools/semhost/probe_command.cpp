#include "probe_command.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "semhost/core/Host.h"
#include "semhost/core/Text.h"
#include "semhost/fpu/Fpu.h"

namespace {

using nlohmann::json;

bool LoadReport(const std::string& path, json* report, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the file";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    *report = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (report->is_discarded()) {
        *error = path + ": not JSON";
        return false;
    }
    if (!report->is_object() || !report->contains("probe") || !report->contains("idle") ||
        !report->contains("audio") || !report->contains("entries")) {
        *error =
            path + ": not a se_probe report (no \"probe\", \"idle\", \"audio\" or \"entries\")";
        return false;
    }
    return true;
}

// A value at a path of keys, or fallback when a key is missing or the value
// has another type: a report of a later probe may lack a field.
template <typename T>
T Get(const json& j, std::initializer_list<const char*> keys, T fallback) {
    const json* at = &j;
    for (const char* key : keys) {
        if (!at->is_object() || !at->contains(key)) return fallback;
        at = &(*at)[key];
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return at->is_string() ? at->get<std::string>() : fallback;
    } else if constexpr (std::is_same_v<T, bool>) {
        return at->is_boolean() ? at->get<bool>() : fallback;
    } else {
        return at->is_number() ? at->get<T>() : fallback;
    }
}

// The value a table ({"values": [{"value", "calls"}], "others"}) holds
// most often, or fallback for an empty one.
json MostFrequent(const json& table, json fallback) {
    if (!table.is_object() || !table.contains("values") || !table["values"].is_array())
        return fallback;
    json best = fallback;
    int64_t best_calls = -1;
    for (const auto& row : table["values"]) {
        int64_t calls = row.value("calls", int64_t{0});
        if (calls > best_calls && row.contains("value")) {
            best = row["value"];
            best_calls = calls;
        }
    }
    return best;
}

std::string TableText(const json& table) {
    if (!table.is_object() || !table.contains("values")) return "none";
    std::string text;
    for (const auto& row : table["values"]) {
        if (!text.empty()) text += ", ";
        const json& v = row.value("value", json());
        text += v.is_string() ? v.get<std::string>() : v.dump();
        text += " (" + std::to_string(row.value("calls", int64_t{0})) + ")";
    }
    int64_t others = table.value("others", int64_t{0});
    if (others) text += ", " + std::to_string(others) + " of other values";
    return text.empty() ? "none" : text;
}

// The report's idle median and most frequent block size, when it measured them.
semhost::HostProfile ProfileOf(const json& report) {
    semhost::HostProfile p;
    if (Get<int64_t>(report, {"idle", "intervals"}, 0) > 0)
        p.idle_ms = Get<int64_t>(report, {"idle", "median_ms"}, 0);
    json frames = MostFrequent(
        report["audio"].value("process", json::object()).value("frames", json::object()), json());
    if (frames.is_number_integer()) p.block_size = frames.get<int64_t>();
    return p;
}

// The first lines: the process, the objects, the idle interval and the
// block size beside the stand-in host's.
void PrintProcess(const std::string& path, const json& r, std::ostream& out) {
    using semhost::SE_DEFAULT_BLOCK_SIZE;
    using semhost::SE_DEFAULT_IDLE_INTERVAL_MS;
    out << "se_probe report " << path << " (process " << Get<int64_t>(r, {"process_id"}, 0)
        << ", written: " << Get<std::string>(r, {"reason"}, "?") << ", module clock "
        << Get<int64_t>(r, {"clock_ms", "first"}, 0) << ".."
        << Get<int64_t>(r, {"clock_ms", "now"}, 0) << " ms, " << Get<int64_t>(r, {"calls"}, 0)
        << " calls)\n";
    out << "objects: " << Get<int64_t>(r, {"objects", "audio_made"}, 0) << " audio, "
        << Get<int64_t>(r, {"objects", "gui_made"}, 0) << " GUI made, in the order \""
        << Get<std::string>(r, {"objects", "make_order"}, "") << "\"; "
        << Get<int64_t>(r, {"objects", "live"}, 0) << " still open\n";

    const semhost::HostProfile p = ProfileOf(r);
    if (p.idle_ms > 0) {
        out << "idle interval: host " << p.idle_ms << " ms median (min "
            << Get<int64_t>(r, {"idle", "min_ms"}, 0) << ", max "
            << Get<int64_t>(r, {"idle", "max_ms"}, 0) << ", mean "
            << r["idle"].value("mean_ms", json(0)).dump() << ", "
            << Get<int64_t>(r, {"idle", "intervals"}, 0) << " intervals), stand-in "
            << SE_DEFAULT_IDLE_INTERVAL_MS << " ms\n";
    } else {
        out << "idle interval: not measured (no two idle calls in a row), stand-in "
            << SE_DEFAULT_IDLE_INTERVAL_MS << " ms\n";
    }
    const json& audio = r["audio"];
    if (p.block_size > 0) {
        out << "block size: host " << p.block_size << " samples most often ("
            << Get<int64_t>(audio, {"process", "frames_min"}, 0) << ".."
            << Get<int64_t>(audio, {"process", "frames_max"}, 0) << " in "
            << Get<int64_t>(audio, {"process", "calls"}, 0) << " process calls, "
            << Get<int64_t>(audio, {"process", "offset_zero"}, 0) << " at offset 0), stand-in "
            << SE_DEFAULT_BLOCK_SIZE << "\n";
    } else {
        out << "block size: not measured (no process call), stand-in " << SE_DEFAULT_BLOCK_SIZE
            << "\n";
    }
}

// What the host sent on the audio side, its threads and its first notification.
void PrintAudio(const json& r, std::ostream& out) {
    const json& audio = r["audio"];
    out << "block sizes set (OP_SET_BLOCK_SIZE): host "
        << TableText(audio.value("block_sizes_set", json())) << ", stand-in sends none\n";
    std::string rates;
    for (const auto& row : audio.value("sample_rates", json::array())) {
        if (!rates.empty()) rates += ", ";
        rates += row.value("value", json(0)).dump();
    }
    out << "sample rate (OP_SET_SAMPLE_RATE): host " << (rates.empty() ? "none" : rates)
        << ", stand-in sends none (the module keeps 44100)\n";
    out << "sample clock steps between process calls: "
        << TableText(audio.value("sample_clock", json()).value("steps", json())) << "; "
        << Get<int64_t>(audio, {"sample_clock", "contiguous"}, 0)
        << " equal to the previous call's frames\n";
    out << "HR_GET_PIN_COUNT answers: host " << TableText(audio.value("pin_count_answers", json()))
        << ", stand-in 0 unless a scenario sets pin-count (the probe describes 2 audio pins)\n";
    out << "events: " << Get<int64_t>(audio, {"events", "delivered"}, 0) << " delivered, "
        << Get<int64_t>(audio, {"events", "off_clock"}, 0) << " off their sample\n";

    const json& entries = r["entries"];
    auto threads = [&](const char* kind) {
        return Get<int64_t>(entries, {kind, "threads", "distinct"}, 0);
    };
    out << "threads: GUI calls on " << threads("gui_dispatch") << ", audio calls on "
        << threads("audio_dispatch") << ", process calls on " << threads("process") << "; "
        << (Get<bool>(r, {"audio_and_gui_same_thread"}, false) ? "audio and GUI on the same one"
                                                               : "audio and GUI not on one thread")
        << "; stand-in: one thread for all\n";
    out << "first notification (GUI opcode 7): host "
        << Get<std::string>(r, {"opcodes", "first_notification"}, "?")
        << ", stand-in after opcode 0\n";
}

// The state on entry, the addresses handed over and the contract breaks.
void PrintEntries(const json& r, std::ostream& out) {
    const json& entries = r["entries"];
    out << "on entry (x87 control word | MXCSR | stack aligned to 16, of calls):\n";
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        int64_t calls = it->value("calls", int64_t{0});
        if (!calls) continue;
        out << "  " << it.key() << ": " << TableText(it->value("x87_control", json())) << " | "
            << TableText(it->value("mxcsr", json())) << " | "
            << it->value("stack", json::object()).value("aligned_16", int64_t{0}) << " of " << calls
            << "\n";
    }
    out << "  stand-in: leaves the caller's state; this process has x87 "
        << semhost::Hex(semhost::fpu::X87ControlWord(), 4) << ", MXCSR "
        << semhost::Hex(semhost::fpu::MxcsrControl(), 4) << "\n";

    out << "addresses handed over:\n";
    const json addresses = r.value("addresses", json::object());
    for (const auto& [kind, range] : addresses.items()) {
        out << "  " << kind << ": " << range.value("count", int64_t{0}) << ", "
            << range.value("min", std::string("?")) << ".." << range.value("max", std::string("?"))
            << ", " << range.value("above_2gb", int64_t{0}) << " above 2 GB\n";
    }

    const json breaks = r.value("contract_breaks", json::array());
    if (breaks.empty()) {
        out << "contract breaks: none\n";
    } else {
        out << "contract breaks:\n";
        for (const auto& b : breaks) {
            out << "  " << b.value("what", std::string("?")) << ": " << b.value("count", int64_t{0})
                << " times, first at " << Get<int64_t>(b, {"first", "clock_ms"}, 0) << " ms (call "
                << Get<int64_t>(b, {"first", "call"}, 0)
                << "): " << Get<std::string>(b, {"first", "detail"}, "") << "\n";
        }
    }
}

}  // namespace

int semhost::tool::RunProbeReportCommand(const std::string& file) {
    json report;
    std::string error;
    if (!LoadReport(file, &report, &error)) {
        std::cerr << "semhost: " << error << '\n';
        return 2;
    }
    PrintProcess(file, report, std::cout);
    PrintAudio(report, std::cout);
    PrintEntries(report, std::cout);
    return report.value("contract_breaks", json::array()).empty() ? 0 : 1;
}

bool ReadHostProfile(const std::string& path, semhost::HostProfile* profile, std::string* error) {
    json report;
    if (!LoadReport(path, &report, error)) return false;
    *profile = ProfileOf(report);
    return true;
}
