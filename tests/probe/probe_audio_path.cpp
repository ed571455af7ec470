// se_probe loaded by a host of this program's own, on both builds (the .sem
// under wine): a host callback that answers HR_GET_PIN_COUNT from a list, so
// the probe's own question and the framework's get different answers, and,
// natively, an allocation count and a clock of the program's own.
//
//   probe_audio_path <library> <report folder> [two-sides]
//
// Cases, each printed as "ok <name>" or "FAIL <name>: <why>", then a line
// "N passed, N failed"; the exit status is 0 only when none failed. A fault
// in the module ends the program with the fault's status instead.
//   pin_count_2_then_0  the probe asks first and hears 2, the framework then
//                       hears 0 and allocates no pins: open, process, an event
//                       and close run without touching a pin.
//   pin_count_2_then_1  one pin allocated for the two the probe describes.
//   audio_path_quiet    (natively) the process function, the event entry and
//                       audio dispatcher calls, made 20 s after the last report
//                       with every contract break they can name, allocate
//                       nothing and write no file; the next GUI idle call
//                       writes the periodic report.
//   two_sides           (natively; alone when `two-sides` is given, the way
//                       the race tests run it under valgrind's DRD) an audio
//                       object processed and sent events on a thread of its
//                       own while a GUI object gets idle calls, input changes
//                       and periodic reports on this one, with nothing in the
//                       host to order the two: the record must bear it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "se_sdk2/se_records.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <thread>
#endif

namespace {

// The host's side of one audio object.
struct FakeHost {
    int32_t pin_counts[4] = {};  // HR_GET_PIN_COUNT answers, in order; the last repeats
    int answered = 0;
    uint32_t sample_clock = 0;
    float buffers[2][64] = {};
    int buffer_requests = 0;
};
FakeHost g_host;

int32_t SE_CDECL Callback(void* /*record*/, int32_t opcode, int32_t index, int32_t /*value*/,
                          void* /*ptr*/, float /*opt*/) {
    switch (opcode) {
        case HR_GET_PIN_COUNT: {
            const int i = g_host.answered < 3 ? g_host.answered : 3;
            ++g_host.answered;
            return g_host.pin_counts[i];
        }
        case HR_GET_PIN_BUFFER:
            ++g_host.buffer_requests;
            if (index < 0 || index > 1) return 0;
            return static_cast<int32_t>(reinterpret_cast<uintptr_t>(g_host.buffers[index]));
        case HR_GET_SAMPLE_CLOCK:
            return static_cast<int32_t>(g_host.sample_clock);
        default:
            return 0;
    }
}

#if !defined(_WIN32)
// Natively the program is the platform seam the library resolves against,
// and every operator new in the process comes here.
std::atomic<int32_t> g_ticks{0};
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
#endif

struct Library {
    SEGetModulePropertiesFn properties = nullptr;
    SEMakeModuleFn make = nullptr;

    bool Load(const char* path) {
#if defined(_WIN32)
        HMODULE module = LoadLibraryA(path);
        if (!module) return false;
        properties = reinterpret_cast<SEGetModulePropertiesFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "getModuleProperties")));
        make = reinterpret_cast<SEMakeModuleFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "makeModule")));
#else
        void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!module) return false;
        properties =
            reinterpret_cast<SEGetModulePropertiesFn>(dlsym(module, "getModuleProperties"));
        make = reinterpret_cast<SEMakeModuleFn>(dlsym(module, "makeModule"));
#endif
        return properties && make;
    }
};

Library g_library;
int g_failed = 0;
int g_passed = 0;

void Result(const char* name, const std::string& problem) {
    if (problem.empty()) {
        std::printf("ok %s\n", name);
        ++g_passed;
    } else {
        std::printf("FAIL %s: %s\n", name, problem.c_str());
        ++g_failed;
    }
}

SEAudioStruct* MakeAudio() {
    return static_cast<SEAudioStruct*>(g_library.make(0, MT_AUDIO, &Callback, nullptr));
}

