// The validator: a named catalogue of host-contract checks that apply to any
// module library, each run on its own so that a module that crashes, traps or
// hangs fails that one check and the others still run.
//
//   semhost::ValidateOptions options;             // seed, instances, filters
//   options.library_path = "rv_Rotaflux.sem";
//   semhost::ValidateRun run = semhost::ValidateFile(options);   // isolated
//   for (auto& r : run.reports) ... r.name, r.result.status, r.result.message
//
// Every check starts from a fresh virtual platform (clock 0, Ctrl up) and a
// fresh Host; it fails when the module answers what the contract forbids and
// also whenever the Host raised a flag during it (a request a real host would
// not accept). A failure message says what was sent and what came back; the
// randomised check also names the seed, so `--seed N` replays it.
//
// Isolation (the default): the library is loaded in a child process, never
// in the caller, so a crash or hang in its start-up code is reported too. One
// child runs the checks in the run order (the catalogue's unless
// ValidateOptions::order gives one), writing its current step and each
// result into memory shared with the caller; when a check crashes or exceeds
// its time bound the child is ended and a fresh one goes on from the next
// check. env.load_cycles, which measures the process over its own copies'
// loads and takes longest, runs in a second child alongside; its report is
// still handed on in its place in the run order. Natively a child is
// fork()ed; on Windows the tool starts itself again (`validate LIB ...
// --child MAPPING --from N`) over a named shared-memory block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "semhost/core/ModuleLibrary.h"

