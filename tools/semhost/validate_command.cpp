// `semhost validate LIB [--seed N] [--instances N] [--list [--json]] [--only PATTERN]...
//  [--skip PATTERN]... [--json FILE|-] [--timeout S] [--in-process] [--reserved]`
//
// Prints one line per check as it ends (PASS / FAIL / CRASH / HANG / SKIP /
// NOTRUN / WARN) and a summary line. The library is loaded in a child, never
// here; on Windows that child is this program started with the hidden
// options --child MAPPING --from N (see host/validate/src/ValidateRunner.cpp).
#include "validate_command.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "semhost/isolate/Isolation.h"
#include "semhost/validate/Validate.h"

namespace {

struct Options {
    std::string lib;
    semhost::ValidateOptions validate;
    bool list = false;
    std::string json;
    std::string child;  // shared-memory name: run checks for a parent
    int from = 0;       // with --child: the catalogue index to start at
};

// Writes the JSON document to the file or, for "-", to stdout.
int WriteJson(const Options& o, const std::string& text) {
    if (o.json == "-") {
        std::cout << text;
        return semhost::SE_EXIT_OK;
    }
    std::ofstream out(o.json, std::ios::binary);
    out << text;
    if (!out) {
        std::cerr << "semhost: " << o.json << ": cannot write the JSON report\n";
        return semhost::SE_EXIT_UNUSABLE;
    }
    return semhost::SE_EXIT_OK;
}

int Usage(const Options& o, const std::string& message) {
    std::cerr << "semhost validate: " << message << '\n';
    if (!o.json.empty()) WriteJson(o, semhost::ErrorJson(o.lib, "usage", message));
    return semhost::SE_EXIT_UNUSABLE;
}

int Run(Options& o) {
    if (o.list) {
        if (!o.json.empty()) return WriteJson(o, semhost::CatalogueJson());
        for (const auto& info : semhost::ValidationChecks())
            std::cout << info.name << "  " << info.description << '\n';
        return semhost::SE_EXIT_OK;
    }
    if (o.lib.empty()) return Usage(o, "LIB is required");
    for (const auto* names : {&o.validate.only, &o.validate.skip}) {
        for (const auto& name : *names) {
            if (!semhost::AnyCheckMatches(name))
                return Usage(o, "no check named \"" + name + "\" (--list names them)");
        }
    }
    if (o.validate.instances < 1 || o.validate.timeout_s < 1)
        return Usage(o, "--instances and --timeout must be at least 1");
    if (o.validate.instances > semhost::SE_VALIDATE_MAX_INSTANCES)
        return Usage(o, "--instances " + std::to_string(o.validate.instances) +
                            " is beyond this tool's limit of " +
                            std::to_string(semhost::SE_VALIDATE_MAX_INSTANCES) + " instances");
    o.validate.library_path = o.lib;
    if (!o.child.empty()) return semhost::RunValidateChild(o.validate, o.child, o.from);

    // With --json - the JSON document is the only thing on stdout.
    std::ostream& lines = o.json == "-" ? std::cerr : std::cout;
    semhost::ValidateRun run = semhost::ValidateFile(
        o.validate,
        [&](const semhost::CheckReport& r) { lines << semhost::ReportLine(r) << std::endl; });
    if (!run.error.empty()) {
        int status = semhost::SE_EXIT_UNUSABLE;
        const char* word = "unusable";
        if (run.error_status == semhost::CheckStatus::Crashed) {
            status = semhost::SE_EXIT_CRASHED;
            word = "crashed";
        } else if (run.error_status == semhost::CheckStatus::Hung) {
            status = semhost::SE_EXIT_HUNG;
            word = "hung";
        }
        std::cerr << "semhost: " << run.error << '\n';
        if (!o.json.empty()) WriteJson(o, semhost::ErrorJson(o.lib, word, run.error));
        return status;
    }
    lines << semhost::SummaryLine(run.reports) << std::endl;
    if (!o.json.empty()) {
        int written = WriteJson(o, semhost::ReportJson(run.reports, o.validate));
        if (written != semhost::SE_EXIT_OK) return written;
    }
    return semhost::ExitStatus(run.reports);
}

}  // namespace

void AddValidateCommand(CLI::App& app, std::function<int()>& action) {
    auto* cmd = app.add_subcommand("validate", "Run the host-contract checks against LIB");
    // A Unix path given to the Windows build under wine starts with '/'.
    cmd->allow_windows_style_options(false);
    auto o = std::make_shared<Options>();
    cmd->add_option("LIB", o->lib, "module library (.so natively, .sem on Windows)");
    cmd->add_option("--seed", o->validate.seed, "seed of the randomised check (default 1)");
    cmd->add_option("--instances", o->validate.instances,
                    "instances alive at once in instances.many (default 64)");
    cmd->add_flag("--list", o->list, "list the checks and exit (with --json: as JSON)");
    cmd->add_option("--only", o->validate.only,
                    "run only the checks matching this pattern (* ? [..]; repeatable)");
    cmd->add_option("--skip", o->validate.skip,
                    "do not run the checks matching this pattern (repeatable)");
    cmd->add_option("--json", o->json, "also write the report as JSON to FILE (- for stdout)");
    cmd->add_option("--timeout", o->validate.timeout_s,
                    "seconds a check may take before it is killed (default 10; more for "
                    "the instances checks, by --instances)");
    cmd->add_flag("--in-process", o->validate.in_process,
                  "run every check in this process (a crash ends the run)");
    cmd->add_flag("--reserved", o->validate.reserved,
                  "send the reserved audio opcodes 7 and 10 to a native module too");
    cmd->add_option("--child", o->child, "internal: run checks for a parent process")->group("");
    cmd->add_option("--from", o->from, "internal: the first check a child runs")->group("");
    cmd->callback([&action, o] { action = [o] { return Run(*o); }; });
}
