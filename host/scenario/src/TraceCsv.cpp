// The trace of a scenario run as a CSV table, and the file it goes to.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "semhost/core/Text.h"
#include "semhost/scenario/Trace.h"

namespace semhost {
namespace {

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::vector<std::string> TraceColumnNames(const std::vector<PinInfo>& pins) {
    std::map<std::string, int> count;
    for (const auto& pin : pins) ++count[pin.name];
    std::vector<std::string> names;
    for (const auto& pin : pins) {
        std::string name = pin.name;
        if (count[pin.name] > 1) name += pin.direction == DR_OUT ? " (out)" : " (in)";
        names.push_back(name);
    }
    std::map<std::string, int> again;
    for (const auto& name : names) ++again[name];
    for (size_t i = 0; i < names.size(); ++i) {
        if (again[names[i]] > 1) names[i] += " [" + std::to_string(pins[i].index) + "]";
    }
    return names;
}

void CsvTraceWriter::Begin(const std::vector<PinInfo>& pins) {
    if (m_begun) return;
    m_begun = true;
    m_pins = pins;
    m_out << "elapsed_ms,time_ms,instance";
    for (const auto& name : TraceColumnNames(m_pins)) m_out << ',' << CsvField(name);
    m_out << '\n';
}

void CsvTraceWriter::Row(const TraceRow& row) {
    m_out << row.elapsed_ms << ',' << row.time_ms << ',' << CsvField(row.instance);
    for (size_t i = 0; i < row.bits.size() && i < m_pins.size(); ++i) {
        if (m_pins[i].datatype == DT_FSAMPLE) {
            m_out << ',';  // an audio pin has samples, not a value: they go to --wav
        } else if (m_pins[i].datatype == DT_FLOAT) {
            m_out << ',' << FloatText(FloatFromBits(row.bits[i]));
        } else {
            m_out << ',' << static_cast<int32_t>(row.bits[i]);
        }
    }
    m_out << '\n';
}

void CsvTraceWriter::Finish() {
    Begin({});
    m_out.flush();
}

std::string TraceCsv(const Trace& trace) {
    std::ostringstream out;
    CsvTraceWriter writer(out);
    writer.Begin(trace.pins);
    for (const auto& row : trace.rows) writer.Row(row);
    writer.Finish();
    return out.str();
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string* error) {
    std::ofstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    file << text;
    file.close();
    if (!file) {
        *error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace semhost

namespace semhost {

bool RunScenarioToFiles(const Scenario& scenario, const ModuleLibrary& library,
                        const std::string& csv, const std::string& svg, RunResult* result,
                        std::string* error,
                        const std::function<void(const Statement&)>& on_statement,
                        const std::function<void()>& on_call_returned) {
    auto cannot = [&](const std::string& path) {
        *error = path + ": cannot write: " + std::strerror(errno);
        return false;
    };
    std::ofstream csv_file, svg_file;
    RunOptions options;
    options.keep_log = false;
    options.keep_trace = false;
    options.on_statement = on_statement;
    options.on_call_returned = on_call_returned;
    std::unique_ptr<CsvTraceWriter> csv_writer;
    std::unique_ptr<SvgTraceWriter> svg_writer;
    if (!csv.empty()) {
        csv_file.open(csv, std::ios::binary);
        if (!csv_file) return cannot(csv);
        csv_writer = std::make_unique<CsvTraceWriter>(csv_file);
        options.sinks.push_back(csv_writer.get());
    }
    if (!svg.empty()) {
        // Opened before the run, so a path that cannot be written stops it early.
        svg_file.open(svg, std::ios::binary);
        if (!svg_file) return cannot(svg);
        svg_writer = std::make_unique<SvgTraceWriter>(scenario.file);
        options.sinks.push_back(svg_writer.get());
    }
    *result = RunScenario(scenario, library, options);
    if (csv_writer) {
        csv_writer->Finish();
        csv_file.close();
        if (!csv_file) return cannot(csv);
    }
    if (svg_writer) {
        svg_writer->Finish(svg_file, result->trace.audio);
        svg_file.close();
        if (!svg_file) return cannot(svg);
    }
    return true;
}

}  // namespace semhost
