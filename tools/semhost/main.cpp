// semhost: load a module library, show what it declares, and drive it through
// scenario scripts in virtual time.
//
//   semhost info LIB [--json]
//   semhost run LIB SCENARIO [--csv FILE] [--svg FILE] [--wav FILE]
//   semhost validate LIB [--only CHECK] [--skip CHECK] [--json FILE] ...   (or --list)
//
// Exit status: 0 all good, 1 a check or expectation failed, 2 bad usage,
// unreadable input or a library that cannot be loaded. The work is done in
// host/; each subcommand here only parses its options and prints.
//
// A further subcommand is one Add...Command function below plus a line in
// main(): it gets the CLI11 app, registers its options, and sets `action` to
// the function that runs it and returns the exit status.
#include <cstdio>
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

#include "semhost/Info.h"
#include "semhost/ModuleLibrary.h"
#include "semhost/Scenario.h"
#include "semhost/Trace.h"
#include "semhost/Wav.h"
#include "validate_command.h"

namespace {

enum : int {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUnusable = 2,
};

using Action = std::function<int()>;

std::unique_ptr<semhost::ModuleLibrary> LoadOrSay(const std::string& path) {
    std::string error;
    auto library = semhost::ModuleLibrary::Load(path, &error);
    if (!library) std::cerr << "semhost: " << error << '\n';
    return library;
}

void AddInfoCommand(CLI::App& app, Action& action) {
    auto* info = app.add_subcommand("info", "Show the module properties and the pin table of LIB");
    auto lib = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    info->add_option("LIB", *lib, "module library (.so natively, .sem on Windows)")->required();
    info->add_flag("--json", *json, "print JSON instead of text");
    info->callback([&action, lib, json] {
        action = [lib, json] {
            auto library = LoadOrSay(*lib);
            if (!library) return static_cast<int>(kExitUnusable);
            semhost::ModuleDescription description;
            std::string error;
            if (!semhost::DescribeModule(*library, &description, &error)) {
                std::cerr << "semhost: " << error << '\n';
                return static_cast<int>(kExitUnusable);
            }
            std::cout << (*json ? semhost::InfoJson(description) : semhost::InfoText(description));
            return static_cast<int>(description.flags.empty() ? kExitOk : kExitFailed);
        };
    });
}

void AddRunCommand(CLI::App& app, Action& action) {
    auto* run = app.add_subcommand("run", "Drive LIB through a scenario script in virtual time");
    struct Options {
        std::string lib, scenario, csv, svg, wav;
    };
    auto o = std::make_shared<Options>();
    run->add_option("LIB", o->lib, "module library (.so natively, .sem on Windows)")->required();
    run->add_option("SCENARIO", o->scenario, "scenario script (docs/scenarios.md)")->required();
    run->add_option("--csv", o->csv, "write the pin trace as CSV to FILE");
    run->add_option("--svg", o->svg, "write a plot of the pins over time as SVG to FILE");
    run->add_option("--wav", o->wav,
                    "write the audio outputs as a 32-bit float WAV to FILE, one channel each");
    run->callback([&action, o] {
        action = [o] {
            semhost::ParseResult parsed = semhost::LoadScenarioFile(o->scenario);
            for (const auto& error : parsed.errors) std::cerr << error << '\n';
            if (!parsed.errors.empty()) return static_cast<int>(kExitUnusable);
            auto library = LoadOrSay(o->lib);
            if (!library) return static_cast<int>(kExitUnusable);

            // The trace streams to the files; the run keeps no log or trace.
            semhost::RunResult result;
            std::string error;
            bool written = semhost::RunScenarioToFiles(parsed.scenario, *library, o->csv, o->svg,
                                                       &result, &error);
            for (const auto& note : result.notes) std::cerr << "semhost: note: " << note << '\n';
            for (const auto& failure : result.failures) std::cout << failure << '\n';
            if (!written) {
                std::cerr << "semhost: " << error << '\n';
                return static_cast<int>(kExitUnusable);
            }
            if (!o->wav.empty()) {
                std::vector<std::vector<float>> channels;
                for (const auto& track : result.trace.audio)
                    if (track.pin.direction == DR_OUT) channels.push_back(track.samples);
                if (channels.empty()) {
                    std::cerr << "semhost: " << o->wav
                              << ": not written: no audio output was processed (an fsample "
                                 "output on the audio side, within `pin-count`)\n";
                    return static_cast<int>(kExitUnusable);
                }
                if (!semhost::WriteWavFile(o->wav, channels, semhost::SE_SCENARIO_SAMPLE_RATE,
                                           &error)) {
                    std::cerr << "semhost: " << error << '\n';
                    return static_cast<int>(kExitUnusable);
                }
            }
            if (!result.error.empty()) {
                std::cerr << result.error << '\n';
                return static_cast<int>(kExitUnusable);
            }
            if (!result.failures.empty()) {
                std::cout << result.failures.size() << " failed\n";
                return static_cast<int>(kExitFailed);
            }
            return static_cast<int>(kExitOk);
        };
    });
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
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUnusable;
    }
    return action ? action() : static_cast<int>(kExitUnusable);
}