namespace semhost {

enum class CheckStatus {
    Passed,
    Warning,  // passed, with something worth a look (counted as passed)
    Failed,
    Skipped,    // not applicable here, with the reason; never counted as passed
    Crashed,    // the child died in it (signal, exception or sanitizer), with the step
    Hung,       // no result within its time bound (the child was killed), with the step
    NotRun,     // a check it depends on did not pass; names that check
    ToolLimit,  // the stand-in host ran out of memory: a limit of the tool, not the module
};

struct CheckResult {
    CheckStatus status = CheckStatus::Passed;
    std::string message;  // why it failed, was skipped, or the warning
};

// What a check may take beyond --timeout: SE_VALIDATE_MS_PER_INSTANCE for
// each instance it makes, and SE_VALIDATE_MS_PER_LOAD for each load of the
// library.
struct TimeBudget {
    int32_t instances = 0;     // instances made for each one --instances asks for
    int32_t loads = 0;         // loads whatever the options
    int32_t cycled_loads = 0;  // loads for each cycle --load-cycles asks for
};

struct CheckInfo {
    const char* name;         // "properties.index0"
    const char* description;  // one line
    const char* depends;      // the check that must pass first, or null
    TimeBudget budget;
    // The planted fault that must fail it: a test module of
    // tests/testmodule (its target name).
    const char* fault;
};

// The catalogue, in the order the checks run.
const std::vector<CheckInfo>& ValidationChecks();
bool IsValidationCheck(const std::string& name);
// A shell-style pattern (`*`, `?`, `[...]`) matches the whole name.
bool NameMatches(const std::string& pattern, const std::string& name);
// True when some check's name matches the pattern.
bool AnyCheckMatches(const std::string& pattern);
// The catalogue as JSON: [{name, description, depends}]; only the checks
// `listed` accepts, when it is given.
std::string CatalogueJson(const std::function<bool(const CheckInfo&)>& listed = {});

enum : int32_t {
    SE_VALIDATE_DEFAULT_SEED = 1,
    SE_VALIDATE_DEFAULT_INSTANCES = 64,
    SE_VALIDATE_DEFAULT_TIMEOUT_S = 10,
    // The tool's own limit on --instances: beyond it the request is refused
    // as a usage error instead of running the host out of memory.
    SE_VALIDATE_MAX_INSTANCES = 1000000,
    // Extra time a check that makes --instances instances gets per instance,
    // so a slow (sanitizer) build is not called hung.
    SE_VALIDATE_MS_PER_INSTANCE = 5,
    // env.load_cycles: measured loads and frees of the library by default
    // (--load-cycles asks for more, up to the maximum), after a warm-up, and
    // the extra time it gets per load (a load under wine costs some 1-2 ms of
    // the loader's own work alone, many times that on a busy machine).
    SE_VALIDATE_LOAD_CYCLES = 200,
    SE_VALIDATE_MAX_LOAD_CYCLES = 100000,
    SE_VALIDATE_LOAD_WARMUP = 10,
    SE_VALIDATE_MS_PER_LOAD = 40,
};

struct ValidateOptions {
    std::string library_path;  // the file, for a Windows child and for the format
    uint32_t seed = SE_VALIDATE_DEFAULT_SEED;
    int32_t instances = SE_VALIDATE_DEFAULT_INSTANCES;
    // Measured load/free cycles of env.load_cycles (1 to
    // SE_VALIDATE_MAX_LOAD_CYCLES).
    int32_t load_cycles = SE_VALIDATE_LOAD_CYCLES;
    std::vector<std::string> only;  // run just these (empty: all); glob patterns
    std::vector<std::string> skip;  // and not these; glob patterns
    int32_t timeout_s = SE_VALIDATE_DEFAULT_TIMEOUT_S;
    bool in_process = false;  // no isolation: a crash ends the run (for debugging)
    // Isolated: env.load_cycles in a second child alongside the one of the
    // other checks, where the process may use two processors or more (a
    // runner that validates several libraries at once may want one child
    // each). The reports are the same either way.
    bool alongside = true;
    // Send the reserved audio opcodes 7 and 10 also to a native module. A
    // native Debug build asserts there by design, so they are sent by default
    // only to a Windows .sem (a Release build answers them with 0).
    bool reserved = false;
    // The catalogue indices in the order to run them (ShuffledOrder); empty:
    // the catalogue's order.
    std::vector<int32_t> order;
    // Words the Windows child gets on its command line before `--from N`
    // (which library of several, the order), each quoted as needed.
    std::string child_args;
};

// True when the check runs as options.only and options.skip choose: it matches
// an --only pattern (or there is none) and no --skip pattern.
bool Selected(const std::string& name, const ValidateOptions& options);

struct CheckReport {
    std::string name;
    CheckResult result;
    int32_t ms = -1;  // how long the check ran in its child, -1 when unknown
};

// A random order of the catalogue (indices into ValidationChecks()) in which
// each check comes after the one it depends on, drawn from a generator
// seeded with `seed` and `run` (each run of --repeat has its own), so the
// two replay it.
std::vector<int32_t> ShuffledOrder(uint64_t seed, int run);

// The time bound of one check in ms: the timeout, plus its TimeBudget.
int64_t CheckTimeLimitMs(const std::string& name, const ValidateOptions& options);

// Runs the selected checks in this process, no isolation; on_report (may be
// empty) hears each report as soon as its check has ended. A check whose
// dependency did not pass is reported NotRun.
std::vector<CheckReport> Validate(const ModuleLibrary& library, const ValidateOptions& options,
                                  const std::function<void(const CheckReport&)>& on_report = {});

// How a validation of a library file ended as a whole.
struct ValidateRun {
    std::vector<CheckReport> reports;
    // Set when the library could not be used: a load error (a message
    // starting with the path), or how the child crashed or hung while loading.
    std::string error;
    CheckStatus error_status = CheckStatus::Failed;  // Failed, Crashed or Hung
};

// Loads options.library_path in a child process and runs the selected checks
// there, isolated as described above (in this process when in_process).
ValidateRun ValidateFile(const ValidateOptions& options,
                         const std::function<void(const CheckReport&)>& on_report = {});

// ValidateFile a step at a time, so that one caller can watch several
// validations (each with its own children) at once:
//
//   semhost::FileValidation v(options, on_report);
//   while (!v.Done()) if (!v.Poll()) semhost::PauseBeforeNextPoll();
//   semhost::ValidateRun& run = v.Run();
//
// Each Poll looks at the running children once (starting the next one when
// one has ended) and returns true when something moved. A validation
// destroyed before its end kills its children.
class FileValidation {
public:
    explicit FileValidation(const ValidateOptions& options,
                            std::function<void(const CheckReport&)> on_report = {});
    ~FileValidation();
    FileValidation(const FileValidation&) = delete;
    FileValidation& operator=(const FileValidation&) = delete;
    bool Poll();
    bool Done() const;
    ValidateRun& Run();

private:
    struct State;
    std::unique_ptr<State> m;
};

// One check in this process. `step` (may be null) hears each step's name
// before it runs, so a crash can be placed.
CheckResult RunCheck(const ModuleLibrary& library, const std::string& name,
                     const ValidateOptions& options, void (*step)(const char* text));

// The child side on Windows: loads the library and runs the selected checks
// from catalogue index `from` on, writing its steps and results into the
// shared-memory block `mapping`. Returns the process exit status.
int RunValidateChild(const ValidateOptions& options, const std::string& mapping, int from);

// "PASS name", "FAIL name: reason", "SKIP name: why", "WARN name: text",
// "CRASH name: how", "HANG name: how", "NOTRUN name: which check",
// "LIMIT name: which limit".
std::string ReportLine(const CheckReport& report);
// "N passed, M failed, C crashed, H hung, K skipped, R not run" (warnings
// count as passed), and ", L at the tool's limit" when there are such.
std::string SummaryLine(const std::vector<CheckReport>& reports);
std::string ReportJson(const std::vector<CheckReport>& reports, const ValidateOptions& options);
// Failed, crashed, hung or not run: anything but passed and skipped.
bool AnyFailed(const std::vector<CheckReport>& reports);
// The tool's exit status for the reports: 4 when a check hung, else 3 when
// one crashed, else 5 when one hit the tool's limit, else 1 when one failed
// or was not run, else 0.
int ExitStatus(const std::vector<CheckReport>& reports);

}  // namespace semhost
