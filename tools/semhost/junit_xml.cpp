// validate's JUnit XML report (junit_xml.h).
#include "junit_xml.h"

#include <cstdint>
#include <cstdio>

namespace semhost::tool {
namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at text[i] and its code point, or 0 when
// the bytes there are no well-formed sequence.
size_t Utf8At(const std::string& text, size_t i, uint32_t* code) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = lead < 0x80         ? 1
                    : (lead >> 5) == 6  ? 2
                    : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4
                                        : 0;
    if (length == 0 || i + length > text.size()) return 0;
    uint32_t value = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

// A character XML 1.0 can hold.
bool XmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
}

std::string Attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + XmlEscaped(value) + "\"";
}

std::string Seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms > 0 ? static_cast<double>(ms) / 1000.0 : 0.0);
    return text;
}

struct Tally {
    size_t tests = 0, failures = 0, errors = 0, skipped = 0;
    int64_t ms = 0;
};

// The element a failing status is written as, and its type.
struct Kind {
    const char* element;
    const char* type;
};
Kind KindOf(CheckStatus status) {
    switch (status) {
        case CheckStatus::Crashed:
            return {"error", "crashed"};
        case CheckStatus::Hung:
            return {"error", "hung"};
        case CheckStatus::ToolLimit:
            return {"error", "tool limit"};
        default:
            return {"failure", "failed"};
    }
}

// One testcase: its element, counted into *tally. `kind` (may be null) in
// place of the status's own.
std::string Case(const std::string& library, const std::string& name, CheckStatus status,
                 const std::string& message, int64_t ms, Tally* tally, const Kind* kind = nullptr) {
    ++tally->tests;
    tally->ms += ms > 0 ? ms : 0;
    std::string xml = "    <testcase" + Attribute("classname", library) + Attribute("name", name) +
                      Attribute("time", Seconds(ms));
    if (status == CheckStatus::Passed) return xml + "/>\n";
    if (status == CheckStatus::Warning)
        return xml + ">\n      <system-out>WARN " + XmlEscaped(message) +
               "</system-out>\n    </testcase>\n";
    if (status == CheckStatus::Skipped || status == CheckStatus::NotRun) {
        ++tally->skipped;
        return xml + ">\n      <skipped" + Attribute("message", message) + "/>\n    </testcase>\n";
    }
    const Kind k = kind ? *kind : KindOf(status);
    ++(k.element[0] == 'f' ? tally->failures : tally->errors);
    return xml + ">\n      <" + k.element + Attribute("type", k.type) +
           Attribute("message", message) + ">" + XmlEscaped(message) + "</" + k.element +
           ">\n    </testcase>\n";
}

std::string Suite(const JUnitSuite& suite, Tally* total) {
    Tally tally;
    std::string cases;
    if (!suite.error.empty()) {
        // The library could not be validated: an error whatever the cause.
        const Kind kind{"error", suite.error_kind.c_str()};
        cases = Case(suite.library, "load", CheckStatus::Crashed, suite.error, -1, &tally, &kind);
    }
    for (const CheckReport& r : suite.reports)
        cases += Case(suite.library, r.name, r.result.status, r.result.message, r.ms, &tally);
    for (const auto& [name, message] : suite.run_failures)
        cases += Case(suite.library, name, CheckStatus::Failed, message, -1, &tally);
    total->tests += tally.tests, total->failures += tally.failures;
    total->errors += tally.errors, total->skipped += tally.skipped, total->ms += tally.ms;
    return "  <testsuite" + Attribute("name", suite.name) +
           Attribute("tests", std::to_string(tally.tests)) +
           Attribute("failures", std::to_string(tally.failures)) +
           Attribute("errors", std::to_string(tally.errors)) +
           Attribute("skipped", std::to_string(tally.skipped)) +
           Attribute("time", Seconds(tally.ms)) + ">\n" + cases + "  </testsuite>\n";
}

}  // namespace

std::string XmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t length = Utf8At(text, i, &code);
        if (length == 0 || !XmlChar(code)) {
            out += kReplacement;
            i += length ? length : 1;
            continue;
        }
        switch (code) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string JUnitXml(const std::vector<JUnitSuite>& suites) {
    Tally total;
    std::string body;
    for (const JUnitSuite& suite : suites) body += Suite(suite, &total);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" +
           Attribute("name", "semhost validate") + Attribute("tests", std::to_string(total.tests)) +
           Attribute("failures", std::to_string(total.failures)) +
           Attribute("errors", std::to_string(total.errors)) +
           Attribute("skipped", std::to_string(total.skipped)) +
           Attribute("time", Seconds(total.ms)) + ">\n" + body + "</testsuites>\n";
}

}  // namespace semhost::tool
