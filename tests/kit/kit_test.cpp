// The kit on the gain example: the same steps on the module linked into the
// test (its classes, or its entry file's entry points) and on its .so give
// one transcript (one host under both), and that
// transcript shows the host's rules: a ui-dual pin reaches the audio side at
// its sample, its variable written before ET_PIN_STATUS, the block cut
// there; the GUI side hears of it with opcode 7. Then the framework's check
// reports, of the linked classes and of the .so, and the kit's answers to
// calls that name no fitting pin.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Gain.h"
#include "se_sdk2/se_seam.h"
#include "semhost/kit/Kit.h"

// The gain example's entry file is compiled into this test (CMakeLists.txt):
// its two entry points, as SE_MODULE_ENTRY_POINTS defines them.
extern "C" int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info);
extern "C" void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                     void* host_handle);

namespace {

using semhost::kit::Instance;
using semhost::kit::LogLine;
using semhost::kit::Module;
using semhost::kit::Signal;

std::vector<float> Ramp(int32_t count) {
    std::vector<float> samples;
    for (int32_t i = 0; i < count; ++i) samples.push_back(0.01f * static_cast<float>(i + 1));
    return samples;
}

// What a run shows of the module: values of both sides, the outputs, the
// process calls and events with their offsets, the requests by name.
struct Transcript {
    std::vector<std::string> lines;
    void Add(const std::string& what, double value) {
        lines.push_back(what + " = " + std::to_string(value));
    }
};

// The steps, on whichever module: 2 from outside at sample 0, then 0.5 at
// sample 74 (10 samples into the second block).
Transcript RunSteps(const Module& module) {
    std::string error;
    auto gain = Instance::Create(module, &error);
    EXPECT_NE(gain, nullptr) << error;
    Transcript t;
    if (!gain) return t;
    const int32_t pin_gain = gain->Pin("Gain");
    const int32_t in = gain->Pin("In");
    const int32_t out = gain->Pin("Out");
    t.Add("store at creation", gain->GuiFloat(pin_gain));
    t.Add("variable at creation", gain->AudioFloat(pin_gain));
    gain->SetFloat(pin_gain, 2.0f);
    t.Add("store after set", gain->GuiFloat(pin_gain));
    t.Add("variable before process", gain->AudioFloat(pin_gain));
    t.Add("dB on the GUI side", gain->GuiFloat(gain->Pin("Gain (dB)")));
    gain->ClearLog();
    gain->Process(64, {Signal{in, Ramp(64)}});
    t.Add("variable after process", gain->AudioFloat(pin_gain));
    for (float sample : gain->Output(out)) t.Add("out", sample);
    gain->SetFloatAt(pin_gain, 0.5f, 74);
    gain->Process(64, {Signal{in, Ramp(64)}});
    for (float sample : gain->Output(out)) t.Add("out", sample);
    for (const LogLine& line : gain->Log()) {
        if (!line.request)
            t.lines.push_back(line.text + " at sample " + std::to_string(line.sample_clock));
        else
            t.lines.push_back(line.name + " answered " + std::to_string(line.result));
    }
    EXPECT_EQ(gain->Flags(), std::vector<std::string>{});
    return t;
}

TEST(KitGain, LinkedAndLoadedGiveOneTranscriptThatKeepsTheHostsRules) {
    auto linked = Module::Linked<gain::Module, gain::GuiModule>("rv_Gain");
    auto entry = Module::FromEntryPoints("rv_Gain (entry file)", &getModuleProperties, &makeModule,
                                         &SESetCheckReporter);
    std::string error;
    auto loaded = Module::Load(SE_GAIN_SO, &error);
    ASSERT_NE(loaded, nullptr) << error;
    for (const Module* module : {linked.get(), entry.get(), loaded.get()}) {
        EXPECT_EQ(module->Name(), "rv_Gain");
    }
    const Transcript a = RunSteps(*linked);
    EXPECT_EQ(RunSteps(*entry).lines, a.lines) << "through the entry file's entry points";
    EXPECT_EQ(RunSteps(*loaded).lines, a.lines) << "loaded from " << SE_GAIN_SO;

    // Read on the linked one: the store starts at 0, the variable at the
    // module's own 1; a change is stored and shown at once, and written to
    // the variable only when processing reaches its sample.
    ASSERT_GE(a.lines.size(), 6u + 128u);
    EXPECT_EQ(a.lines[0], "store at creation = 0.000000");
    EXPECT_EQ(a.lines[1], "variable at creation = 1.000000");
    EXPECT_EQ(a.lines[2], "store after set = 2.000000");
    EXPECT_EQ(a.lines[3], "variable before process = 1.000000");
    EXPECT_EQ(a.lines[4].substr(0, 25), "dB on the GUI side = 6.02");
    EXPECT_EQ(a.lines[5], "variable after process = 2.000000");
    const std::vector<float> ramp = Ramp(64);
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(a.lines[6 + i], "out = " + std::to_string(ramp[i] * 2.0f)) << i;
        const float second = ramp[i] * (i < 10 ? 2.0f : 0.5f);
        EXPECT_EQ(a.lines[70 + i], "out = " + std::to_string(second)) << i;
    }
    // The calls: the event before the first span, the second block cut at 74.
    static_assert(ET_PIN_STATUS == 0);
    std::vector<std::string> calls;
    for (size_t i = 134; i < a.lines.size(); ++i) {
        if (a.lines[i].find(" at sample ") != std::string::npos) calls.push_back(a.lines[i]);
    }
    const std::vector<std::string> expected = {
        "event entry of instance 1 (type 0) at sample 0",  // ET_PIN_STATUS
        "process function of instance 1 (offset 0, 64 samples) at sample 0",
        // The GUI side hears of the change when it is made, the audio side at its sample.
        "GUI opcode 7 to instance 1 (index 0, value 0, ptr null, opt 0) at 0 ms at sample 64",
        "process function of instance 1 (offset 0, 10 samples) at sample 64",
        "event entry of instance 1 (type 0) at sample 74",
        "process function of instance 1 (offset 10, 54 samples) at sample 74",
    };
    EXPECT_EQ(calls, expected);
}