// Open with the answers given, then a block, an event and close; the input's
// samples must reach the output only if both pins were bound.
void PinCountCase(const char* name, int32_t first, int32_t then) {
    g_host = FakeHost{};
    g_host.pin_counts[0] = first;
    g_host.pin_counts[1] = then;
    SEAudioStruct* audio = MakeAudio();
    if (!audio) return Result(name, "makeModule gave no audio record");
    audio->dispatcher(audio, OP_OPEN, 0, 0, nullptr, 0.0f);
    for (int i = 0; i < 64; ++i) g_host.buffers[0][i] = 0.5f;
    audio->process_function(audio->object, 0, 64);
    g_host.sample_clock = 64;
    SEEvent event = {64, ET_DATA, 1, 0, nullptr, 0};
    audio->event_function(audio->object, &event);
    audio->process_function(audio->object, 0, 64);
    audio->dispatcher(audio, OP_CLOSE, 0, 0, nullptr, 0.0f);
    std::string problem;
    if (g_host.answered != 2) problem = "asked " + std::to_string(g_host.answered) + " times";
    // Unbound pins: nothing written to a buffer the host never handed over.
    if (g_host.buffers[1][0] != 0.0f) problem += " the output was written without its pin";
    Result(name, problem);
}

#if !defined(_WIN32)
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void AudioPathQuiet(const std::string& report) {
    const char* name = "audio_path_quiet";
    g_host = FakeHost{};
    g_host.pin_counts[0] = 2;
    g_ticks = 0;
    std::remove(report.c_str());
    const int before_make = g_allocations;
    g_counting = true;
    SEAudioStruct* audio = MakeAudio();
    auto* gui = static_cast<SEGuiStruct*>(g_library.make(0, MT_GUI, &Callback, nullptr));
    g_counting = false;
    if (!audio || !gui) return Result(name, "makeModule gave no record");
    // The count bites: making the two objects took memory.
    if (g_allocations == before_make) return Result(name, "operator new is not counted");
    g_ticks = 20000;  // a periodic report is due from here on
    g_allocations = 0;
    g_counting = true;
    // Every audio-side call a running host makes, with each break the
    // process function and the event entry can note, noted here for the
    // first time: the process function before OP_OPEN and an event
    // off its sample; and the dispatcher's opcodes 7 and 10.
    audio->process_function(audio->object, 0, 16);
    // OP_OPEN allocates the pins, as it may: counted apart, and its file
    // check below still holds. Its pin count is not the probe's (a break).
    g_counting = false;
    g_host.pin_counts[0] = 3;
    g_host.pin_counts[1] = 2;
    audio->dispatcher(audio, OP_OPEN, 0, 0, nullptr, 0.0f);
    g_counting = true;
    audio->dispatcher(audio, OP_SET_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
    audio->dispatcher(audio, OP_SET_BLOCK_SIZE, 0, 64, nullptr, 0.0f);
    audio->dispatcher(audio, OP_RESERVED_7, 1, 2, nullptr, 0.0f);
    audio->dispatcher(audio, OP_RESERVED_10, 1, 2, nullptr, 0.0f);
    for (int block = 0; block < 8; ++block) {
        audio->process_function(audio->object, 0, 64);
        g_host.sample_clock += 64;
        SEEvent event = {g_host.sample_clock + 3, ET_DATA, block, 0, nullptr, 0};
        audio->event_function(audio->object, &event);
        audio->dispatcher(audio, OP_NOTIFY, 0, 0, nullptr, 0.0f);
    }
    const int allocations = g_allocations;
    g_counting = false;
    std::string problem;
    if (allocations != 0) problem = std::to_string(allocations) + " allocations on the audio side";
    if (Exists(report)) problem += " a report was written from an audio-side call";
    // The GUI idle call is where the periodic report goes.
    gui->dispatcher(gui, GOP_IDLE, 0, 0, nullptr, 0.0f);
    if (!Exists(report)) problem += " no periodic report from the GUI idle call";
    gui->dispatcher(gui, GOP_CLOSE, 0, 0, nullptr, 0.0f);
    audio->dispatcher(audio, OP_CLOSE, 0, 0, nullptr, 0.0f);
    Result(name, problem);
}

// The GUI side's host answers only what the probe's GUI object asks.
int32_t SE_CDECL GuiCallback(void* /*record*/, int32_t opcode, int32_t /*index*/, int32_t /*value*/,
                             void* ptr, float /*opt*/) {
    if (opcode == GHR_GET_PIN_VALUE && ptr) std::memset(ptr, 0, 4);
    return 0;
}

// The audio side's own clock and buffers: its thread alone touches them.
struct AudioSide {
    uint32_t clock = 0;
    float buffers[2][64] = {};
};
AudioSide g_audio_side;

int32_t SE_CDECL AudioCallback(void* /*record*/, int32_t opcode, int32_t index, int32_t /*value*/,
                               void* /*ptr*/, float /*opt*/) {
    switch (opcode) {
        case HR_GET_PIN_COUNT:
            return 2;
        case HR_GET_PIN_BUFFER:
            if (index < 0 || index > 1) return 0;
            return static_cast<int32_t>(reinterpret_cast<uintptr_t>(g_audio_side.buffers[index]));
        case HR_GET_SAMPLE_CLOCK:
            return static_cast<int32_t>(g_audio_side.clock);
        default:
            return 0;
    }
}

void TwoSides(const std::string& report) {
    const char* name = "two_sides";
    g_ticks = 0;
    std::remove(report.c_str());
    auto* audio = static_cast<SEAudioStruct*>(g_library.make(0, MT_AUDIO, &AudioCallback, nullptr));
    auto* gui = static_cast<SEGuiStruct*>(g_library.make(0, MT_GUI, &GuiCallback, nullptr));
    if (!audio || !gui) return Result(name, "makeModule gave no record");
    audio->dispatcher(audio, OP_OPEN, 0, 0, nullptr, 0.0f);
    gui->dispatcher(gui, GOP_INITIALISE, 0, 0, nullptr, 0.0f);
    constexpr int kRounds = 400;
    std::thread audio_thread([audio] {
        for (int block = 0; block < kRounds; ++block) {
            audio->process_function(audio->object, 0, 64);
            g_audio_side.clock += 64;
            // Every fourth one off its sample: a break noted on this thread.
            SEEvent event = {
                g_audio_side.clock + (block % 4 == 0 ? 1u : 0u), ET_DATA, block, 0, nullptr, 0};
            audio->event_function(audio->object, &event);
        }
    });
    for (int step = 0; step < kRounds; ++step) {
        g_ticks += 100;  // a periodic report every 100 idle calls
        gui->dispatcher(gui, GOP_IDLE, 0, 0, nullptr, 0.0f);
        gui->dispatcher(gui, GOP_PIN_CHANGED, step % 8, 0, nullptr, 0.0f);
    }
    audio_thread.join();
    gui->dispatcher(gui, GOP_CLOSE, 0, 0, nullptr, 0.0f);
    audio->dispatcher(audio, OP_CLOSE, 0, 0, nullptr, 0.0f);
    Result(name, Exists(report) ? "" : "no report");
}
#endif

}  // namespace

