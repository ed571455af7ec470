// validate's JUnit XML report (junit_xml.h).
#include "junit_xml.h"

#include <cstdint>
#include <cstdio>

#include "semhost/core/Text.h"

namespace semhost::tool {
namespace {

// The leading space lets calls be chained straight after an element's name. Only the value is
// escaped, so `name` has to be a plain XML name.
std::string Attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + XmlEscaped(value) + "\"";
}

// Milliseconds as seconds with three decimals: 1234 gives `1.234`. Zero and negative values, such
// as the -1 Suite passes for cases without a time, give `0.000`.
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
    // Case picks the counter by this name's first letter, so it has to be "failure" or "error".
    const char* element;
    // Not owned: Suite points it into suite.error_kind, which outlives the call to Case.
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
    // A negative time counts as 0, so that it does not lower the sum.
    tally->ms += ms > 0 ? ms : 0;
    std::string xml = "    <testcase" + Attribute("classname", library) + Attribute("name", name) +
                      Attribute("time", Seconds(ms));
    // Passed, warned and skipped cases return before `kind` is looked at, so it matters only for a
    // failing status.
    if (status == CheckStatus::Passed) return xml + "/>\n";
    if (status == CheckStatus::Warning)
        return xml + ">\n      <system-out>WARN " + XmlEscaped(message) +
               "</system-out>\n    </testcase>\n";
    if (status == CheckStatus::Skipped || status == CheckStatus::NotRun) {
        ++tally->skipped;
        return xml + ">\n      <skipped" + Attribute("message", message) + "/>\n    </testcase>\n";
    }
    const Kind k = kind ? *kind : KindOf(status);
    // The counter is chosen from the element actually written, so the suite's counts agree with
    // its cases even when `kind` replaces the status's own.
    ++(k.element[0] == 'f' ? tally->failures : tally->errors);
    return xml + ">\n      <" + k.element + Attribute("type", k.type) +
           Attribute("message", message) + ">" + XmlEscaped(message) + "</" + k.element +
           ">\n    </testcase>\n";
}

std::string Suite(const JUnitSuite& suite, Tally* total) {
    // The cases are built first because the opening tag carries their counts. A pass of 20 ms, a
    // failure of 5 ms and a skip of -1 ms give tests 3, failures 1, errors 0, skipped 1 and time
    // 0.025.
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
    // Adds to the total without resetting it, since JUnitXml passes the same one for each suite.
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

std::string JUnitXml(const std::vector<JUnitSuite>& suites) {
    Tally total;
    // Filled before the header is written, as the totals in the <testsuites> tag are known only
    // after the last suite. An empty list still gives a complete document, with zero counts.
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
