// se_probe loaded from its .so into the stand-in host and driven through the
// host's own API, for what a scenario cannot set up: the floating-point
// state and the stack alignment on entry, threads, raw opcodes. Each test
// reads the report the probe wrote and compares it with what the test did.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "probe/Pins.h"
#include "semhost/core/Host.h"
#include "semhost/core/ModuleLibrary.h"
#include "semhost/core/VirtualPlatform.h"
#include "semhost/fpu/Fpu.h"

namespace {

using nlohmann::json;
using semhost::Host;
using semhost::Instance;

class ProbeTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::string(SE_PROBE_TEST_DIR) + "/" + info->test_suite_name() + "." + info->name();
        std::string command = "rm -rf '" + m_dir + "' && mkdir -p '" + m_dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        setenv("SE_PROBE_DIR", m_dir.c_str(), 1);
        semhost::VirtualPlatform::Reset();
        std::string error;
        m_library = semhost::ModuleLibrary::Load(SE_PROBE_SO, &error);
        ASSERT_NE(m_library, nullptr) << error;
        m_host = std::make_unique<Host>(*m_library);
        m_host->SetPinCount(probe::kAudioPinCount);
    }

    Instance& Start() {
        std::string error;
        Instance* instance = m_host->NewInstance("probe", &error);
        EXPECT_NE(instance, nullptr) << error;
        m_host->Open(*instance);
        m_host->Initialise(*instance, 0);
        return *instance;
    }

    std::string ReportPath() const {
        return m_dir + "/se_probe-se_probe-" + std::to_string(getpid()) + ".json";
    }

    // The report as it is now; null when there is none.
    json Report() const {
        std::ifstream in(ReportPath());
        if (!in) return json();
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(text.str());
    }

    std::string m_dir;
    std::unique_ptr<semhost::ModuleLibrary> m_library;
    std::unique_ptr<Host> m_host;
};

// The distinct values of a table, as written ("0x037f", or numbers).
std::vector<json> Values(const json& table) {
    std::vector<json> values;
    for (const auto& row : table.at("values")) values.push_back(row.at("value"));
    return values;
}

// Loading the library already asked for its properties, under the default
// state; every entry after that is called with the state under test.
const char* const kEntries[] = {"make", "audio_dispatch", "process", "gui_dispatch"};

struct FpCase {
    const char* name;
    uint16_t x87;
    uint32_t mxcsr;
    const char* x87_text;
    const char* mxcsr_text;
};

void PrintTo(const FpCase& c, std::ostream* out) {
    *out << c.name;
}

class ProbeFpState : public ProbeTest, public testing::WithParamInterface<FpCase> {};

