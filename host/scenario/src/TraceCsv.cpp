// The trace of a scenario run as a CSV table, written through a buffer of
// the writer's own, each value formatted once for the rows that repeat it.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <sstream>

#include "CsvNumbers.h"
#include "semhost/core/Text.h"
#include "semhost/scenario/Trace.h"

namespace semhost {
namespace {

enum : size_t {
    // The buffer's size: written to the stream when the next row does not fit.
    kBufferBytes = 64 * 1024,
    // A row beyond its instance, texts and pins: two integers (20 characters
    // at most), four commas, a newline.
    kRowFixedBytes = 2 * 20 + 4 + 1,
};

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

namespace {

// A pin's column and its value's text in the latest row.
struct Cell {
    enum Kind : uint8_t { kInteger, kFloat, kAudio } kind = kInteger;
    bool set = false;
    uint8_t length = 0;
    uint32_t bits = 0;
    char text[csv::kFloatChars] = {};
};

}  // namespace

struct CsvTraceWriter::State {
    std::unique_ptr<char[]> buffer{new char[kBufferBytes]};
    size_t capacity = kBufferBytes, used = 0;
    bool begun = false;
    std::vector<std::string> names;    // the column names, which the texts column uses too
    std::vector<Cell> cells;           // one per pin
    const Cell* last_float = nullptr;  // the float formatted last, in cells
    bool have_row = false;
    csv::Counter elapsed, time;
    std::string instance, instance_field;  // the latest row's instance, and its field
    std::vector<std::string> texts;        // the latest row's texts, and their field
    std::string texts_field;

    char* Room(size_t bytes, std::ostream& out);
    void FormatCell(Cell* cell, uint32_t bits);
    void FormatTexts(const std::vector<std::string>& row_texts);
};

// Room for `bytes` at the end of the buffer: what it holds goes to the
// stream first when they do not fit, and a row longer than the buffer (a
// long instance name) gets a buffer its size.
char* CsvTraceWriter::State::Room(size_t bytes, std::ostream& out) {
    if (used + bytes > capacity) {
        out.write(buffer.get(), static_cast<std::streamsize>(used));
        used = 0;
        if (bytes > capacity) {
            buffer.reset(new char[bytes]);
            capacity = bytes;
        }
    }
    return buffer.get() + used;
}

// A pin's value as FloatText writes it (%.9g), or as a signed integer. A
// float is often the one just formatted (an input pin and the output that
// follows it): that one's text is taken.
void CsvTraceWriter::State::FormatCell(Cell* cell, uint32_t bits) {
    const bool same_as_last = cell->kind == Cell::kFloat && last_float != nullptr &&
                              last_float != cell && last_float->bits == bits;
    cell->bits = bits;
    cell->set = true;
    if (same_as_last) {
        csv::CopyFresh(cell->text, last_float->text, last_float->length);
        cell->length = last_float->length;
        return;
    }
    char* const end =
        cell->kind == Cell::kFloat
            ? csv::FloatChars(cell->text, bits)
            : std::to_chars(cell->text, cell->text + sizeof cell->text, static_cast<int32_t>(bits))
                  .ptr;
    cell->length = static_cast<uint8_t>(end - cell->text);
    if (cell->kind == Cell::kFloat) last_float = cell;
}

// The pins that have a text, as NAME=TEXT; one line of UTF-8 whatever the text.
void CsvTraceWriter::State::FormatTexts(const std::vector<std::string>& row_texts) {
    texts = row_texts;
    std::string joined;
    for (size_t i = 0; i < texts.size() && i < names.size(); ++i) {
        if (texts[i].empty()) continue;
        if (!joined.empty()) joined += "; ";
        joined += names[i] + "=" + ShownText(texts[i]);
    }
    texts_field = CsvField(joined);
}

CsvTraceWriter::CsvTraceWriter(std::ostream& out) : m_out(out), m_state(new State) {}

CsvTraceWriter::~CsvTraceWriter() {
    Flush();
}

void CsvTraceWriter::Begin(const std::vector<PinInfo>& pins) {
    State& s = *m_state;
    if (s.begun) return;
    s.begun = true;
    s.cells.assign(pins.size(), Cell{});
    for (size_t i = 0; i < pins.size(); ++i) {
        s.cells[i].kind = pins[i].datatype == DT_FSAMPLE ? Cell::kAudio
                          : pins[i].datatype == DT_FLOAT ? Cell::kFloat
                                                         : Cell::kInteger;
    }
    std::string header = "elapsed_ms,time_ms,instance";
    s.names = TraceColumnNames(pins);
    for (const auto& name : s.names) header += ',' + CsvField(name);
    header += ",texts\n";
    char* out = s.Room(header.size(), m_out);
    s.used = static_cast<size_t>(std::copy(header.begin(), header.end(), out) - s.buffer.get());
}

void CsvTraceWriter::Row(const TraceRow& row) {
    State& s = *m_state;
    if (!s.have_row || row.instance != s.instance) {
        s.instance = row.instance;
        s.instance_field = CsvField(row.instance);
    }
    if (!s.have_row || row.texts != s.texts) s.FormatTexts(row.texts);
    s.have_row = true;
    const size_t pins = std::min(row.bits.size(), s.cells.size());
    char* out = s.Room(kRowFixedBytes + s.instance_field.size() + s.texts_field.size() +
                           pins * (1 + sizeof(Cell::text)),
                       m_out);
    out = s.elapsed.Put(out, row.elapsed_ms);
    *out++ = ',';
    out = s.time.Put(out, row.time_ms);
    *out++ = ',';
    out = std::copy(s.instance_field.begin(), s.instance_field.end(), out);
    for (size_t i = 0; i < pins; ++i) {
        *out++ = ',';
        Cell& cell = s.cells[i];
        // an audio pin has samples, not a value: they go to --wav
        if (cell.kind == Cell::kAudio) continue;
        if (!cell.set || cell.bits != row.bits[i]) {
            s.FormatCell(&cell, row.bits[i]);
            out = csv::CopyFresh(out, cell.text, cell.length);
        } else {
            // All of the text's room at once (the row's room has it): the
            // text was written rows ago.
            std::memcpy(out, cell.text, sizeof cell.text);
            out += cell.length;
        }
    }
    *out++ = ',';
    out = std::copy(s.texts_field.begin(), s.texts_field.end(), out);
    *out++ = '\n';
    s.used = static_cast<size_t>(out - s.buffer.get());
}

void CsvTraceWriter::Flush() {
    State& s = *m_state;
    if (s.used == 0) return;
    m_out.write(s.buffer.get(), static_cast<std::streamsize>(s.used));
    s.used = 0;
}

void CsvTraceWriter::Finish() {
    Begin({});
    Flush();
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
