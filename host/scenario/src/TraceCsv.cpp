// The trace of a scenario run as a CSV table, and the file it goes to.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "semhost/Text.h"
#include "semhost/Trace.h"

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

std::string TraceCsv(const Trace& trace) {
    std::ostringstream out;
    out << "elapsed_ms,time_ms,instance";
    for (const auto& name : TraceColumnNames(trace.pins)) out << ',' << CsvField(name);
    out << '\n';
    for (const auto& row : trace.rows) {
        out << row.elapsed_ms << ',' << row.time_ms << ',' << CsvField(row.instance);
        for (size_t i = 0; i < row.bits.size() && i < trace.pins.size(); ++i) {
            if (trace.pins[i].datatype == DT_FSAMPLE) {
                out << ',';  // an audio pin has samples, not a value: they go to --wav
            } else if (trace.pins[i].datatype == DT_FLOAT) {
                out << ',' << FloatText(FloatFromBits(row.bits[i]));
            } else {
                out << ',' << static_cast<int32_t>(row.bits[i]);
            }
        }
        out << '\n';
    }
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
