// env.*: the module as a real host's process loads and calls it. Loaded
// after foreign copies of the MinGW runtime, at an address other than its
// preferred base, loaded and freed many times, and twice from two paths at
// once; called with the host's own floating-point state, with pointers above
// 2 GB, on a stack aligned to 4 bytes only, and from two threads.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CheckSupport.h"
#include "Checks.h"
#include "ProcessProbe.h"
#include "semhost/core/EntryCalls.h"
#include "semhost/core/HighHeap.h"
#include "semhost/core/Text.h"
#include "semhost/fpu/Fpu.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#endif

namespace semhost::validate {
namespace {

enum : int32_t {
    kTwoCopiesSteps = kScriptSteps,
    kThreadBlocks = 1500,  // process calls of the audio thread
    kThreadSteps = 400,    // pin sets and idle calls of the GUI thread
};

constexpr uint16_t kX87Precision53 = 0x0200;

// What the measured cycles may leave behind. Memory: four pages of loader
// and heap bookkeeping whatever the count (the tool's own step text once
// took 77 bytes natively, 32 KB under wine in a fresh process; see the
// cycles below), and beyond 1,024 cycles 16 bytes a cycle, so the
// slack grows with the count as the bookkeeping may: at the default 200
// cycles a leak of 82 bytes a load is too much (1 KB a load shows as 200 KB
// against 16 KB), from 1,024 cycles on one of 17 bytes. Handles: a handle
// or two may be a cache of the system's on Windows, and beyond 1,000 cycles
// one more per 500; natively no descriptor may stay open, whatever the count.
constexpr int64_t kMemorySlackFloor = 4 * 4096;
constexpr int64_t kMemorySlackPerCycle = 16;
#if defined(_WIN32)
constexpr int64_t kHandleSlackFloor = 2;
constexpr int64_t kCyclesPerSlackHandle = 500;
#else
constexpr int64_t kHandleSlackFloor = 0;
#endif

int64_t MemorySlack(int64_t cycles) {
    return std::max(kMemorySlackFloor, kMemorySlackPerCycle * cycles);
}

int64_t HandleSlack(int64_t cycles) {
#if defined(_WIN32)
    return std::max(kHandleSlackFloor, cycles / kCyclesPerSlackHandle);
#else
    (void)cycles;
    return kHandleSlackFloor;
#endif
}

// The shared runtime DLLs of the cross compiler, which the build puts in
// runtimes\ beside semhost.exe; natively the system's shared C++ runtime.
std::vector<std::string> ForeignRuntimes(std::string* missing) {
#if defined(_WIN32)
    char exe[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string folder(exe, length);
    folder = folder.substr(0, folder.find_last_of("\\/") + 1) + "runtimes\\";
    std::vector<std::string> paths = {folder + "libgcc_s_dw2-1.dll", folder + "libstdc++-6.dll"};
    for (const std::string& path : paths) {
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) *missing = path;
    }
    return paths;
#else
    (void)missing;
    return {"libgcc_s.so.1", "libstdc++.so.6"};
#endif
}

StepTexts ScriptTexts(Context& c, bool watch_fpu) {
    StepTexts texts;
    Session s(c, true);
    if (watch_fpu) s.WatchFpu();
    Instance* a = s.New("a");
    if (a) ScriptSteps(c, s.SessionHost(), *a, 0, kScriptSteps, &texts);
    return texts;
}

// The script under `state`, its failures (each call that changed the FPU
// state) summed up in one failure of c that names the state.
StepTexts ScriptTextsUnder(Context& c, const std::string& state) {
    Context inner(c.Library(), c.Options(), c.StepOut());
    StepTexts texts = ScriptTexts(inner, true);
    if (inner.Failed()) {
        std::string first = inner.Result().message;
        size_t end = first.find("; ");
        c.Fail("under " + state + " a call did not leave the caller's state as it was: " +
               first.substr(0, end) + (end == std::string::npos ? "" : " (and more)"));
    }
    return texts;
}

// Runs body on a thread of its own while the caller runs its own part.
void AlongsideThread(const std::function<void()>& body, const std::function<void()>& here) {
#if defined(_WIN32)
    // GCC's win32 thread model has no std::thread.
    struct Start {
        static DWORD WINAPI Run(void* body) {
            (*static_cast<const std::function<void()>*>(body))();
            return 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, 0, &Start::Run, const_cast<std::function<void()>*>(&body),
                                 0, nullptr);
    if (!thread) {
        body();
        here();
        return;
    }
    here();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    std::thread thread(body);
    here();
    thread.join();
#endif
}

// What the module writes to the debugger output over the cycles, drained
// after each one: a cycle that writes what the one before it wrote only
// counts up, so the tool's own buffer does not grow inside the measured
// cycles (on Windows it is a string in this process). Given back unchanged,
// in order, once the measuring is done.
class CycleOutput {
public:
    void Drain() {
#if defined(_WIN32)
        std::string text = VirtualPlatform::TakeDebugOutput();
        if (text.empty()) return;
        if (!m_runs.empty() && m_runs.back().first == text)
            ++m_runs.back().second;
        else
            m_runs.emplace_back(std::move(text), 1);
#endif
    }
    void GiveBack() {
        for (const auto& [text, count] : m_runs)
            for (int i = 0; i < count; ++i) VirtualPlatform::DebugStringImport(text.c_str());
        m_runs.clear();
    }

private:
    std::vector<std::pair<std::string, int>> m_runs;
};

}  // namespace

// The copy's own start-up code runs after the foreign runtimes are in the
// process: that is where a statically linked unwinder registers its tables
// with the wrong one (the library the tool loaded first ran its start-up in
// a clean process, so the check loads a copy).
void CheckForeignRuntimes(Context& c) {
    std::string missing;
    LoadOptions options;
    options.preload = ForeignRuntimes(&missing);
    if (!missing.empty()) {
        c.Skip("not run: " + missing +
               " is missing (the build copies the cross compiler's "
               "runtime DLLs there)");
        return;
    }
    LoadedCopy copy(c, "preloaded", options);
    if (!copy.get()) return;
    Rerun(c, *copy.get(), kRerunInLoadedCopy, "after the MinGW runtimes were loaded: ");
}

void CheckRelocated(Context& c) {
#if defined(_WIN32)
    LoadOptions options;
    options.reserve_base = true;
    LoadedCopy copy(c, "relocated", options);
    if (!copy.get()) return;
    const ModuleLibrary& library = *copy.get();
    if (library.PreferredBase() == 0) {
        c.Fail(copy.Path() + ": no image base in its header");
        return;
    }
    if (library.LoadedBase() == library.PreferredBase()) {
        c.Fail("the loader placed the copy at its preferred base " + Hex(library.PreferredBase()) +
               " although that was reserved");
        return;
    }
    Rerun(c, library, kRerunInLoadedCopy,
          "relocated from " + Hex(library.PreferredBase()) + " to " + Hex(library.LoadedBase()) +
              ": ");
#else
    c.Skip("not run: a shared object is position-independent and has no preferred base to take");
#endif
}

void CheckLoadCycles(Context& c) {
    std::string file = LibraryFile(c);
    if (file.empty()) return;
    std::string error;
    // A copy of its own, so that freeing really unloads it (the tool holds
    // the original loaded).
    std::string path = CopyToTemp(file, "cycles", &error);
    if (path.empty()) {
        c.Fail(error);
        return;
    }
    // The copy does not change between cycles: its header is checked once.
    const HeaderCheck header = CheckLibraryHeader(path);
    LoadOptions options;
    options.checked_header = &header;
    VirtualPlatform::Reset();
    // Each cycle's step text is made in one string, and the longest is
    // announced first: the tool's own allocations do not change with the
    // digits of the cycle's number inside the measured cycles (a heap's first
    // block of a new size may take pages of its own).
    const int32_t cycles = c.Options().load_cycles;
    std::string step;
    auto announce = [&](int n) {
        step.assign("load/free cycle ");
        step += std::to_string(n);
        step += ": load, an instance opened, busy, processed and closed, free";
        c.Step(step);
    };
    announce(kWarmupCycles + cycles - 1);
    CycleOutput output;
    auto cycle = [&](int n) {
        announce(n);
        std::unique_ptr<ModuleLibrary> library = ModuleLibrary::Load(path, &error, options);
        if (!library) {
            c.Fail("cycle " + std::to_string(n) + ": " + error);
            return false;
        }
        Host host(*library);
        Instance* instance = host.NewInstance("a", &error);
        if (!instance) {
            c.Fail("cycle " + std::to_string(n) + ": " + error);
            return false;
        }
        host.Open(*instance);
        host.Initialise(*instance, 1);
        for (size_t i = 0; i < instance->Pins().size(); ++i)
            if (instance->Pins()[i].info.datatype == DT_BOOL)
                host.SetPinInt(*instance, static_cast<int32_t>(i), 1, true);
        host.Process(*instance, 2);
        host.Advance(30);
        host.Close(*instance);
        for (const Flag& flag : host.Flags())
            c.Fail("cycle " + std::to_string(n) + ": host flagged: " + flag.message);
        output.Drain();
        return !c.Failed();
    };
    bool ok = true;
    for (int n = 0; ok && n < kWarmupCycles; ++n) ok = cycle(n);
    ProcessUse before = MeasureProcess();
    for (int n = 0; ok && n < cycles; ++n) ok = cycle(kWarmupCycles + n);
    ProcessUse after = MeasureProcess();
    output.GiveBack();
    RemoveFile(path);
    if (!ok) return;
    int64_t memory = after.memory - before.memory;
    int64_t handles = after.handles - before.handles;
    const std::string what =
        std::string(" (") + ProcessUseText() + ", after " + std::to_string(cycles) + " cycles)";
    if (memory > MemorySlack(cycles))
        c.Fail("memory grew by " + std::to_string(memory) + " bytes, more than the slack of " +
               std::to_string(MemorySlack(cycles)) + what);
    if (handles > HandleSlack(cycles))
        c.Fail("handles grew by " + std::to_string(handles) + ", more than the slack of " +
               std::to_string(HandleSlack(cycles)) + what);
}

// Two copies side by side: an instance of the first runs the script's first
// half alone, then one of the second runs it with the first alive, then both
// run the rest in turn. Each step must look the same in both: whatever the
// library keeps for all its objects is per copy.
void CheckTwoCopies(Context& c) {
    LoadedCopy first(c, "copy1");
    if (!first.get()) return;
    LoadedCopy second(c, "copy2");
    if (!second.get()) return;
    VirtualPlatform::Reset();
    Host host_a(*first.get());
    Host host_b(*second.get());
    // Each call into either copy is announced, so a crash names its call.
    for (Host* host : {&host_a, &host_b})
        host->SetCallHook([&c](const LogEntry& call, bool returned) {
            if (!returned) c.CallStep(call);
        });
    std::string error;
    StepTexts a, b;
    Instance* x = host_a.NewInstance("a", &error);
    if (!x) {
        c.Fail(error);
        return;
    }
    const int half = kTwoCopiesSteps / 2;
    ScriptSteps(c, host_a, *x, 0, half, &a);
    Instance* y = host_b.NewInstance("b", &error);
    if (!y) {
        c.Fail(error);
        return;
    }
    ScriptSteps(c, host_b, *y, 0, half, &b);
    for (int step = half; step < kTwoCopiesSteps; ++step) {
        ScriptSteps(c, host_a, *x, step, 1, &a);
        ScriptSteps(c, host_b, *y, step, 1, &b);
    }
    std::string difference = StepDifference(b, a);
    if (!difference.empty())
        c.FailDiffer("the second copy (" + second.Path() +
                     ") differs from the first while both are "
                     "alive: " +
                     difference);
    host_a.Close(*x);
    host_b.Close(*y);
    for (const Host* host : {&host_a, &host_b})
        for (const Flag& flag : host->Flags()) c.Fail("host flagged: " + flag.message);
}

void CheckCallerFpu(Context& c) {
    const uint16_t cw = fpu::X87ControlWord();
    const uint32_t mx = fpu::MxcsrControl();
    struct State {
        const char* name;
        uint16_t cw;
        uint32_t mxcsr;
    };
    const State states[] = {
        {"the x87 control word at 24-bit precision",
         static_cast<uint16_t>((cw & ~fpu::kX87PrecisionMask) | fpu::kX87Precision24), mx},
        {"the x87 control word at 53-bit precision",
         static_cast<uint16_t>((cw & ~fpu::kX87PrecisionMask) | kX87Precision53), mx},
        {"MXCSR with flush-to-zero and denormals-are-zero", cw,
         mx | fpu::kMxcsrFlushToZero | fpu::kMxcsrDenormalsAreZero},
    };
    c.Step("the script under the default state");
    const StepTexts expected = ScriptTextsUnder(c, "the default state");
    for (const State& state : states) {
        c.Step(std::string("the script under ") + state.name);
        fpu::SetX87ControlWord(state.cw);
        fpu::SetMxcsr(state.mxcsr);
        StepTexts seen = ScriptTextsUnder(c, state.name);
        fpu::SetX87ControlWord(cw);
        fpu::SetMxcsr(mx);
        std::string difference = StepDifference(seen, expected);
        if (!difference.empty())
            c.FailDiffer(std::string("under ") + state.name +
                         " the pin results differ from the default state's: " + difference);
    }
}

void CheckHighPointers(Context& c) {
    std::string why;
    if (!high_heap::Start(&why)) {
        c.Skip("not run: " + why);
        return;
    }
    int host_imports = high_heap::Rebind(nullptr);
    int module_imports = high_heap::Rebind(c.Library().Handle());
    std::string probe(64, 'x');
    if (!high_heap::Contains(probe.data())) {
        c.Fail("the host's own allocations are not above 2 GB after rebinding its " +
               std::to_string(host_imports) + " heap imports");
        return;
    }
    const std::string where = "with pointers above 2 GB (heap at " +
                              Hex(static_cast<uint32_t>(high_heap::Base())) + "): ";
    {
        Context inner(c.Library(), c.Options(), c.StepOut());
        Session s(inner, true);
        Instance* a = s.New("a");
        if (a && (module_imports == 0 || !high_heap::Contains(a->Audio()) ||
                  !high_heap::Contains(a->Gui())))
            c.Warn("the module's records are not from the heap above 2 GB (" +
                   std::to_string(module_imports) + " of its heap imports rebound; records at " +
                   Pointer(a->Audio()) + ", " + Pointer(a->Gui()) + ")");
        s.Finish();
        if (inner.Failed()) {
            c.Fail(where + inner.Result().message);
            return;
        }
    }
    Rerun(c, c.Library(), kRerunInCallerState, where);
}

void CheckStackAlignment(Context& c) {
#if defined(_WIN32)
    c.Step("the script on a 16-byte-aligned stack");
    const StepTexts expected = ScriptTexts(c, false);
    gate::SetMisalignedStack(true);
    c.Step("the script on a 4-byte-aligned stack");
    StepTexts seen = ScriptTexts(c, false);
    std::string difference = StepDifference(seen, expected);
    if (!difference.empty())
        c.FailDiffer("on a 4-byte-aligned stack the results differ: " + difference);
    Rerun(c, c.Library(), kRerunInCallerState, "on a 4-byte-aligned stack: ");
    gate::SetMisalignedStack(false);
#else
    c.Skip(
        "not run: the i386 System V ABI guarantees a 16-byte-aligned stack on every call, and "
        "the native module is built for it (the .sem is checked under wine)");
#endif
}

namespace {

// What one run of env.threads saw: the audio objects' requests per block, the
// GUI objects' pins per step, and the flags both hosts raised.
struct ThreadRun {
    StepTexts audio;
    StepTexts gui;
    std::vector<std::string> flags;
};

void ProcessBlocks(Host& host, Instance& a, StepTexts* audio) {
    for (int block = 0; block < kThreadBlocks; ++block) {
        size_t from = host.Log().size();
        host.Process(a, 1);
        std::string text;
        for (size_t i = from; i < host.Log().size(); ++i)
            if (host.Log()[i].kind == LogKind::Request) text += RequestLine(host.Log()[i]) + "; ";
        audio->push_back(text);
    }
}

void DriveGui(Host& host, Instance& g, StepTexts* gui) {
    static const float kValues[] = {0.25f, -0.5f, 1.0f, 0.0f};
    for (int step = 0; step < kThreadSteps; ++step) {
        for (size_t i = 0; i < g.Pins().size(); ++i) {
            auto index = static_cast<int32_t>(i);
            if (g.IsFloatPin(index))
                host.SetPinFloat(g, index, kValues[(step + index) % 4], true);
            else
                host.SetPinInt(g, index, (step + index) % 2, true);
        }
        host.Idle(g, 1);
        std::string text = "pins";
        for (uint32_t bits : g.PinBits()) {
            text += ' ';
            text += Hex(bits);
        }
        gui->push_back(text);
    }
}

// Host A drives only the audio objects, on a thread of their own when
// `together`; host B only the GUI objects of the same library, on this one.
ThreadRun RunSides(Context& c, bool together) {
    ThreadRun result;
    VirtualPlatform::Reset();
    Host audio_host(c.Library());
    Host gui_host(c.Library());
    std::string error;
    c.Step(std::string("instances for the ") + (together ? "threaded" : "sequential") + " run");
    Instance* a = audio_host.NewInstance("audio", &error);
    Instance* g = a ? gui_host.NewInstance("gui", &error) : nullptr;
    if (!a || !g) {
        c.Fail(error);
        return result;
    }
    audio_host.Open(*a);
    gui_host.Initialise(*g, 1);
    auto audio_side = [&] { ProcessBlocks(audio_host, *a, &result.audio); };
    auto gui_side = [&] { DriveGui(gui_host, *g, &result.gui); };
    c.Step(together ? "audio objects processed on a thread of their own while the GUI "
                      "objects are driven on this one"
                    : "audio objects processed, then the GUI objects driven, on one thread");
    if (together) {
        AlongsideThread(audio_side, gui_side);
    } else {
        audio_side();
        gui_side();
    }
    audio_host.Close(*a);
    gui_host.Close(*g);
    for (const Host* host : {&audio_host, &gui_host})
        for (const Flag& flag : host->Flags()) result.flags.push_back(flag.message);
    return result;
}

}  // namespace

// The step texts of the two sides run together must equal those of the same
// two run one after the other.
void CheckThreads(Context& c) {
    ThreadRun alone = RunSides(c, false);
    if (c.Failed()) return;
    ThreadRun together = RunSides(c, true);
    for (const std::string& flag : together.flags) c.Fail("threaded run: host flagged: " + flag);
    for (const std::string& flag : alone.flags) c.Fail("sequential run: host flagged: " + flag);
    std::string audio = StepDifference(together.audio, alone.audio);
    if (!audio.empty())
        c.FailDiffer(
            "the audio objects' requests differ with the GUI objects driven on another "
            "thread: " +
            audio);
    std::string gui = StepDifference(together.gui, alone.gui);
    if (!gui.empty())
        c.FailDiffer(
            "the GUI objects' pins differ with the audio objects processed on another "
            "thread: " +
            gui);
}

}  // namespace semhost::validate
