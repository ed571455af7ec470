// `semhost validate LIB... [--seed N] [--instances N] [--load-cycles N] [--list [--json]]
//  [--only PATTERN]... [--skip PATTERN]... [--json FILE|-] [--junit FILE] [--timeout S]
//  [--in-process] [--reserved] [--strict] [-j N] [--repeat N] [--shuffle] [--quiet] [-v]
//  [--color WHEN]`
//
// Prints one line per check as it ends (PASS / FAIL / CRASH / HANG / SKIP /
// NOTRUN / WARN) and a summary line; over several libraries (LIB..., a
// folder, a pattern) a block each and a total (validate_batch.cpp). A
// library is loaded in a child, never here; on Windows that child is this
// program started with the hidden options --child MAPPING --from N (and,
// when it needs them, --library PATH and --order LIST; see
// host/validate/src/ValidateRunner.cpp). With --strict a warning is a
// failure: its line, the summary, the reports and the exit status say so.
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "output_paths.h"
#include "semhost/info/Info.h"
#include "validate_batch.h"
#include "validate_inputs.h"

namespace semhost::tool {
namespace {

using Options = ValidateCommandOptions;

int WriteJson(const Options& o, const std::string& text) {
    return WriteReport(o.json, text, "the JSON report");
}

// The catalogue, as --only and --skip choose from it.
int List(const Options& o) {
    if (!o.json.empty())
        return WriteJson(o, semhost::CatalogueJson([&](const semhost::CheckInfo& info) {
                             return semhost::Selected(info.name, o.validate);
                         }));
    for (const auto& info : semhost::ValidationChecks())
        if (semhost::Selected(info.name, o.validate))
            std::cout << info.name << "  " << info.description << '\n';
    return semhost::SE_EXIT_OK;
}

int Usage(const Options& o, const std::string& message) {
    std::cerr << "semhost validate: " << message << '\n';
    if (!o.json.empty()) WriteJson(o, semhost::ErrorJson(o.lib, "usage", message));
    return semhost::SE_EXIT_UNUSABLE;
}

// The numbers of the options in their ranges, or the usage error that says
// which is not; empty when all are.
std::string RangeError(const Options& o) {
    const auto beyond = [](const char* option, int64_t value, int64_t most, const char* unit) {
        return std::string(option) + " " + std::to_string(value) + " is out of range: 1 to " +
               std::to_string(most) + " " + unit;
    };
    if (o.validate.instances < 1 || o.validate.timeout_s < 1)
        return "--instances and --timeout must be at least 1";
    if (o.validate.instances > semhost::SE_VALIDATE_MAX_INSTANCES)
        return "--instances " + std::to_string(o.validate.instances) +
               " is beyond this tool's limit of " +
               std::to_string(semhost::SE_VALIDATE_MAX_INSTANCES) + " instances";
    if (o.validate.load_cycles < 1 || o.validate.load_cycles > semhost::SE_VALIDATE_MAX_LOAD_CYCLES)
        return beyond("--load-cycles", o.validate.load_cycles, semhost::SE_VALIDATE_MAX_LOAD_CYCLES,
                      "cycles");
    if (o.jobs < 1 || o.jobs > kMaxJobs) return beyond("-j", o.jobs, kMaxJobs, "libraries at once");
    if (o.repeat < 1 || o.repeat > kMaxRepeat)
        return beyond("--repeat", o.repeat, kMaxRepeat, "runs");
    return "";
}

// The Windows child of one library: which one, and in which order.
int RunChild(Options& o) {
    o.validate.library_path = !o.library.empty()     ? o.library
                              : o.inputs.size() == 1 ? o.inputs[0]
                                                     : std::string();
    o.validate.order = o.order;
    return semhost::RunValidateChild(o.validate, o.isolation.child, o.from);
}

}  // namespace

int RunValidateCommand(Options& o) {
    for (const auto* names : {&o.validate.only, &o.validate.skip}) {
        for (const auto& name : *names) {
            if (!semhost::AnyCheckMatches(name))
                return Usage(o, "no check named \"" + name + "\" (--list names them)");
        }
    }
    if (o.list) return List(o);
    for (const std::string& input : o.inputs) o.lib += (o.lib.empty() ? "" : " ") + input;
    if (o.inputs.empty()) return Usage(o, "LIB is required");
    o.validate.timeout_s = o.isolation.timeout_s;
    o.validate.in_process = o.isolation.in_process;
    if (o.validate.in_process) semhost::GuardThisProcess(o.lib);
    if (!o.isolation.child.empty()) return RunChild(o);
    std::string error;
    const std::vector<std::string> libraries = ExpandInputs(o.inputs, &error);
    if (libraries.empty()) return Usage(o, error);
    std::vector<NamedPath> inputs;
    for (const std::string& library : libraries) inputs.push_back({"the library", library});
    std::vector<NamedPath> outputs{{"--junit", o.junit}};
    if (o.json != "-") outputs.push_back({"--json", o.json});
    const std::string clash = OutputClash(inputs, outputs);
    if (!clash.empty()) {
        // Said without a JSON report: one of its paths may be the clash.
        std::cerr << "semhost validate: " << clash << '\n';
        return semhost::SE_EXIT_UNUSABLE;
    }
    const std::string range = RangeError(o);
    if (!range.empty()) return Usage(o, range);
    for (const std::string& library : libraries) NoteSanitizerMismatch(library);
    return RunValidateBatch(o, libraries);
}

}  // namespace semhost::tool