// Whatever state the host's thread has when it calls in is what the report
// shows, for every entry.
TEST_P(ProbeFpState, IsReportedForEveryEntry) {
    const FpCase& c = GetParam();
    const uint16_t saved_x87 = semhost::fpu::X87ControlWord();
    const uint32_t saved_mxcsr = semhost::fpu::Mxcsr();
    semhost::fpu::SetX87ControlWord(c.x87);
    semhost::fpu::SetMxcsr(c.mxcsr);
    SEModuleInfo info{};
    m_library->Properties(&info);
    Instance& instance = Start();
    m_host->Advance(100);
    m_host->Process(instance, 3);
    m_host->Close(instance);
    semhost::fpu::SetX87ControlWord(saved_x87);
    semhost::fpu::SetMxcsr(saved_mxcsr);

    json report = Report();
    ASSERT_FALSE(report.is_null()) << ReportPath();
    for (const char* entry : kEntries) {
        const json& e = report.at("entries").at(entry);
        EXPECT_EQ(Values(e.at("x87_control")), std::vector<json>{c.x87_text}) << entry;
        EXPECT_EQ(Values(e.at("mxcsr")), std::vector<json>{c.mxcsr_text}) << entry;
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, ProbeFpState,
    testing::Values(FpCase{"default", 0x037F, 0x1F80, "0x037f", "0x1f80"},
                    FpCase{"precision24_ftz_daz", 0x007F, 0x9FC0, "0x007f", "0x9fc0"},
                    FpCase{"precision53_toward_zero", 0x0E7F, 0x7F80, "0x0e7f", "0x7f80"}),
    [](const testing::TestParamInfo<FpCase>& info) { return std::string(info.param.name); });

// Calls a GUI dispatcher with opcode 12 (which the probe's GUI side ignores)
// with the stack pointer 8 bytes past a 16-byte boundary at the call: six
// 4-byte arguments pushed from a boundary. (A 4-byte offset, as 32-bit
// Windows hosts may call, upsets the sanitizers' stack frames of this build;
// the .sem realigns where it needs to.)
__attribute__((noinline)) void CallGuiMisaligned(SEGuiStruct* record) {
    // Static, so the assembly reaches it through a register only.
    static struct Call {
        SEGuiDispatcherFn fn;
        SEGuiStruct* record;
    } call;
    call = {record->dispatcher, record};
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "pushl $0\n\t"        // opt
        "pushl $0\n\t"        // ptr
        "pushl $0\n\t"        // value
        "pushl $0\n\t"        // index
        "pushl $12\n\t"       // opcode
        "pushl 4(%%edi)\n\t"  // record
        "call *(%%edi)\n\t"
        "movl %%esi, %%esp\n\t"
        :
        : "D"(&call)
        : "eax", "ecx", "edx", "esi", "memory", "cc");
}

TEST_F(ProbeTest, StackAlignmentOnEntryIsMeasured) {
    Instance& instance = Start();
    // The host itself calls with the 16-byte alignment of this platform's ABI.
    for (int i = 0; i < 3; ++i) CallGuiMisaligned(instance.Gui());
    m_host->Close(instance);
    json report = Report();
    ASSERT_FALSE(report.is_null());
    const json& gui = report.at("entries").at("gui_dispatch");
    const int64_t calls = gui.at("calls");
    EXPECT_EQ(gui.at("stack").at("aligned_16"), calls - 3);
    EXPECT_EQ(gui.at("stack").at("aligned_8"), calls);
    EXPECT_EQ(gui.at("stack").at("aligned_4"), calls);
    EXPECT_EQ(gui.at("stack").at("unaligned"), 0);
    const json& audio = report.at("entries").at("audio_dispatch");
    EXPECT_EQ(audio.at("stack").at("aligned_16"), audio.at("calls"));
}

// Audio objects on one thread, GUI objects on another, as hosts commonly do:
// a fact, not a break. GUI calls from a second thread break the contract.
TEST_F(ProbeTest, ThreadsPerObjectKind) {
    std::string error;
    Instance* instance = nullptr;
    // Made, described, opened and processed on one thread; the GUI object
    // then driven on this one.
    std::thread audio([&] {
        instance = m_host->NewInstance("probe", &error);
        if (!instance) return;
        m_host->Open(*instance);
        m_host->Process(*instance, 4);
    });
    audio.join();
    ASSERT_NE(instance, nullptr) << error;
    m_host->Initialise(*instance, 0);
    m_host->Advance(10000);  // a periodic report: all of this so far
    json split = Report();
    ASSERT_FALSE(split.is_null());
    EXPECT_EQ(split.at("reason"), "periodic");
    const json& e = split.at("entries");
    EXPECT_EQ(e.at("audio_dispatch").at("threads").at("distinct"), 1);
    EXPECT_EQ(e.at("process").at("threads").at("distinct"), 1);
    EXPECT_EQ(e.at("gui_dispatch").at("threads").at("distinct"), 1);
    EXPECT_NE(e.at("audio_dispatch").at("threads").at("first"),
              e.at("gui_dispatch").at("threads").at("first"));
    EXPECT_EQ(e.at("process").at("threads").at("first"),
              e.at("audio_dispatch").at("threads").at("first"));
    EXPECT_EQ(split.at("audio_and_gui_same_thread"), false);
    EXPECT_TRUE(split.at("contract_breaks").empty()) << split.at("contract_breaks").dump();

    std::thread gui([&] { m_host->Idle(*instance, 5); });
    gui.join();
    m_host->Close(*instance);
    json report = Report();
    ASSERT_EQ(report.at("contract_breaks").size(), 1u) << report.at("contract_breaks").dump();
    const json& b = report.at("contract_breaks").at(0);
    EXPECT_EQ(b.at("what"), "GUI objects driven from more than one thread");
    EXPECT_EQ(b.at("count"), 5);
    EXPECT_EQ(report.at("entries").at("gui_dispatch").at("threads").at("other_calls"), 5);
}

