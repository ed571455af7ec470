// A unit test of rv_Gain on the stand-in host that semhost runs, through the
// framework's test kit (semhost/kit/Kit.h): the module's classes linked into
// the test and, given its path, the built library loaded, each must turn a
// gain set from outside into output at the very sample the host delivers it,
// and a failed check of the framework must reach the kit.
// A plain program (exit status 0 when every check held), so any runner runs
// it; ctest does (rv_Gain.kit in CMakeLists.txt).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Gain.h"
#include "semhost/kit/Kit.h"

namespace {

using semhost::kit::Instance;
using semhost::kit::Module;
using semhost::kit::Signal;

int g_failed = 0;

void Check(bool held, const std::string& label, const char* what) {
    if (held) return;
    std::printf("%s: FAILED: %s\n", label.c_str(), what);
    ++g_failed;
}

// Gain 2 from outside now, and 0 at sample 16; 32 samples of 0.25 in.
void TestGain(const Module& module, const std::string& label) {
    const int failed_before = g_failed;
    std::string error;
    auto gain = Instance::Create(module, &error);  // made, opened, initialised
    if (!gain) return Check(false, label, error.c_str());
    const int32_t pin_gain = gain->Pin("Gain");
    const int32_t pin_db = gain->Pin("Gain (dB)");
    Check(module.Name() == "rv_Gain", label, "the module's name");
    // The host's store starts at 0; the audio side's variable at the module's 1.
    Check(gain->GuiFloat(pin_gain) == 0.0f, label, "the store at creation");
    Check(gain->AudioFloat(pin_gain) == 1.0f, label, "the variable at creation");

    gain->ClearLog();

    // As a patch sets it: the GUI side is told at once, the audio side at its sample.
    gain->SetFloat(pin_gain, 2.0f);
    Check(std::fabs(gain->GuiFloat(pin_db) - 6.0206f) < 1e-3f, label, "2 shown as 6.02 dB");
    gain->SetFloatAt(pin_gain, 0.0f, 16);
    Check(gain->GuiFloat(pin_db) == -INFINITY, label, "0 shown as -inf dB");
    gain->Process(32, {Signal{gain->Pin("In"), std::vector<float>(32, 0.25f)}});
    const std::vector<float>& out = gain->Output(gain->Pin("Out"));
    for (size_t i = 0; i < out.size(); ++i) {
        Check(out[i] == (i < 16 ? 0.5f : 0.0f), label, "Out: 0.5 up to sample 16, 0 from there");
    }
    Check(out.size() == 32, label, "32 samples out");
    Check(gain->AudioFloat(pin_gain) == 0.0f, label, "the variable after the blocks");
    // A gain of 0 switches to the silent process function, which the host hears of.
    Check(gain->Requests("HR_PROCESS_FUNCTION_CHANGED").size() == 1, label,
          "one change of the process function");
    Check(gain->Flags().empty(), label, "nothing the host flags");
    Check(gain->CheckReports().empty(), label, "no check of the framework failed");
    // Opcode 7 is outside the protocol: the framework's check fails and the
    // call answers 0. The kit hears of it from the linked classes and from
    // the loaded library alike, so not even a Debug build stops here.
    Check(gain->AudioCall(OP_RESERVED_7, 0, 0, nullptr, 0.0f) == 0, label, "opcode 7 answers 0");
    const std::vector<semhost::kit::CheckReport>& reports = gain->CheckReports();
    Check(reports.size() == 1 && reports[0].source_file == "SEModule_base", label,
          "opcode 7's failed check reported to the kit");
    std::printf("kit test: %s %s: %s\n", module.Name().c_str(), label.c_str(),
                g_failed == failed_before ? "ok" : "FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    auto linked = Module::Linked<gain::Module, gain::GuiModule>("rv_Gain");
    TestGain(*linked, "linked");
    if (argc > 1) {
        std::string error;
        auto loaded = Module::Load(argv[1], &error);
        if (loaded)
            TestGain(*loaded, std::string("loaded from ") + argv[1]);
        else
            Check(false, argv[1], error.c_str());
    }
    return g_failed == 0 ? 0 : 1;
}
