// validate's --junit report: JUnit XML, the format CI servers read test
// results in. One <testsuite> per library (and run, with --repeat), one
// <testcase classname="LIBRARY" name="CHECK"> per check:
//
//   FAIL                 <failure type="failed" message=...>
//   CRASH, HANG, LIMIT   <error type="crashed|hung|tool limit" message=...>
//   SKIP, NOTRUN         <skipped message="the reason"/> (a check not run names
//                        the one that did not pass, itself a failure or error)
//   WARN                 passing, the warning in <system-out>
//                        (under --strict the report says FAIL already)
//
// A library that could not be validated at all is one testcase "load" with
// an <error> of how it ended. A run that fails as a whole (no check ran and
// --allow-empty was not given; a repeated run that differs from the first)
// gets a testcase of that name with a <failure>.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "semhost/validate/Validate.h"

namespace semhost::tool {

struct JUnitSuite {
    std::string name;                  // the library (with " run K" for a repeated run)
    std::string library;               // each testcase's classname
    std::vector<CheckReport> reports;  // as judged (--strict applied)
    std::string error;                 // set: the library could not be validated
    std::string error_kind;            // then: "unusable", "crashed" or "hung"
    // Testcases that fail the run as a whole: {name, message}.
    std::vector<std::pair<std::string, std::string>> run_failures;
};

// The whole document, XML-escaped (text that is not UTF-8 made so, control
// characters XML cannot hold written as U+FFFD).
std::string JUnitXml(const std::vector<JUnitSuite>& suites);

}  // namespace semhost::tool
