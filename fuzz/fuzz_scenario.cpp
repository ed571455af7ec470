// libFuzzer target: the scenario parser, and a run of what it accepts.
//
// Every parse error must read "FILE:LINE: message" with a line inside the
// text; an accepted script that keeps to a bounded amount of virtual time and
// samples is then run against the linked module its `module` line names (the
// GUI modules of setest/LinkedModules.h, and the audio modules rv_Gain and
// se_testmodule_audio, whose audio pins `fill`, `process` and `expect
// sample` reach), and every failure the run reports must be such a line too.
// The script is taken to lie in the folder of WAV seeds (SE_FUZZ_WAV_DIR),
// so `fill PIN wav NAME` reads them; a fill from any other folder is not run.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "AudioModule.h"
#include "Gain.h"
#include "se_sdk2/se_checks.h"
#include "semhost/scenario/Scenario.h"
#include "setest/Linked.h"
#include "setest/LinkedModules.h"

namespace {

constexpr char kGain[] = "rv_Gain";
constexpr char kTestAudio[] = "se_testmodule_audio";

// The script's name: beside the WAV seeds.
const std::string kScript = std::string(SE_FUZZ_WAV_DIR) + "/fuzz.scn";

void Ignore(const char*, const char*) {}

// "SCRIPT:LINE: ..." with 1 <= LINE <= lines.
bool NamesALine(const std::string& message, int lines) {
    const std::string prefix = kScript + ":";
    if (message.compare(0, prefix.size(), prefix) != 0) return false;
    size_t pos = prefix.size();
    long line = 0;
    size_t digits = 0;
    while (pos < message.size() && message[pos] >= '0' && message[pos] <= '9' && digits < 9) {
        line = line * 10 + (message[pos++] - '0');
        ++digits;
    }
    return digits > 0 && pos < message.size() && message[pos] == ':' && line >= 1 && line <= lines;
}

void Fail(const std::string& what, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), message.c_str());
    std::abort();
}

// Keeps a run to what takes milliseconds: a script may say `advance 2000000000`,
// or `process` a million blocks of 8192 samples.
bool Bounded(const semhost::Scenario& scenario) {
    int64_t calls = 0;
    int64_t instances = 0;
    int64_t block = 64;
    int64_t samples = 0;
    for (const auto& s : scenario.statements) {
        if (s.Is("block-size")) block = s.number;
        if (s.Is("process")) samples += (s.number < 0 ? 1 << 30 : s.number) * block;
        if (s.Is("fill") && s.fill == semhost::AudioFill::Wav &&
            s.name.find_first_of("/\\") != std::string::npos)
            return false;
        if (s.Is("advance")) calls += s.number < 0 ? 1 << 30 : s.number;
        if (s.Is("idle") || s.Is("process")) calls += (s.number < 0 ? 1 << 30 : s.number) * 10;
        if (s.Is("idle-interval") && s.number < 5) calls += 1 << 30;
        if (s.Is("new") || s.Is("start")) ++instances;
    }
    return calls <= 20000 && instances <= 16 && samples <= 200000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = (SESetCheckReporter(&Ignore), true);
    (void)installed;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Lines end at LF, CRLF or CR, as the parser reads them.
    int lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++lines;
    }
    const semhost::ParseResult parsed = semhost::ParseScenario(text, kScript);
    for (const auto& error : parsed.errors) {
        if (!NamesALine(error, lines)) Fail("parse error without FILE:LINE", error);
    }
    if (!parsed.errors.empty() || !Bounded(parsed.scenario)) return 0;
    static const auto libraries = [] {
        std::map<std::string, std::unique_ptr<semhost::ModuleLibrary>> linked;
        for (const setest::LinkedModuleRow& row : setest::LinkedModules())
            linked[row.name] = row.make();
        linked[kGain] = setest::Linked<kGain, gain::Module, gain::GuiModule>();
        linked[kTestAudio] =
            setest::Linked<kTestAudio, testmodule_audio::Module, testmodule_audio::GuiModule>();
        return linked;
    }();
    const auto library = libraries.find(parsed.scenario.module);
    if (library == libraries.end()) return 0;
    const semhost::RunResult run = semhost::RunScenario(parsed.scenario, *library->second);
    if (!run.error.empty() && !NamesALine(run.error, lines))
        Fail("run error without FILE:LINE", run.error);
    for (const auto& failure : run.failures) {
        if (!NamesALine(failure, lines)) Fail("run failure without FILE:LINE", failure);
    }
    return 0;
}
