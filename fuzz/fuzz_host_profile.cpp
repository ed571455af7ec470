// libFuzzer target: a host profile as `semhost run --host-profile FILE`
// takes it: the report read for its profile (ReadHostProfile), the profile
// applied to a script (ApplyHostProfile) and the script run against the
// audio test module linked into this program.
//
// A profile is read with values of 0 or more, or refused with "FILE: why".
// One that is read sets the stand-in host up, never the script's outcome:
// the script (a gain of 0.5 on a constant input, whatever the block size and
// the idle interval) passes under every profile, and each setting applied
// comes with its note.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioModule.h"
#include "InputFile.h"
#include "probe_command.h"
#include "semhost/scenario/Scenario.h"
#include "setest/Linked.h"

namespace {

constexpr char kModule[] = "se_testmodule_audio";

// Processes two blocks of whatever size the profile gives, and idles.
constexpr char kScript[] = R"(module se_testmodule_audio
pin-count 2
start a
fill "In" constant 0.25
process 2
expect sample "Out"[0] == 0.125
expect sample "In"[1] == 0.25
advance 50
close
)";

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_host_profile: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sefuzz::InputFile file("fuzz_host_profile", ".json");
    static const auto library =
        setest::Linked<kModule, testmodule_audio::Module, testmodule_audio::GuiModule>();
    static const semhost::ParseResult script = semhost::ParseScenario(kScript, "profile.scn");
    if (!script.errors.empty()) Fail("the script does not parse: " + script.errors[0]);

    const std::string& path = file.Write(data, size);
    semhost::HostProfile profile;
    std::string error;
    if (!ReadHostProfile(path, &profile, &error)) {
        if (error.rfind(path + ": ", 0) != 0 || error.size() <= path.size() + 2)
            Fail("refused without the file's name: \"" + error + "\"");
        return 0;
    }
    if (profile.idle_ms < 0 || profile.block_size < 0)
        Fail("idle " + std::to_string(profile.idle_ms) + " ms, block size " +
             std::to_string(profile.block_size));

    semhost::Scenario scenario = script.scenario;
    std::vector<std::string> notes;
    semhost::ApplyHostProfile(profile, path, scenario, &notes);
    if (scenario.statements.empty() || !scenario.statements[0].Is("module"))
        Fail("the module line is no longer first");
    size_t applied = 0;
    for (const auto& s : scenario.statements) {
        if (s.text.find("(host profile " + path + ")") != std::string::npos) ++applied;
    }
    if (applied > 2 || notes.size() < applied) Fail("settings applied without their notes");
    const semhost::RunResult run = semhost::RunScenario(scenario, *library);
    if (!run.error.empty()) Fail("the run stopped: " + run.error);
    for (const auto& failure : run.failures) Fail("the run failed: " + failure);
    return 0;
}