// Calls a correct host never makes, each named in the report with its
// first occurrence.
struct RawCase {
    const char* name;
    bool initialise;  // GUI opcode 0 before act
    std::function<void(Host&, Instance&)> act;
    const char* what;
    int count;
    const char* detail;
};

void PrintTo(const RawCase& c, std::ostream* out) {
    *out << c.name;
}

class ProbeRawCall : public ProbeTest, public testing::WithParamInterface<RawCase> {};

TEST_P(ProbeRawCall, IsNamedInTheReport) {
    const RawCase& c = GetParam();
    std::string error;
    Instance* made = m_host->NewInstance("probe", &error);
    ASSERT_NE(made, nullptr) << error;
    Instance& instance = *made;
    m_host->Open(instance);
    if (c.initialise) m_host->Initialise(instance, 0);
    c.act(*m_host, instance);
    m_host->Close(instance);
    json report = Report();
    ASSERT_FALSE(report.is_null());
    ASSERT_EQ(report.at("contract_breaks").size(), 1u) << report.at("contract_breaks").dump();
    const json& b = report.at("contract_breaks").at(0);
    EXPECT_EQ(b.at("what"), c.what);
    EXPECT_EQ(b.at("count"), c.count);
    EXPECT_EQ(b.at("first").at("detail"), c.detail);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ProbeRawCall,
    testing::Values(RawCase{"notify_before_init", false,
                            [](Host& h, Instance& i) {
                                // Host::Notify refuses this; the opcode goes in raw.
                                h.GuiCall(i, GOP_PIN_CHANGED, probe::PIN_INT_IN, 0, nullptr, 0.0f);
                                h.Initialise(i, 0);
                            },
                            "GUI opcode 7 before opcode 0", 1, "GUI opcode 7 for pin 2"},
                    RawCase{"audio_opcodes_7_and_10", true,
                            [](Host& h, Instance& i) {
                                h.AudioCall(i, OP_RESERVED_7, 3, 4, nullptr, 0.0f);
                                h.AudioCall(i, OP_RESERVED_10, 0, 0, nullptr, 0.0f);
                            },
                            "audio opcode never sent by a host", 2,
                            "audio opcode 7 (index 3, value 4)"},
                    RawCase{"open_twice", true, [](Host& h, Instance& i) { h.Open(i); },
                            "OP_OPEN sent twice", 1, "OP_OPEN again"},
                    RawCase{"event_off_its_sample", true,
                            [](Host& h, Instance& i) {
                                h.SetSampleClock(100);
                                h.DeliverEvent(i, SEEvent{90, ET_DATA, 0, 0, nullptr, 0});
                            },
                            "event delivered off its sample", 1,
                            "event type 2 for sample 90 at sample 100"}),
    [](const testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

// Two faults the stand-in host cannot commit, played by a host callback of
// this test's own: writing one byte of a pin value, and calling an object
// again from inside one of its own requests.
enum class Odd { OneByteValues, ReenterOnIdleRequest };

struct OddHost {
    Odd odd = Odd::OneByteValues;
    SEGuiStruct* gui = nullptr;
    bool inside = false;
};
OddHost g_odd;

int32_t SE_CDECL OddCallback(void* /*record*/, int32_t opcode, int32_t index, int32_t /*value*/,
                             void* ptr, float /*opt*/) {
    if (opcode == GHR_GET_PIN_VALUE && ptr) {
        if (g_odd.odd == Odd::OneByteValues) {
            *static_cast<uint8_t*>(ptr) = 1;
        } else {
            std::memset(ptr, 0, 4);
        }
    }
    if (opcode == GHR_SET_IDLE && index == 1 && g_odd.odd == Odd::ReenterOnIdleRequest &&
        !g_odd.inside) {
        g_odd.inside = true;
        g_odd.gui->dispatcher(g_odd.gui, GOP_OPCODE12, 0, 0, nullptr, 0.0f);
        g_odd.inside = false;
    }
    return 0;
}

struct OddCase {
    const char* name;
    Odd odd;
    const char* what;
    int count;
    const char* detail;
};

void PrintTo(const OddCase& c, std::ostream* out) {
    *out << c.name;
}

class ProbeOddHost : public ProbeTest, public testing::WithParamInterface<OddCase> {};

TEST_P(ProbeOddHost, IsNamedInTheReport) {
    const OddCase& c = GetParam();
    g_odd = OddHost{c.odd, nullptr, false};
    auto* gui =
        static_cast<SEGuiStruct*>(m_library->MakeModuleEntry()(0, MT_GUI, &OddCallback, nullptr));
    ASSERT_NE(gui, nullptr);
    g_odd.gui = gui;
    // Initialise: the probe asks for idle calls and reads its bool and enum
    // inputs (pins 0 and 6) to pass them through.
    gui->dispatcher(gui, GOP_INITIALISE, 0, 0, nullptr, 0.0f);
    gui->dispatcher(gui, GOP_CLOSE, 0, 0, nullptr, 0.0f);
    json report = Report();
    ASSERT_FALSE(report.is_null());
    ASSERT_EQ(report.at("contract_breaks").size(), 1u) << report.at("contract_breaks").dump();
    const json& b = report.at("contract_breaks").at(0);
    EXPECT_EQ(b.at("what"), c.what);
    EXPECT_EQ(b.at("count"), c.count);
    EXPECT_EQ(b.at("first").at("detail"), c.detail);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ProbeOddHost,
    testing::Values(OddCase{"one_byte_values", Odd::OneByteValues,
                            "GHR_GET_PIN_VALUE left bytes of the buffer unwritten", 2,
                            "pin 0 read 0xa5a5a501"},
                    OddCase{"reenter_on_idle_request", Odd::ReenterOnIdleRequest,
                            "object called while a call to it runs", 1,
                            "GUI opcode 12 inside another call"}),
    [](const testing::TestParamInfo<OddCase>& info) { return std::string(info.param.name); });

TEST_F(ProbeTest, ProcessBeforeOpenIsNamed) {
    std::string error;
    Instance* instance = m_host->NewInstance("probe", &error);
    ASSERT_NE(instance, nullptr) << error;
    // The stand-in host refuses to process before OP_OPEN, so the record's
    // process function is called directly, as a careless host would.
    SEAudioStruct* record = instance->Audio();
    record->process_function(record->object, 0, 16);
    m_host->Close(*instance);
    json report = Report();
    ASSERT_FALSE(report.is_null());
    ASSERT_FALSE(report.at("contract_breaks").empty());
    EXPECT_EQ(report.at("contract_breaks").at(0).at("what"), "process function before OP_OPEN");
    EXPECT_EQ(report.at("contract_breaks").at(0).at("first").at("detail"), "16 frames at offset 0");
}

// The audio input reaches the output sample for sample.
TEST_F(ProbeTest, PassesValuesThrough) {
    m_host->SetBlockSize(48);
    Instance& instance = Start();
    float* in = instance.PinBuffer(probe::AUDIO_PIN_IN);
    float* out = instance.PinBuffer(probe::AUDIO_PIN_OUT);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 48; ++i) {
        in[i] = 0.5f - static_cast<float>(i) / 32.0f;
        out[i] = 99.0f;
    }
    m_host->Process(instance, 1);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(out[i], in[i]) << "sample " << i;

    m_host->Close(instance);
}

// Each table keeps its first four values and counts the rest; min and max
// see them all.
TEST_F(ProbeTest, TablesKeepFourValuesAndCountTheRest) {
    Instance& instance = Start();
    for (int32_t size : {10, 20, 30, 40, 50, 60}) {
        m_host->SetBlockSize(size);
        m_host->Process(instance, 1);
    }
    m_host->Close(instance);
    json report = Report();
    ASSERT_FALSE(report.is_null());
    const json& process = report.at("audio").at("process");
    EXPECT_EQ(Values(process.at("frames")), (std::vector<json>{10, 20, 30, 40}));
    EXPECT_EQ(process.at("frames").at("others"), 2);
    EXPECT_EQ(process.at("frames_min"), 10);
    EXPECT_EQ(process.at("frames_max"), 60);
    // Each step is the previous block's size: 10..50, so the fifth is other.
    const json& clock = report.at("audio").at("sample_clock");
    EXPECT_EQ(Values(clock.at("steps")), (std::vector<json>{10, 20, 30, 40}));
    EXPECT_EQ(clock.at("steps").at("others"), 1);
    EXPECT_EQ(clock.at("contiguous"), 5);
}

// The Ctrl key's "pressed since the last query" bit belongs to every module
// in the process: the probe asks for the key only when one of its inputs
// changes, never on an idle call, and counts the changes that found it.
TEST_F(ProbeTest, CtrlIsReadOnlyWhenAnInputChanges) {
    using semhost::VirtualPlatform;
    Instance& instance = Start();
    VirtualPlatform::SetCtrl(semhost::CtrlState::Down);
    m_host->Advance(1000);
    EXPECT_EQ(VirtualPlatform::CtrlQueries(), 0) << "read on idle calls";

    VirtualPlatform::SetCtrl(semhost::CtrlState::Pressed);
    m_host->SetPinInt(instance, probe::PIN_INT_IN, 5, true);
    EXPECT_EQ(VirtualPlatform::CtrlQueries(), 1);
    // Its output's change, reported back, is no input change.
    m_host->Notify(instance, probe::PIN_INT_OUT);
    m_host->SetPinFloat(instance, probe::PIN_FLOAT_IN, 0.5f, true);  // the key is up again
    EXPECT_EQ(VirtualPlatform::CtrlQueries(), 2);
    VirtualPlatform::SetCtrl(semhost::CtrlState::Down);
    m_host->SetPinInt(instance, probe::PIN_ENUM_IN, 2, true);
    m_host->Advance(100);
    EXPECT_EQ(VirtualPlatform::CtrlQueries(), 3);
    m_host->Close(instance);
    json report = Report();
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report.at("idle").at("ctrl_held"), 2);
}

// A report every 10 s of the module's clock while objects live, so a host
// that crashes still leaves one; and a folder that cannot be written costs
// the host nothing.
TEST_F(ProbeTest, PeriodicReportsAndFailedWrites) {
    Instance& instance = Start();
    m_host->Advance(9990);
    EXPECT_TRUE(Report().is_null()) << "written before 10 s";
    m_host->Advance(20);
    json periodic = Report();
    ASSERT_FALSE(periodic.is_null());
    EXPECT_EQ(periodic.at("reason"), "periodic");
    EXPECT_EQ(periodic.at("clock_ms").at("now"), 10000);
    EXPECT_EQ(periodic.at("objects").at("live"), 2);

    setenv("SE_PROBE_DIR", (m_dir + "/no/such/folder").c_str(), 1);
    m_host->Advance(20000);
    m_host->Close(instance);
    struct stat st;
    EXPECT_NE(stat((m_dir + "/no").c_str(), &st), 0);
    // The last one that could be written.
    EXPECT_EQ(Report().at("clock_ms").at("now"), 10000);
}

}  // namespace
