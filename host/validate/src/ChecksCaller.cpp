// How a real host calls: with its own floating-point state, with pointers
// above 2 GB, on a stack aligned to 4 bytes only, and from two threads.
#include <functional>
#include <string>

#include "CheckSupport.h"
#include "Checks.h"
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
    kThreadBlocks = 1500,  // process calls of the audio thread
    kThreadSteps = 400,    // pin sets and idle calls of the GUI thread
};

// Bits 8 and 9 of the x87 control word hold the precision, and binary 10 there selects a 53-bit
// significand. The value is only the field, so it must be combined with a control word whose
// precision bits were cleared first.
constexpr uint16_t kX87Precision53 = 0x0200;

// The checks a caller's environment reruns.
const std::initializer_list<const char*> kCallerSet = {
    "records.audio", "records.gui",    "pins.walk",    "audio.known_opcodes",
    "gui.opcodes",   "life.audio",     "life.gui",     "values.float",
    "values.int",    "instances.many", "random.events"};

// Plays the whole script on one new instance in a session of its own, so two traces can be
// compared from the same starting point. If the instance cannot be created the trace comes back
// empty.
Trace ScriptTrace(Context& c, bool watch_fpu) {
    Trace trace;
    Session s(c, true);
    // Turned on before the instance is made, so that the calls creating it are watched as well.
    if (watch_fpu) s.WatchFpu();
    Instance* a = s.New("a");
    if (a) ScriptSteps(c, s.host(), *a, 0, kScriptSteps, &trace);
    return trace;
}

// The script under `state`, its failures (each call that changed the FPU
// state) summed up in one failure of c that names the state.
Trace ScriptTraceUnder(Context& c, const std::string& state) {
    // A context of its own keeps the script's failures apart from those of c, where they would
    // otherwise land one by one without the name of the state.
    Context inner(c.Library(), c.Options(), c.StepOut());
    Trace trace = ScriptTrace(inner, true);
    if (inner.Failed()) {
        std::string first = inner.Result().message;
        // Only the text before the first "; " is kept: "A; B; C" is reported as "A (and more)",
        // while a lone "A" has no separator and is reported whole.
        size_t end = first.find("; ");
        c.Fail("under " + state + " a call did not leave the caller's state as it was: " +
               first.substr(0, end) + (end == std::string::npos ? "" : " (and more)"));
    }
    // Returned after a failure too, so the caller can still compare the results.
    return trace;
}

// Runs body on a thread of its own while the caller runs its own part.
void AlongsideThread(const std::function<void()>& body, const std::function<void()>& here) {
#if defined(_WIN32)
    // GCC's win32 thread model has no std::thread.
    struct Start {
        // A static member, because CreateThread takes a plain function pointer with the WINAPI
        // calling convention, which a capturing lambda cannot become. The function to run travels
        // through the void pointer.
        static DWORD WINAPI Run(void* body) {
            (*static_cast<const std::function<void()>*>(body))();
            return 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, 0, &Start::Run, const_cast<std::function<void()>*>(&body),
                                 0, nullptr);
    // Without a second thread both parts still run once each, body first, which is also the order
    // of the sequential run in CheckThreads.
    if (!thread) {
        body();
        here();
        return;
    }
    here();
    // The thread works through a pointer to body and whatever body captured by reference, so this
    // function must not return before the thread has ended.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    std::thread thread(body);
    here();
    thread.join();
#endif
}

}  // namespace

