// `semhost validate LIB [--seed N] [--instances N] [--list] [--only NAME]...
//  [--skip NAME]... [--json FILE|-] [--timeout S] [--in-process] [--reserved]`
//
// Prints one line per check as it ends (PASS name / FAIL name: reason /
// SKIP name: why / WARN name: text) and a last line "N passed, M failed,
// K skipped". On Windows each check runs in a copy of this program started
// with the hidden option --child MAPPING (see host/validate/src/ValidateRunner.cpp).
#include "validate_command.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "semhost/ModuleLibrary.h"
#include "semhost/Validate.h"

namespace {

enum : int {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUnusable = 2,
};

struct Options {
    std::string lib;
    semhost::ValidateOptions validate;
    bool list = false;
    std::string json;
    std::string child;  // shared-memory name: run one check for a parent
};

int Run(Options& o) {
    if (o.list) {
        for (const auto& info : semhost::ValidationChecks())
            std::cout << info.name << "  " << info.description << '\n';
        return kExitOk;
    }
    if (o.lib.empty()) {
        std::cerr << "semhost validate: LIB is required\n";
        return kExitUnusable;
    }
    for (const auto* names : {&o.validate.only, &o.validate.skip}) {
        for (const auto& name : *names) {
            if (!semhost::IsValidationCheck(name)) {
                std::cerr << "semhost validate: no check named \"" << name
                          << "\" (--list names them)\n";
                return kExitUnusable;
            }
        }
    }
    if (o.validate.instances < 1 || o.validate.timeout_s < 1) {
        std::cerr << "semhost validate: --instances and --timeout must be at least 1\n";
        return kExitUnusable;
    }
    std::string error;
    auto library = semhost::ModuleLibrary::Load(o.lib, &error);
    if (!library) {
        std::cerr << "semhost: " << error << '\n';
        return kExitUnusable;
    }
    o.validate.library_path = o.lib;
    if (!o.child.empty()) {
        if (o.validate.only.size() != 1) return kExitUnusable;
        return semhost::RunValidateChild(*library, o.validate.only[0], o.validate, o.child);
    }

    // With --json - the JSON document is the only thing on stdout.
    const bool json_to_stdout = o.json == "-";
    std::ostream& lines = json_to_stdout ? std::cerr : std::cout;
    auto reports = semhost::Validate(*library, o.validate, [&](const semhost::CheckReport& r) {
        lines << semhost::ReportLine(r) << std::endl;
    });
    lines << semhost::SummaryLine(reports) << std::endl;
    if (!o.json.empty()) {
        std::string text = semhost::ReportJson(reports, o.validate);
        if (json_to_stdout) {
            std::cout << text;
        } else {
            std::ofstream out(o.json, std::ios::binary);
            out << text;
            if (!out) {
                std::cerr << "semhost: " << o.json << ": cannot write the JSON report\n";
                return kExitUnusable;
            }
        }
    }
    return semhost::AnyFailed(reports) ? kExitFailed : kExitOk;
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
    cmd->add_flag("--list", o->list, "list the checks and exit");
    cmd->add_option("--only", o->validate.only, "run only this check (repeatable)");
    cmd->add_option("--skip", o->validate.skip, "do not run this check (repeatable)");
    cmd->add_option("--json", o->json, "also write the report as JSON to FILE (- for stdout)");
    cmd->add_option("--timeout", o->validate.timeout_s,
                    "seconds a check may take before it is killed (default 10)");
    cmd->add_flag("--in-process", o->validate.in_process,
                  "run every check in this process (a crash ends the run)");
    cmd->add_flag("--reserved", o->validate.reserved,
                  "send the reserved audio opcodes 7 and 10 to a native module too");
    cmd->add_option("--child", o->child, "internal: run one check for a parent process")->group("");
    cmd->callback([&action, o] { action = [o] { return Run(*o); }; });
}