#if !defined(_WIN32)
extern "C" int32_t se_platform_tick_count(void) {
    return g_ticks;
}
extern "C" int16_t se_platform_ctrl_key_state(void) {
    return 0;
}

// Counted only while g_counting is on; sized and aligned forms all land in
// these two.
void* operator new(std::size_t size) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_counting) ++g_allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

int main(int argc, char** argv) {
    const bool two_sides_only = argc == 4 && std::strcmp(argv[3], "two-sides") == 0;
    if (argc != 3 && !two_sides_only) {
        std::fprintf(stderr, "usage: probe_audio_path LIBRARY REPORT_FOLDER [two-sides]\n");
        return 2;
    }
#if defined(_WIN32)
    SetEnvironmentVariableA("SE_PROBE_DIR", argv[2]);
#else
    setenv("SE_PROBE_DIR", argv[2], 1);
#endif
    if (!g_library.Load(argv[1])) {
        std::fprintf(stderr, "%s: cannot load it or find its exports\n", argv[1]);
        return 2;
    }
#if !defined(_WIN32)
    const std::string report = std::string(argv[2]) + "/se_probe-se_probe-" +
                               std::to_string(static_cast<unsigned>(getpid())) + ".json";
    if (!two_sides_only) {
        PinCountCase("pin_count_2_then_0", 2, 0);
        PinCountCase("pin_count_2_then_1", 2, 1);
        AudioPathQuiet(report);
    }
    TwoSides(report);
#else
    (void)two_sides_only;
    PinCountCase("pin_count_2_then_0", 2, 0);
    PinCountCase("pin_count_2_then_1", 2, 1);
#endif
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
