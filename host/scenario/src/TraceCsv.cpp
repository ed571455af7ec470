// The trace of a scenario run as a CSV table.
#include <map>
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
    m_names = TraceColumnNames(m_pins);
    for (const auto& name : m_names) m_out << ',' << CsvField(name);
    m_out << ",texts\n";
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
    // The pins that have a text, as NAME=TEXT; one line of UTF-8 whatever the text.
    std::string texts;
    for (size_t i = 0; i < row.texts.size() && i < m_names.size(); ++i) {
        if (row.texts[i].empty()) continue;
        if (!texts.empty()) texts += "; ";
        texts += m_names[i] + "=" + ShownText(row.texts[i]);
    }
    m_out << ',' << CsvField(texts) << '\n';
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

}  // namespace semhost
