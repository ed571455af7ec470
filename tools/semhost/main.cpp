// semhost: load a module library, show what it declares, and drive it through
// scenario scripts in virtual time.
//
//   semhost info LIB [--json] [--timeout S] [--in-process]
//   semhost run LIB SCENARIO [--csv FILE] [--svg FILE] [--wav FILE] [--host-profile FILE.json]
//                            [--timeout S] [--in-process]
//   semhost validate LIB [--only CHECK] [--skip CHECK] [--json FILE] ...   (or --list)
//   semhost probe-report FILE.json
//   semhost help [COMMAND]      semhost --version
//
// Every command that calls into a module runs it in a child process, loading
// included (semhost/isolate/Isolation.h), so a crash or hang of the module ends with
// its own exit status (the table is in semhost/isolate/Isolation.h and
// docs/semhost.md). The work is done in host/; each subcommand here only
// parses its options and prints.
//
// A further subcommand is one Add...Command function below plus a line in
// main(): it gets the CLI11 app, registers its options, and sets `action` to
// the function that runs it and returns the exit status.
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "probe_command.h"
#include "semhost/core/ModuleLibrary.h"
#include "semhost/info/Info.h"
#include "semhost/isolate/Isolation.h"
#include "semhost/scenario/Scenario.h"
#include "semhost/scenario/Trace.h"
#include "semhost/scenario/Wav.h"
#include "semhost/validate/Validate.h"
#include "validate_command.h"

#if defined(__SANITIZE_ADDRESS__)
// The framework's nothrow allocation answers an impossible size with null, as
// a module expects; without this the sanitizer would end the tool there.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace {

using Action = std::function<int()>;

enum : int32_t {
    kInfoTimeoutS = 10,
    // A scenario may advance hours of virtual time; the scenario tests give a
    // run 120 s, so a run that hangs is reported before that.
    kRunTimeoutS = 60,
};

// How a command that calls into a module runs: isolated (the default), in
// this process, or as the Windows child of an isolated run.
struct Isolation {
    int32_t timeout_s = kInfoTimeoutS;
    bool in_process = false;
    std::string child;  // shared-memory name: run as the child of a parent
};

void AddIsolationOptions(CLI::App* cmd, Isolation& isolation, const char* timeout_help) {
    cmd->add_option("--timeout", isolation.timeout_s, timeout_help)->check(CLI::Range(1, 86400));
    cmd->add_flag("--in-process", isolation.in_process,
                  "call the module in this process (for a debugger; a crash ends the tool)");
    cmd->add_option("--child", isolation.child, "internal: run for a parent process")->group("");
}

int Isolated(
    const std::string& label, const Isolation& isolation, const std::function<int()>& body,
    const std::function<void(const std::string& status, const std::string& how)>& on_crash = {}) {
    if (!isolation.child.empty()) return semhost::RunAsChild(isolation.child, body);
    if (isolation.in_process) return semhost::RunGuarded(body);
    int status = semhost::RunIsolated(label, isolation.timeout_s, body);
    if (on_crash && status == semhost::SE_EXIT_CRASHED) on_crash("crashed", "the module crashed");
    if (on_crash && status == semhost::SE_EXIT_HUNG) on_crash("hung", "the module hung");
    return status;
}

std::unique_ptr<semhost::ModuleLibrary> LoadOrSay(const std::string& path, std::string* error) {
    semhost::IsolatedStep("load " + path);
    auto library = semhost::ModuleLibrary::Load(path, error);
    if (!library) std::cerr << "semhost: " << *error << '\n';
    return library;
}

void AddInfoCommand(CLI::App& app, Action& action) {
    auto* info = app.add_subcommand("info", "Show the module properties and the pin table of LIB");
    struct Options {
        std::string lib;
        bool json = false;
        Isolation isolation;
    };
    auto o = std::make_shared<Options>();
    info->add_option("LIB", o->lib, "module library (.so natively, .sem on Windows)")->required();
    info->add_flag("--json", o->json, "print JSON instead of text");
    AddIsolationOptions(info, o->isolation, "seconds the module may take (default 10)");
    info->callback([&action, o] {
        action = [o] {
            auto body = [o] {
                std::string error;
                auto library = LoadOrSay(o->lib, &error);
                if (library) {
                    semhost::IsolatedStep("describe " + o->lib +
                                          " (getModuleProperties, makeModule, OP_DESCRIBE_PIN)");
                    semhost::ModuleDescription description;
                    if (semhost::DescribeModule(*library, &description, &error)) {
                        std::cout << (o->json ? semhost::InfoJson(description)
                                              : semhost::InfoText(description));
                        return static_cast<int>(description.flags.empty()
                                                    ? semhost::SE_EXIT_OK
                                                    : semhost::SE_EXIT_FAILED);
                    }
                    std::cerr << "semhost: " << error << '\n';
                }
                if (o->json) std::cout << semhost::ErrorJson(o->lib, "unusable", error);
                return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
            };
            return Isolated(
                o->lib, o->isolation, body, [o](const std::string& status, const std::string& how) {
                    if (o->json)
                        std::cout << semhost::ErrorJson(o->lib, status, o->lib + ": " + how);
                });
        };
    });
}