void CheckCallerFpu(Context& c) {
    const uint16_t cw = fpu::X87ControlWord();
    const uint32_t mx = fpu::MxcsrControl();
    struct State {
        const char* name;
        uint16_t cw;
        uint32_t mxcsr;
    };
    // Each state alters one of the two registers and keeps the caller's value in the other, so a
    // difference can be put down to a single setting. The precision bits are masked out before the
    // new ones go in, since an OR alone could leave a mixture of both.
    const State states[] = {
        {"the x87 control word at 24-bit precision",
         static_cast<uint16_t>((cw & ~fpu::kX87PrecisionMask) | fpu::kX87Precision24), mx},
        {"the x87 control word at 53-bit precision",
         static_cast<uint16_t>((cw & ~fpu::kX87PrecisionMask) | kX87Precision53), mx},
        {"MXCSR with flush-to-zero and denormals-are-zero", cw,
         mx | fpu::kMxcsrFlushToZero | fpu::kMxcsrDenormalsAreZero},
    };
    c.Step("the script under the default state");
    const Trace expected = ScriptTraceUnder(c, "the default state");
    for (const State& state : states) {
        c.Step(std::string("the script under ") + state.name);
        fpu::SetX87ControlWord(state.cw);
        fpu::SetMxcsr(state.mxcsr);
        Trace seen = ScriptTraceUnder(c, state.name);
        // Restored before the traces are compared, so that the comparison, the message and the
        // next round run in the caller's own state.
        fpu::SetX87ControlWord(cw);
        fpu::SetMxcsr(mx);
        std::string difference = TraceDifference(seen, expected);
        if (!difference.empty())
            c.Fail(std::string("under ") + state.name +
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
    // 64 characters are too many for the buffer inside a std::string, so the text has to come from
    // the heap and its address shows where the host's allocations now go.
    std::string probe(64, 'x');
    if (!high_heap::Contains(probe.data())) {
        c.Fail("the host's own allocations are not above 2 GB after rebinding its " +
               std::to_string(host_imports) + " heap imports");
        return;
    }
    const std::string where = "with pointers above 2 GB (heap at " +
                              Hex(static_cast<uint32_t>(high_heap::Base())) + "): ";
    {
        // The failures of this trial are gathered separately so that they can be reported with the
        // high-pointer prefix.
        Context inner(c.Library(), c.Options(), c.StepOut());
        Session s(inner, true);
        Instance* a = s.New("a");
        // Records outside the high heap bring a warning, not a failure, and the reruns below still
        // take place.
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
    Rerun(c, c.Library(), kCallerSet, where);
}

void CheckStackAlignment(Context& c) {
#if defined(_WIN32)
    c.Step("the script on a 16-byte-aligned stack");
    const Trace expected = ScriptTrace(c, false);
    // Stays on through the reruns below and is turned off only after them. The expected trace has
    // to be taken before this call.
    gate::SetMisalignedStack(true);
    c.Step("the script on a 4-byte-aligned stack");
    Trace seen = ScriptTrace(c, false);
    std::string difference = TraceDifference(seen, expected);
    if (!difference.empty()) c.Fail("on a 4-byte-aligned stack the results differ: " + difference);
    Rerun(c, c.Library(), kCallerSet, "on a 4-byte-aligned stack: ");
    gate::SetMisalignedStack(false);
#else
    c.Skip(
        "not run: the i386 System V ABI guarantees a 16-byte-aligned stack on every call, and "
        "the native module is built for it (the .sem is checked under wine)");
#endif
}

// Host A drives only the audio objects, on a thread of their own; host B
// only the GUI objects of the same library, on this one. Each run's traces
// must equal those of the same two runs one after the other.
void CheckThreads(Context& c) {
    struct Run {
        Trace audio;
        Trace gui;
        std::vector<std::string> flags;
    };
    // Does one complete run on new hosts and instances. The two sides share no lock: each uses its
    // own host and instance and appends to its own trace, and the flags are read only after both
    // have ended.
    auto run = [&](bool together) {
        Run result;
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
        auto audio_side = [&] {
            for (int block = 0; block < kThreadBlocks; ++block) {
                // Marks where the log stood, so that the text holds just the requests this block
                // added.
                size_t from = audio_host.Log().size();
                audio_host.Process(*a, 1);
                std::string text;
                for (size_t i = from; i < audio_host.Log().size(); ++i)
                    if (audio_host.Log()[i].kind == LogKind::Request)
                        text += RequestLine(audio_host.Log()[i]) + "; ";
                // Pushed even when the block made no request, so entry n of the trace belongs to
                // block n in both runs.
                result.audio.push_back(text);
            }
        };
        auto gui_side = [&] {
            static const float kValues[] = {0.25f, -0.5f, 1.0f, 0.0f};
            for (int step = 0; step < kThreadSteps; ++step) {
                for (size_t i = 0; i < g->Pins().size(); ++i) {
                    auto index = static_cast<int32_t>(i);
                    // The value depends only on step and pin, so both runs set the same ones: at
                    // step 1, pin 2 gets kValues[3], 0.0f, if it is a float pin, and otherwise 3 %
                    // 2, which is 1.
                    if (g->IsFloatPin(index))
                        gui_host.SetPinFloat(*g, index, kValues[(step + index) % 4], true);
                    else
                        gui_host.SetPinInt(*g, index, (step + index) % 2, true);
                }
                gui_host.Idle(*g, 1);
                std::string text = "pins";
                // Bit patterns rather than printed numbers, so that even a difference in the last
                // bit shows.
                for (uint32_t bits : g->PinBits()) {
                    text += ' ';
                    text += Hex(bits);
                }
                result.gui.push_back(text);
            }
        };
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
    };
    Run alone = run(false);
    // Without a complete sequential run there is nothing to measure the threaded one against.
    if (c.Failed()) return;
    Run together = run(true);
    for (const std::string& flag : together.flags) c.Fail("threaded run: host flagged: " + flag);
    for (const std::string& flag : alone.flags) c.Fail("sequential run: host flagged: " + flag);
    std::string audio = TraceDifference(together.audio, alone.audio);
    if (!audio.empty())
        c.Fail(
            "the audio objects' requests differ with the GUI objects driven on another "
            "thread: " +
            audio);
    std::string gui = TraceDifference(together.gui, alone.gui);
    if (!gui.empty())
        c.Fail(
            "the GUI objects' pins differ with the audio objects processed on another "
            "thread: " +
            gui);
}

}  // namespace semhost::validate
