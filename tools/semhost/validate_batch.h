// validate's runs: each library of the command line (each --repeat run of
// it), up to -j at once, each over FileValidation (its checks in children
// of their own), printed in the order of the command line.
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace semhost::tool {

enum : int32_t {
    kMaxJobs = 64,      // -j
    kMaxRepeat = 1000,  // --repeat (every run's reports are kept to compare)
};

// Validates the libraries as o says and prints the report; returns the exit
// status: the worst of the libraries' (hung, crashed, tool limit, unusable,
// failed, in that order).
int RunValidateBatch(const ValidateCommandOptions& o, const std::vector<std::string>& libraries);

// Writes a report to the file or, for "-", to stdout; each write and the
// close checked. `what` names it in the message ("the JSON report").
int WriteReport(const std::string& path, const std::string& text, const char* what);

}  // namespace semhost::tool
