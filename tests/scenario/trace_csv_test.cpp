// The CSV trace writer against the CSV as it is defined: FloatText (printf's
// %.9g) for float pins, the signed integer for the others, nothing for audio
// pins, the instance and the texts as CSV fields. The writer formats numbers
// its own way and keeps what repeats from one row to the next, so the rows
// here repeat, change back and share values between pins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "semhost/core/Text.h"
#include "semhost/scenario/Trace.h"

namespace {

std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The CSV of `trace` written the plain way, one stream insertion at a time.
std::string ReferenceCsv(const semhost::Trace& trace) {
    std::ostringstream out;
    const std::vector<std::string> names = semhost::TraceColumnNames(trace.pins);
    out << "elapsed_ms,time_ms,instance";
    for (const auto& name : names) out << ',' << Field(name);
    out << ",texts\n";
    for (const auto& row : trace.rows) {
        out << row.elapsed_ms << ',' << row.time_ms << ',' << Field(row.instance);
        for (size_t i = 0; i < row.bits.size() && i < trace.pins.size(); ++i) {
            out << ',';
            if (trace.pins[i].datatype == DT_FSAMPLE) continue;
            if (trace.pins[i].datatype == DT_FLOAT)
                out << semhost::FloatText(semhost::FloatFromBits(row.bits[i]));
            else
                out << static_cast<int32_t>(row.bits[i]);
        }
        std::string texts;
        for (size_t i = 0; i < row.texts.size() && i < names.size(); ++i) {
            if (row.texts[i].empty()) continue;
            if (!texts.empty()) texts += "; ";
            texts += names[i] + "=" + semhost::ShownText(row.texts[i]);
        }
        out << ',' << Field(texts) << '\n';
    }
    return out.str();
}

// The first line where the two CSVs differ, "" for none: a message of one
// row, not a diff of megabytes.
std::string FirstDifference(const std::string& csv, const std::string& expected) {
    size_t at = 0;
    for (int line = 1; at < csv.size() || at < expected.size(); ++line) {
        const size_t end = csv.find('\n', at), expected_end = expected.find('\n', at);
        const std::string got = csv.substr(at, end == std::string::npos ? end : end - at + 1);
        const std::string want = expected.substr(
            at, expected_end == std::string::npos ? expected_end : expected_end - at + 1);
        if (got != want) {
            return "line " + std::to_string(line) + ": \"" + got.substr(0, 300) +
                   "\", expected \"" + want.substr(0, 300) + "\"";
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "";
}

semhost::PinInfo Pin(const std::string& name, int32_t datatype, int32_t direction = DR_IN) {
    semhost::PinInfo pin;
    pin.name = name;
    pin.datatype = datatype;
    pin.direction = direction;
    return pin;
}

uint32_t Bits(float value) {
    return semhost::FloatBits(value);
}

// Floats at the edges of the writer's own formatting and beyond it: zeros,
// infinities, NaNs of either sign, subnormals, the ends of the range it
// computes exactly (10^-9 and 10^9) and of fixed notation (10^-5, 10^9),
// values whose nine digits round up to a power of ten, and values exactly
// half-way between two nine-digit decimals (rounded to the even one).
const std::vector<uint32_t> kEdgeFloats = {
    0x00000000u,        0x80000000u,        0x7F800000u,       0xFF800000u,       0x7FC00000u,
    0xFFC00000u,        0x7F800001u,        0xFFFFFFFFu,       0x00000001u,       0x807FFFFFu,
    0x00800000u,        0x7F7FFFFFu,        0xFF7FFFFFu,       Bits(1e-9f),       Bits(-1e-9f),
    Bits(9.99999e-10f), Bits(1e-5f),        Bits(9.9999e-6f),  Bits(1e-4f),       Bits(0.001f),
    Bits(0.1f),         Bits(0.5f),         Bits(1.f),         Bits(-1.f),        Bits(10.f),
    Bits(123456789.f),  Bits(999999999.f),  Bits(1e9f),        Bits(999999940.f), Bits(1e10f),
    Bits(16777216.f),   Bits(0.999999999f), Bits(9.99999999f), Bits(99999.9999f), 0x38800000u,
    0x39000000u,        0x3D020000u,        0x3E808000u,       0x3D060000u,       0x3D830000u,
    0x3E030000u,        0x3E818000u};

TEST(TraceCsv, FloatsAreFloatTextOnEveryKindOfValue) {
    semhost::Trace trace;
    trace.pins = {Pin("x", DT_FLOAT), Pin("y", DT_FLOAT, DR_OUT)};
    std::mt19937 random(7);
    std::vector<uint32_t> values = kEdgeFloats;
    for (int i = 0; i < 40000; ++i) values.push_back(random());
    // Floats of the common sizes, 10^-12 to 10^12, and their neighbours.
    std::uniform_real_distribution<double> exponent(-12, 12);
    for (int i = 0; i < 40000; ++i) {
        const uint32_t bits = Bits(static_cast<float>(std::pow(10.0, exponent(random))));
        values.insert(values.end(), {bits, bits + 1, bits - 1});
    }
    int64_t elapsed = 0;
    for (uint32_t bits : values) {
        semhost::TraceRow row;
        row.elapsed_ms = elapsed++;
        row.instance = "a";
        row.bits = {bits, bits ^ 0x80000000u};  // and the other sign
        row.texts = {"", ""};
        trace.rows.push_back(row);
    }
    EXPECT_EQ(FirstDifference(semhost::TraceCsv(trace), ReferenceCsv(trace)), "");
}

// Rows as runs make them and as they could be: values that stay, change back
// and forth and equal another pin's; the instance and the texts changing,
// with characters that need quoting; times that step, jump, go back and are
// negative or beyond 32 bits; rows with fewer values than pins; more rows
// than the writer's buffer holds; and a row longer than that buffer.
TEST(TraceCsv, RowsAreTheCsvOfTheirValuesWhateverRepeats) {
    semhost::Trace trace;
    trace.pins = {Pin("Down", DT_BOOL),         Pin("Pos", DT_FLOAT), Pin("audio", DT_FSAMPLE),
                  Pin("Pos", DT_FLOAT, DR_OUT), Pin("Mode", DT_ENUM), Pin("Gain", DT_FLOAT),
                  Pin("Label \"x\", y", DT_INT)};
    const uint32_t pool[] = {0,           1,           Bits(0.25f), Bits(0.001f), Bits(-3.5f),
                             0x80000000u, 0xFFFFFFFFu, Bits(1e20f), Bits(1e-20f)};
    const std::string instances[] = {"a", "b,c", "say \"hi\"", ""};
    const std::string texts[] = {"", "on", "a, b", "line\nbreak", "q\"uote", "caf\xC3\xA9"};
    std::mt19937 random(11);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    semhost::TraceRow row;
    row.bits.assign(trace.pins.size(), 0);
    row.texts.assign(trace.pins.size(), "");
    row.instance = "a";
    for (int i = 0; i < 20000; ++i) {
        switch (pick(8)) {
            case 0:
                row.elapsed_ms += static_cast<int64_t>(pick(20000));
                break;
            case 1:
                row.elapsed_ms = -static_cast<int64_t>(pick(1000));
                break;
            case 2:
                row.elapsed_ms += int64_t{1} << 33;
                break;
            default:
                row.elapsed_ms += static_cast<int64_t>(pick(3));
                break;
        }
        row.time_ms = pick(10) == 0 ? static_cast<int32_t>(random()) : row.time_ms + 1;
        if (pick(50) == 0) row.instance = instances[pick(std::size(instances))];
        if (pick(20) == 0) row.texts[pick(row.texts.size())] = texts[pick(std::size(texts))];
        const size_t pin = pick(row.bits.size());
        switch (pick(4)) {
            case 0:
                row.bits[pin] = static_cast<uint32_t>(random());
                break;
            case 1:
                row.bits[pin] = row.bits[pick(row.bits.size())];
                break;
            case 2:
                break;  // the row repeats the values before it
            default:
                row.bits[pin] = pool[pick(std::size(pool))];
                break;
        }
        semhost::TraceRow written = row;
        if (pick(40) == 0) written.bits.resize(pick(row.bits.size()));
        if (pick(40) == 0) written.texts.resize(pick(row.texts.size()));
        if (i == 12345) written.instance = std::string(70000, 'i');
        trace.rows.push_back(written);
    }
    EXPECT_EQ(FirstDifference(semhost::TraceCsv(trace), ReferenceCsv(trace)), "");
}

// Streamed: nothing reaches the stream before the buffer is full or the run
// finishes, then all of it, once; a writer that is not finished writes what
// it holds when it ends; a run without rows still has its header.
TEST(TraceCsv, StreamedWriterWritesEverythingOnce) {
    semhost::Trace trace;
    trace.pins = {Pin("x", DT_FLOAT)};
    for (int i = 0; i < 3; ++i) {
        semhost::TraceRow row;
        row.elapsed_ms = i;
        row.instance = "a";
        row.bits = {Bits(0.5f * static_cast<float>(i))};
        trace.rows.push_back(row);
    }
    std::ostringstream out;
    {
        semhost::CsvTraceWriter writer(out);
        writer.Begin(trace.pins);
        for (const auto& row : trace.rows) writer.Row(row);
        EXPECT_EQ(out.str(), "");
        writer.Finish();
        EXPECT_EQ(out.str(), ReferenceCsv(trace));
    }
    EXPECT_EQ(out.str(), ReferenceCsv(trace));
    std::ostringstream unfinished;
    {
        semhost::CsvTraceWriter writer(unfinished);
        writer.Begin(trace.pins);
        for (const auto& row : trace.rows) writer.Row(row);
    }
    EXPECT_EQ(unfinished.str(), ReferenceCsv(trace));
    std::ostringstream empty;
    semhost::CsvTraceWriter writer(empty);
    writer.Finish();
    EXPECT_EQ(empty.str(), "elapsed_ms,time_ms,instance,texts\n");
}

}  // namespace
