// The validator: a named catalogue of host-contract checks that apply to any
// module library, each run on its own so that a module that crashes, traps or
// hangs fails that one check and the others still run.
//
//   semhost::ValidateOptions options;             // seed, instances, filters
//   options.library_path = "rv_Rotaflux.sem";
//   auto reports = semhost::Validate(*library, options);
//   for (auto& r : reports) ... r.name, r.result.status, r.result.message
//
// Every check starts from a fresh virtual platform (clock 0, Ctrl up) and a
// fresh Host; it fails when the module answers what the contract forbids and
// also whenever the Host raised a flag during it (a request a real host would
// not accept). A failure message says what was sent and what came back; the
// randomised check also names the seed, so `--seed N` replays it.
//
// Isolation (the default): natively each check runs in a fork()ed child that
// writes its current step and, at the end, its result into memory shared with
// the parent; the parent waits at most the timeout and kills the child on
// expiry. On Windows the tool starts itself again per check (`validate LIB
// --only NAME --child MAPPING`) with a named shared-memory block in place of
// the shared pages. A child that dies or is killed is reported as a failed
// check naming the step it was in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "semhost/ModuleLibrary.h"

namespace semhost {

enum class CheckStatus {
    Passed,
    Warning,  // passed, with something worth a look (counted as passed)
    Failed,
    Skipped,  // not run, with the reason; never counted as passed
};

struct CheckResult {
    CheckStatus status = CheckStatus::Passed;
    std::string message;  // why it failed, was skipped, or the warning
};

struct CheckInfo {
    const char* name;         // "properties.index0"
    const char* description;  // one line
};

// The catalogue, in the order the checks run.
const std::vector<CheckInfo>& ValidationChecks();
bool IsValidationCheck(const std::string& name);

enum : int32_t {
    SE_VALIDATE_DEFAULT_SEED = 1,
    SE_VALIDATE_DEFAULT_INSTANCES = 64,
    SE_VALIDATE_DEFAULT_TIMEOUT_S = 10,
};

struct ValidateOptions {
    std::string library_path;  // the file, for a Windows child and for the format
    uint32_t seed = SE_VALIDATE_DEFAULT_SEED;
    int32_t instances = SE_VALIDATE_DEFAULT_INSTANCES;
    std::vector<std::string> only;  // run just these (empty: all)
    std::vector<std::string> skip;  // and not these
    int32_t timeout_s = SE_VALIDATE_DEFAULT_TIMEOUT_S;
    bool in_process = false;  // no isolation: a crash ends the run (for debugging)
    // Send the reserved audio opcodes 7 and 10 also to a native module. A
    // native Debug build asserts there by design, so they are sent by default
    // only to a Windows .sem (a Release build answers them with 0).
    bool reserved = false;
};

struct CheckReport {
    std::string name;
    CheckResult result;
};

// Runs the selected checks, isolated unless options.in_process; on_report
// (may be empty) hears each report as soon as its check has ended.
std::vector<CheckReport> Validate(const ModuleLibrary& library, const ValidateOptions& options,
                                  const std::function<void(const CheckReport&)>& on_report = {});

// One check in this process. `step` (may be null) hears each step's name
// before it runs, so a crash can be placed.
CheckResult RunCheck(const ModuleLibrary& library, const std::string& name,
                     const ValidateOptions& options, void (*step)(const char* text));

// The child side on Windows: runs `name` and writes its steps and result into
// the shared-memory block `mapping`. Returns the process exit status.
int RunValidateChild(const ModuleLibrary& library, const std::string& name,
                     const ValidateOptions& options, const std::string& mapping);

// "PASS name", "FAIL name: reason", "SKIP name: why", "WARN name: text".
std::string ReportLine(const CheckReport& report);
// "N passed, M failed, K skipped" (warnings count as passed).
std::string SummaryLine(const std::vector<CheckReport>& reports);
std::string ReportJson(const std::vector<CheckReport>& reports, const ValidateOptions& options);
bool AnyFailed(const std::vector<CheckReport>& reports);

}  // namespace semhost
