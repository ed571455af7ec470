// The subcommands' bodies: each takes the options main.cpp parsed into its
// struct and returns the tool's exit status (semhost/isolate/Isolation.h). No
// source but main.cpp includes CLI11, so each body compiles on its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "semhost/core/ModuleLibrary.h"
#include "semhost/isolate/Isolation.h"
#include "semhost/validate/Validate.h"

namespace semhost::tool {

enum : int32_t {
    // A scenario may advance hours of virtual time; the scenario tests give a
    // run 120 s, so a run that hangs is reported before that.
    kRunTimeoutS = 60,
};

// In a child: names the step "load PATH" and loads the library, or says on
// stderr why it cannot (info_command.cpp).
std::unique_ptr<ModuleLibrary> LoadOrSay(const std::string& path, std::string* error);

// In the parent, natively: a note when LIB is a plain library and this
// semhost the sanitized build (info_command.cpp).
void NoteSanitizerMismatch(const std::string& lib);

// `semhost info LIB [--json]` (info_command.cpp).
struct InfoOptions {
    std::string lib;
    bool json = false;
    IsolationOptions isolation;
};
int RunInfoCommand(const InfoOptions& o);

// `semhost run LIB SCENARIO [--csv F] [--svg F] [--wav F] [--host-profile F] [--allow-empty]`
// (run_command.cpp).
struct RunOptions {
    std::string lib, scenario, csv, svg, wav, host_profile;
    bool allow_empty = false;  // a script with no expectation is no failure
    IsolationOptions isolation;
};
int RunScenarioCommand(const RunOptions& o);

// `semhost validate LIB ...` (validate_command.cpp): prints one line per
// check as it ends (PASS / FAIL / CRASH / HANG / SKIP / NOTRUN / WARN /
// LIMIT) and a summary line.
struct ValidateCommandOptions {
    std::vector<std::string> inputs;  // LIB...: libraries, folders, patterns
    std::string lib;                  // the library being validated
    ValidateOptions validate;         // its timeout_s and in_process come from isolation
    IsolationOptions isolation;
    bool list = false;
    bool strict = false;       // a warning is reported, counted and exits as a failure
    bool allow_empty = false;  // a run in which no check ran is no failure
    std::string json;
    std::string junit;            // --junit FILE
    int32_t jobs = 1;             // -j: libraries validated at once
    int32_t repeat = 1;           // --repeat: runs of the catalogue per library
    bool shuffle = false;         // --shuffle: a random order (dependencies first)
    bool seed_given = false;      // --seed was on the command line
    bool quiet = false;           // --quiet: failures and the summary only
    bool verbose = false;         // -v: each check's time and description
    std::string colour = "auto";  // --color: auto, always or never
    int from = 0;                 // with --child: the position in the run order to start at
    std::string library;          // with --child: which library of several
    std::vector<int32_t> order;   // with --child: the run order
};
int RunValidateCommand(ValidateCommandOptions& o);

// `semhost probe-report FILE.json` (probe_command.cpp): 0 the report names
// no contract break, 1 it names one, 2 a file that cannot be read or is no
// probe report.
int RunProbeReportCommand(const std::string& file);

}  // namespace semhost::tool