void AddRunCommand(CLI::App& app, Action& action) {
    auto* run = app.add_subcommand("run", "Drive LIB through a scenario script in virtual time");
    struct Options {
        std::string lib, scenario, csv, svg, wav, host_profile;
        Isolation isolation;
    };
    auto o = std::make_shared<Options>();
    o->isolation.timeout_s = kRunTimeoutS;
    run->add_option("LIB", o->lib, "module library (.so natively, .sem on Windows)")->required();
    run->add_option("SCENARIO", o->scenario, "scenario script (docs/scenarios.md)")->required();
    run->add_option("--csv", o->csv, "write the pin trace as CSV to FILE");
    run->add_option("--svg", o->svg, "write a plot of the pins over time as SVG to FILE");
    run->add_option("--wav", o->wav,
                    "write the audio outputs as a 32-bit float WAV to FILE, one channel each");
    run->add_option("--host-profile", o->host_profile,
                    "set the stand-in host up like the one a se_probe report measured");
    AddIsolationOptions(run, o->isolation, "seconds the whole run may take (default 60)");
    run->callback([&action, o] {
        action = [o] {
            // The script is read before any child starts: its errors need no module.
            semhost::ParseResult parsed = semhost::LoadScenarioFile(o->scenario);
            if (o->isolation.child.empty()) {
                for (const auto& error : parsed.errors) std::cerr << error << '\n';
            }
            if (!parsed.errors.empty()) return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
            if (!o->host_profile.empty()) {
                // Applied in the parent and again in the child (which parses the
                // same command line); only the parent speaks.
                std::vector<std::string> notes;
                std::string error;
                semhost::HostProfile profile;
                if (!ReadHostProfile(o->host_profile, &profile, &error)) {
                    if (o->isolation.child.empty()) std::cerr << "semhost: " << error << '\n';
                    return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
                }
                semhost::ApplyHostProfile(profile, o->host_profile, parsed.scenario, &notes);
                if (o->isolation.child.empty())
                    for (const auto& note : notes) std::cerr << "semhost: note: " << note << '\n';
            }
            auto body = [o, &parsed] {
                std::string error;
                auto library = LoadOrSay(o->lib, &error);
                if (!library) return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
                const std::string& file = parsed.scenario.file;
                // The module's check reports, each with the statement it came in.
                std::vector<std::string> reports;
                int line = 0;
                auto take_reports = [&] {
                    std::string text = semhost::ModuleReportText(semhost::TakeModuleOutput());
                    if (!text.empty())
                        reports.push_back(file + ":" + std::to_string(line) + ": " + text);
                };
                semhost::TakeModuleOutput();  // loading is no statement's
                // The trace streams to the files as the run makes it; the run
                // keeps no log and no trace of its own.
                semhost::RunResult result;
                const bool written = semhost::RunScenarioToFiles(
                    parsed.scenario, *library, o->csv, o->svg, &result, &error,
                    [&](const semhost::Statement& s) {
                        take_reports();
                        line = s.line;
                        semhost::IsolatedStep(file + ":" + std::to_string(s.line) + ": " + s.text);
                    },
                    [] { semhost::IsolatedProgress(); });
                take_reports();
                for (const auto& note : result.notes)
                    std::cerr << "semhost: note: " << note << '\n';
                for (const auto& failure : result.failures) std::cout << failure << '\n';
                for (const auto& report : reports) std::cout << report << '\n';
                if (!written) {
                    std::cerr << "semhost: " << error << '\n';
                    return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
                }
                if (!o->wav.empty() &&
                    !semhost::WriteOutputWav(o->wav, result.trace.audio, &error)) {
                    std::cerr << "semhost: " << error << '\n';
                    return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
                }
                if (!result.error.empty()) {
                    std::cerr << result.error << '\n';
                    return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
                }
                std::cout << result.failures.size() << " failed\n";
                return static_cast<int>(result.failures.empty() ? semhost::SE_EXIT_OK
                                                                : semhost::SE_EXIT_FAILED);
            };
            return Isolated(o->lib, o->isolation, body);
        };
    });
}

const char* const kCommands[] = {"info", "run", "validate", "probe-report", "help"};

bool IsCommand(const std::string& word) {
    for (const char* command : kCommands)
        if (word == command) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes as natively: UTF-8 text (the console told so), and lines
    // that end in "\n" alone rather than the text mode's "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
#endif
    CLI::App app{"semhost: the stand-in host for module libraries"};
    app.require_subcommand(1);
    // Under wine, CLI11 would read an absolute Unix path ("/work/...") as a
    // Windows-style "/option"; subcommands inherit this setting.
    app.allow_windows_style_options(false);
    Action action;
    AddInfoCommand(app, action);
    AddRunCommand(app, action);
    AddValidateCommand(app, action);
    AddProbeReportCommand(app, action);
    auto* help = app.add_subcommand("help", "Show the help of semhost or of COMMAND");
    std::string help_topic;
    help->add_option("COMMAND", help_topic, "info, run, validate or probe-report");

    // What CLI11 would call "a subcommand is required" gets a plainer answer.
    if (argc >= 2) {
        std::string first = argv[1];
        if (first == "--version") {
            std::cout << "semhost " << SE_VERSION << '\n';
            return semhost::SE_EXIT_OK;
        }
        if (!first.empty() && first[0] != '-' && !IsCommand(first)) {
            std::cerr << "semhost: unknown command \"" << first
                      << "\" (the commands: info, run, validate, probe-report, help)\n";
            return semhost::SE_EXIT_UNUSABLE;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return semhost::SE_EXIT_UNUSABLE;
    }
    if (help->parsed()) {
        if (help_topic.empty()) {
            std::cout << app.help();
            return semhost::SE_EXIT_OK;
        }
        if (!IsCommand(help_topic)) {
            std::cerr << "semhost: unknown command \"" << help_topic
                      << "\" (the commands: info, run, validate, probe-report, help)\n";
            return semhost::SE_EXIT_UNUSABLE;
        }
        std::cout << app.get_subcommand(help_topic)->help();
        return semhost::SE_EXIT_OK;
    }
    return action ? action() : static_cast<int>(semhost::SE_EXIT_UNUSABLE);
}