TEST(KitGain, ChecksOfALinkedModuleReportToItAndTheReporterComesBack) {
    const SECheckReporter before = SESetCheckReporter(nullptr);
    {
        auto module = Module::Linked<gain::Module, gain::GuiModule>("rv_Gain");
        std::string error;
        auto gain = Instance::Create(*module, &error);
        ASSERT_NE(gain, nullptr) << error;
        EXPECT_TRUE(gain->CheckReports().empty());
        // Opcode 7 is outside the protocol: the framework's check fails and
        // answers 0, and the kit keeps the report (a Debug build's default
        // reporter would stop the test).
        EXPECT_EQ(gain->AudioCall(OP_RESERVED_7, 0, 0, nullptr, 0.0f), 0);
        ASSERT_EQ(gain->CheckReports().size(), 1u);
        EXPECT_EQ(gain->CheckReports()[0].expression, "false");
        EXPECT_EQ(gain->CheckReports()[0].source_file, "SEModule_base");
        module->ClearCheckReports();
        EXPECT_TRUE(gain->CheckReports().empty());
        gain.reset();
    }
    // Gone with the module: the reporter is the one before it again.
    EXPECT_EQ(SESetCheckReporter(before), nullptr);
}

// The framework copy inside a loaded .so reports through the kit's hook
// (se_seam.h) to the module loaded from that library, and to no other: with a
// linked module collecting at the same time, each check reaches its own. In a
// Debug build without the hook the .so's default reporter would stop the test.
TEST(KitGain, ChecksOfALoadedModuleReportToItWhileALinkedOneKeepsItsOwn) {
    auto linked = Module::Linked<gain::Module, gain::GuiModule>("rv_Gain");
    std::string error;
    auto loaded = Module::Load(SE_GAIN_SO, &error);
    ASSERT_NE(loaded, nullptr) << error;
    auto from_so = Instance::Create(*loaded, &error);
    ASSERT_NE(from_so, nullptr) << error;
    auto from_test = Instance::Create(*linked, &error);
    ASSERT_NE(from_test, nullptr) << error;

    EXPECT_EQ(from_so->AudioCall(OP_RESERVED_7, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(from_so->AudioCall(OP_RESERVED_7, 0, 0, nullptr, 0.0f), 0);
    ASSERT_EQ(loaded->CheckReports().size(), 2u);
    EXPECT_EQ(loaded->CheckReports()[0].expression, "false");
    EXPECT_EQ(loaded->CheckReports()[0].source_file, "SEModule_base");
    EXPECT_TRUE(linked->CheckReports().empty());

    EXPECT_EQ(from_test->AudioCall(OP_RESERVED_7, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(linked->CheckReports().size(), 1u);
    EXPECT_EQ(loaded->CheckReports().size(), 2u);

    // The instance keeps the library and its reports after the Module goes.
    loaded.reset();
    EXPECT_EQ(from_so->AudioCall(OP_RESERVED_7, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(from_so->CheckReports().size(), 3u);
}

// The hook takes only what comes from a loaded library: a report from this
// program's own code, or with no address, is left to the default reporter.
TEST(KitGain, TheCheckHookTakesOnlyReportsFromALoadedLibrary) {
    std::string error;
    auto loaded = Module::Load(SE_GAIN_SO, &error);
    ASSERT_NE(loaded, nullptr) << error;
    void* handle = dlopen(SE_GAIN_SO, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    const void* in_library = dlsym(handle, "getModuleProperties");
    dlclose(handle);
    ASSERT_NE(in_library, nullptr);
    const struct {
        const char* origin_name;
        const void* origin;
        int taken;
    } cases[] = {
        {"inside the loaded .so", in_library, 1},
        {"inside this program", reinterpret_cast<const void*>(&getModuleProperties), 0},
        {"no address", nullptr, 0},
    };
    ASSERT_NE(&se_platform_check_report, nullptr) << "the kit defines the hook";
    for (const auto& c : cases) {
        loaded->ClearCheckReports();
        EXPECT_EQ(se_platform_check_report("x > 0", "SEPin", c.origin), c.taken) << c.origin_name;
        ASSERT_EQ(loaded->CheckReports().size(), static_cast<size_t>(c.taken)) << c.origin_name;
        if (c.taken) {
            EXPECT_EQ(loaded->CheckReports()[0].expression, "x > 0");
            EXPECT_EQ(loaded->CheckReports()[0].source_file, "SEPin");
        }
    }
    loaded.reset();
    EXPECT_EQ(se_platform_check_report("x > 0", "SEPin", in_library), 0)
        << "once the module is gone";
}

// A wrong call names the instance's pin, or the lack of one, and changes nothing.
TEST(KitGain, CallsThatNameNoFittingPinThrowSayingWhy) {
    auto module = Module::Linked<gain::Module, gain::GuiModule>("rv_Gain");
    std::string error;
    auto gain = Instance::Create(*module, &error);
    ASSERT_NE(gain, nullptr) << error;
    Instance& g = *gain;
    const struct {
        const char* call;
        std::function<void()> run;
        const char* message;
    } cases[] = {
        {"Pin", [&] { g.Pin("Volume"); }, "has no pin named \"Volume\""},
        {"SetFloat", [&] { g.SetFloat(9, 1.0f); }, "has no pin 9 (it has 4)"},
        {"SetFloat", [&] { g.SetFloat(-1, 1.0f); }, "has no pin -1"},
        {"SetInt", [&] { g.SetInt(0, 1); }, "SetInt: pin 0 \"Gain\" is of datatype float"},
        {"GuiFloat", [&] { g.GuiFloat(2); }, "GuiFloat: pin 2 \"In\" is of datatype fsample"},
        {"AudioFloat", [&] { g.AudioFloat(1); }, "pin 1 \"Gain (dB)\" is not on the audio side"},
        {"Output", [&] { g.Output(2); }, "pin 2 \"In\" is not an audio output"},
        {"Process",
         [&] {
             g.Process(4, {Signal{3, {1.0f}}});
         },
         "pin 3 \"Out\" is not an audio input"},
        {"Process", [&] { g.Process(-1); }, "Process of -1 samples"},
    };
    for (const auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.call << " did not throw";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.call << ": " << e.what();
        }
    }
    EXPECT_EQ(g.GuiFloat(0), 0.0f);
    EXPECT_EQ(g.SampleClock(), 0u);
    EXPECT_EQ(g.Flags(), std::vector<std::string>{});
}

TEST(KitGain, ALibraryThatDoesNotLoadIsNoModuleAndSaysWhy) {
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {"/nonexistent/my_Gain.so", "/nonexistent/my_Gain.so: "},
        {__FILE__, ": not a module library"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(Module::Load(c.path, &error), nullptr) << c.path;
        EXPECT_EQ(error.rfind(c.path, 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
