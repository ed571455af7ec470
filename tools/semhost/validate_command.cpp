// `semhost validate LIB [--seed N] [--instances N] [--load-cycles N] [--list [--json]]
//  [--only PATTERN]... [--skip PATTERN]... [--json FILE|-] [--timeout S] [--in-process]
//  [--reserved] [--strict]`
//
// Prints one line per check as it ends (PASS / FAIL / CRASH / HANG / SKIP /
// NOTRUN / WARN) and a summary line. The library is loaded in a child, never
// here; on Windows that child is this program started with the hidden
// options --child MAPPING --from N (see host/validate/src/ValidateRunner.cpp).
// With --strict a warning is a failure: its line, the summary, the JSON and
// the exit status say so.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "output_paths.h"
#include "semhost/info/Info.h"

namespace semhost::tool {
namespace {

using Options = ValidateCommandOptions;

// Writes the JSON document to the file or, for "-", to stdout.
int WriteJson(const Options& o, const std::string& text) {
    // Each write and the close are checked: a full disk loses no report
    // unsaid.
    if (o.json == "-") {
        std::cout << text << std::flush;
        if (std::cout) return semhost::SE_EXIT_OK;
        std::cerr << "semhost: stdout: cannot write the JSON report\n";
        return semhost::SE_EXIT_UNUSABLE;
    }
    errno = 0;
    std::ofstream out(o.json, std::ios::binary);
    if (out) out << text;
    if (out) out.close();
    if (!out) {
        std::cerr << "semhost: " << o.json << ": cannot write the JSON report"
                  << (errno ? std::string(": ") + std::strerror(errno) : std::string()) << '\n';
        return semhost::SE_EXIT_UNUSABLE;
    }
    return semhost::SE_EXIT_OK;
}

bool Chosen(const Options& o, const std::string& name) {
    auto listed = [&](const std::vector<std::string>& patterns) {
        for (const auto& pattern : patterns)
            if (semhost::NameMatches(pattern, name)) return true;
        return false;
    };
    return (o.validate.only.empty() || listed(o.validate.only)) && !listed(o.validate.skip);
}

// The catalogue, as --only and --skip choose from it.
int List(const Options& o) {
    if (!o.json.empty())
        return WriteJson(o, semhost::CatalogueJson([&](const semhost::CheckInfo& info) {
                             return Chosen(o, info.name);
                         }));
    for (const auto& info : semhost::ValidationChecks())
        if (Chosen(o, info.name)) std::cout << info.name << "  " << info.description << '\n';
    return semhost::SE_EXIT_OK;
}

// With no check run (each one skipped, not run, or not chosen) nothing was
// validated: a failure unless --allow-empty asks for that.
int NothingRan(const Options& o, const std::vector<semhost::CheckReport>& reports) {
    for (const auto& report : reports) {
        const semhost::CheckStatus status = report.result.status;
        if (status != semhost::CheckStatus::Skipped && status != semhost::CheckStatus::NotRun)
            return semhost::SE_EXIT_OK;
    }
    if (o.allow_empty) return semhost::SE_EXIT_OK;
    std::cerr << "semhost: " << o.lib
              << ": nothing validated: no check ran (--allow-empty takes that as passed)\n";
    return semhost::SE_EXIT_FAILED;
}

// The report as --strict has it: a warning is a failure, with the same text.
semhost::CheckReport Judged(const Options& o, semhost::CheckReport report) {
    if (o.strict && report.result.status == semhost::CheckStatus::Warning)
        report.result.status = semhost::CheckStatus::Failed;
    return report;
}

int Usage(const Options& o, const std::string& message) {
    std::cerr << "semhost validate: " << message << '\n';
    if (!o.json.empty()) WriteJson(o, semhost::ErrorJson(o.lib, "usage", message));
    return semhost::SE_EXIT_UNUSABLE;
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
    if (o.lib.empty()) return Usage(o, "LIB is required");
    if (o.json != "-") {
        const std::string clash = OutputClash({{"the library", o.lib}}, {{"--json", o.json}});
        if (!clash.empty()) {
            // Said without a JSON report: its one path is the clash.
            std::cerr << "semhost validate: " << clash << '\n';
            return semhost::SE_EXIT_UNUSABLE;
        }
    }
    o.validate.timeout_s = o.isolation.timeout_s;
    o.validate.in_process = o.isolation.in_process;
    if (o.validate.in_process) semhost::GuardThisProcess(o.lib);
    if (o.validate.instances < 1 || o.validate.timeout_s < 1)
        return Usage(o, "--instances and --timeout must be at least 1");
    if (o.validate.instances > semhost::SE_VALIDATE_MAX_INSTANCES)
        return Usage(o, "--instances " + std::to_string(o.validate.instances) +
                            " is beyond this tool's limit of " +
                            std::to_string(semhost::SE_VALIDATE_MAX_INSTANCES) + " instances");
    if (o.validate.load_cycles < 1 || o.validate.load_cycles > semhost::SE_VALIDATE_MAX_LOAD_CYCLES)
        return Usage(o, "--load-cycles " + std::to_string(o.validate.load_cycles) +
                            " is out of range: 1 to " +
                            std::to_string(semhost::SE_VALIDATE_MAX_LOAD_CYCLES) + " cycles");
    o.validate.library_path = o.lib;
    if (!o.isolation.child.empty())
        return semhost::RunValidateChild(o.validate, o.isolation.child, o.from);
    NoteSanitizerMismatch(o.lib);

    // With --json - the JSON document is the only thing on stdout.
    std::ostream& lines = o.json == "-" ? std::cerr : std::cout;
    semhost::ValidateRun run =
        semhost::ValidateFile(o.validate, [&](const semhost::CheckReport& r) {
            lines << semhost::ReportLine(Judged(o, r)) << std::endl;
        });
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
    for (semhost::CheckReport& report : run.reports) report = Judged(o, report);
    lines << semhost::SummaryLine(run.reports) << std::endl;
    if (!o.json.empty()) {
        int written = WriteJson(o, semhost::ReportJson(run.reports, o.validate));
        if (written != semhost::SE_EXIT_OK) return written;
    }
    const int status = semhost::ExitStatus(run.reports);
    return FlushedStdout(status == semhost::SE_EXIT_OK ? NothingRan(o, run.reports) : status);
}

}  // namespace semhost::tool
