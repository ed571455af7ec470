// validate's JUnit XML writer (tools/semhost/junit_xml.cpp): what XML
// cannot hold is made so, and each status is its kind of testcase with the
// counts in the attributes. The end-to-end reading by a JUnit consumer is
// validate_many.py's.
#include <gtest/gtest.h>

#include <string>

#include "junit_xml.h"
#include "semhost/core/Text.h"

namespace {

using semhost::CheckStatus;
using semhost::XmlEscaped;
using semhost::tool::JUnitSuite;
using semhost::tool::JUnitXml;

// The first test checks XmlEscaped alone, string by string; the second renders two suites through
// JUnitXml into one document and searches it for fragments. Each fragment is looked up on its own,
// so their order and the text between them are not checked.
TEST(JUnitXml, TextIsEscapedAndWhatXmlCannotHoldReplaced) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Row {
        std::string text, escaped;
    };
    // Bytes that are not well-formed UTF-8 are replaced one for one, so the cut E6 97 gives two
    // U+FFFD; U+FFFE is well-formed but barred from XML, so its three bytes give one. The NUL row
    // passes its length because a plain literal would end at the NUL.
    const Row rows[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {std::string("nul\0x", 5), "nul" + fffd + "x"},
        {"esc\x1b[31m", "esc" + fffd + "[31m"},
        {"\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5", "\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5"},
        {"bad \xFF byte", "bad " + fffd + " byte"},
        {"cut \xE6\x97", "cut " + fffd + fffd},
        {"overlong \xC0\xAF", "overlong " + fffd + fffd},
        {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
        {"noncharacter \xEF\xBF\xBE", "noncharacter " + fffd},
    };
    for (const Row& row : rows) EXPECT_EQ(XmlEscaped(row.text), row.escaped) << row.text;
}

TEST(JUnitXml, EachStatusItsKindAndTheCountsInTheAttributes) {
    JUnitSuite suite;
    suite.name = suite.library = "lib<1>.sem";
    // Times are in milliseconds, and -1 adds nothing to the sum and prints as 0.000: 1500 + 2 + 3
    // gives 1.505.
    suite.reports = {{"a", {CheckStatus::Passed, ""}, 1500},
                     {"b", {CheckStatus::Warning, "look"}, 2},
                     {"c", {CheckStatus::Failed, "why \"so\""}, 3},
                     {"d", {CheckStatus::Skipped, "n/a"}, -1},
                     {"e", {CheckStatus::Crashed, "signal 11"}, -1},
                     {"f", {CheckStatus::Hung, "killed"}, -1},
                     {"g", {CheckStatus::NotRun, "not run: c did not pass"}, -1},
                     {"h", {CheckStatus::ToolLimit, "out of memory"}, -1}};
    // A suite without reports still has testcases: its error becomes one named "load" and its run
    // failure another, hence tests="2".
    JUnitSuite unusable;
    unusable.name = unusable.library = "x.sem";
    unusable.error = "x.sem: cannot open";
    unusable.error_kind = "unusable";
    unusable.run_failures = {{"nothing validated", "no check ran"}};
    const std::string xml = JUnitXml({suite, unusable});
    // The root's counts are the sums of both suites: 8 + 2 tests, 1 + 1 failures, 3 + 1 errors. A
    // warning counts only as a test, and NotRun as skipped.
    const char* expected[] = {
        "<testsuites name=\"semhost validate\" tests=\"10\" failures=\"2\" errors=\"4\" "
        "skipped=\"2\" time=\"1.505\">",
        "<testsuite name=\"lib&lt;1&gt;.sem\" tests=\"8\" failures=\"1\" errors=\"3\" "
        "skipped=\"2\" time=\"1.505\">",
        "<testcase classname=\"lib&lt;1&gt;.sem\" name=\"a\" time=\"1.500\"/>",
        "name=\"b\" time=\"0.002\">\n      <system-out>WARN look</system-out>",
        "<failure type=\"failed\" message=\"why &quot;so&quot;\">why &quot;so&quot;</failure>",
        "<skipped message=\"n/a\"/>",
        "<error type=\"crashed\" message=\"signal 11\">",
        "<error type=\"hung\" message=\"killed\">",
        "name=\"g\" time=\"0.000\">\n      <skipped message=\"not run: c did not pass\"/>",
        "<error type=\"tool limit\" message=\"out of memory\">",
        "<testsuite name=\"x.sem\" tests=\"2\" failures=\"1\" errors=\"1\" skipped=\"0\"",
        "name=\"load\" time=\"0.000\">\n      <error type=\"unusable\" message=\"x.sem: cannot "
        "open\">",
        "name=\"nothing validated\" time=\"0.000\">\n      <failure type=\"failed\"",
    };
    for (const char* piece : expected) EXPECT_NE(xml.find(piece), std::string::npos) << piece;
    // Searching backwards from position 0 can match only at the start, so nothing may precede the
    // declaration.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
}

}  // namespace
