// `semhost run LIB SCENARIO ...`: a scenario script driven through the
// library in virtual time, isolated.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "output_paths.h"
#include "probe_command.h"
#include "semhost/scenario/Scenario.h"
#include "semhost/scenario/Trace.h"

namespace semhost::tool {
namespace {

// True when the script has an expectation to run (an `expect...` statement).
bool Expects(const semhost::Scenario& scenario) {
    for (const semhost::Statement& s : scenario.statements)
        if (std::string_view(s.kind->keyword).starts_with("expect")) return true;
    return false;
}

// The child's work: load, run the script, write the files and say how it went.
int RunScenarioBody(const RunOptions& o, const ParseResult& parsed) {
    std::string error;
    auto library = LoadOrSay(o.lib, &error);
    if (!library) return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
    const std::string& file = parsed.scenario.file;
    // The module's check reports, each with the statement it came in.
    std::vector<std::string> reports;
    int line = 0;
    auto take_reports = [&] {
        std::string text = semhost::ModuleReportText(semhost::TakeModuleOutput());
        if (!text.empty()) reports.push_back(file + ":" + std::to_string(line) + ": " + text);
    };
    semhost::TakeModuleOutput();  // loading is no statement's
    // The trace streams to the files as the run makes it; the run
    // keeps no log and no trace of its own.
    semhost::RunResult result;
    const bool written = semhost::RunScenarioToFiles(
        parsed.scenario, *library, o.csv, o.svg, &result, &error,
        [&](const semhost::Statement& s) {
            take_reports();
            line = s.line;
            semhost::IsolatedStep(file + ":" + std::to_string(s.line) + ": " + s.text);
        },
        [] { semhost::IsolatedProgress(); });
    take_reports();
    for (const auto& note : result.notes) std::cerr << "semhost: note: " << note << '\n';
    for (const auto& failure : result.failures) std::cout << failure << '\n';
    for (const auto& report : reports) std::cout << report << '\n';
    if (!written) {
        std::cerr << "semhost: " << error << '\n';
        return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
    }
    if (!o.wav.empty() &&
        !semhost::WriteOutputWav(o.wav, result.trace.audio, &error, result.trace.sample_rate)) {
        std::cerr << "semhost: " << error << '\n';
        return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
    }
    if (!result.error.empty()) {
        std::cerr << result.error << '\n';
        return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
    }
    if (result.failures.empty() && !o.allow_empty && !Expects(parsed.scenario)) {
        std::cerr << "semhost: " << file
                  << ": no expectation ran (the script has no `expect` statement); "
                     "--allow-empty takes the run as passed\n";
        return static_cast<int>(semhost::SE_EXIT_FAILED);
    }
    std::cout << result.failures.size() << " failed\n";
    return FlushedStdout(
        static_cast<int>(result.failures.empty() ? semhost::SE_EXIT_OK : semhost::SE_EXIT_FAILED));
}

}  // namespace

int RunScenarioCommand(const RunOptions& o) {
    // The script is read before any child starts: its errors need no module.
    semhost::ParseResult parsed = semhost::LoadScenarioFile(o.scenario);
    if (o.isolation.child.empty()) {
        for (const auto& error : parsed.errors) std::cerr << error << '\n';
    }
    if (parsed.over_limit) return static_cast<int>(semhost::SE_EXIT_TOOL_LIMIT);
    if (!parsed.errors.empty()) return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
    const std::string clash = OutputClash({{"the library", o.lib},
                                           {"the scenario", o.scenario},
                                           {"the host profile", o.host_profile}},
                                          {{"--csv", o.csv}, {"--svg", o.svg}, {"--wav", o.wav}});
    if (!clash.empty()) {
        if (o.isolation.child.empty()) std::cerr << "semhost: " << clash << '\n';
        return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
    }
    if (!o.host_profile.empty()) {
        // Applied in the parent and again in the child (which parses the
        // same command line); only the parent speaks.
        std::vector<std::string> notes;
        std::string error;
        semhost::HostProfile profile;
        if (!ReadHostProfile(o.host_profile, &profile, &error)) {
            if (o.isolation.child.empty()) std::cerr << "semhost: " << error << '\n';
            return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
        }
        semhost::ApplyHostProfile(profile, o.host_profile, parsed.scenario, &notes);
        if (o.isolation.child.empty())
            for (const auto& note : notes) std::cerr << "semhost: note: " << note << '\n';
    }
    if (o.isolation.child.empty()) NoteSanitizerMismatch(o.lib);
    return RunCommandIsolated(o.lib, o.isolation, [&] { return RunScenarioBody(o, parsed); });
}

}  // namespace semhost::tool
