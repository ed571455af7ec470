// Benchmarks of the real dispatch path against its floor.
//
// Each idle benchmark drives one module and mode through the stand-in host
// against its floor, a GUI object whose opcode 10 makes the module's requests
// as literal calls (bench/IdleStep.h, shared with the .sem benchmark under
// wine). "ratio" is the median of interleaved rounds' step time over floor
// time; the goal is at most 1.2. The dispatcher benchmarks compare an opcode that the
// framework answers with nothing against a record whose dispatcher returns 0.
// Allocations are counted by the operator new of this program.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "IdleStep.h"
#include "holdmeter/Pins.h"
#include "rotaflux/Pins.h"
#include "semhost/core/Host.h"
#include "semhost/core/VirtualPlatform.h"
#include "setest/LinkedModules.h"

// --- allocation counter ----------------------------------------------------

namespace {
long long g_allocations = 0;
}

void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++g_allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++g_allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using semhost::Host;
using semhost::Instance;
using semhost::LogEntry;
using semhost::LogKind;

// --- the dispatcher floor: records whose dispatchers return 0 at once ------

struct FloorGui {
    SEGuiStruct record;
};

struct FloorAudio {
    SEAudioStruct record;
};

int32_t SE_CDECL FloorGuiDispatch(SEGuiStruct* record, int32_t opcode, int32_t, int32_t, void*,
                                  float) {
    if (opcode == GOP_CLOSE) {
        delete static_cast<FloorGui*>(record->object);
        return 1;
    }
    return 0;
}

int32_t SE_CDECL FloorAudioDispatch(SEAudioStruct* record, int32_t opcode, int32_t, int32_t, void*,
                                    float) {
    if (opcode == OP_CLOSE) {
        delete static_cast<FloorAudio*>(record->object);
        return 1;
    }
    return 0;
}

void* SE_CDECL FloorMake(int32_t, int32_t type, SEHostCallback, void* handle) {
    if (type == MT_AUDIO) {
        auto* floor = new FloorAudio{};
        floor->record.magic = SE_MAGIC_AUDIO;
        floor->record.version = 1;
        floor->record.host_handle = handle;
        floor->record.object = floor;
        floor->record.dispatcher = &FloorAudioDispatch;
        return &floor->record;
    }
    auto* floor = new FloorGui{};
    floor->record.magic = SE_MAGIC_GUI;
    floor->record.version = 1;
    floor->record.dispatcher = &FloorGuiDispatch;
    floor->record.host_handle = handle;
    floor->record.object = floor;
    return &floor->record;
}

int32_t SE_CDECL FloorProperties(int32_t, SEModuleInfo*) {
    return 0;
}

using sebench::StartInstance;

// The module of the dispatcher and instance benchmarks.
constexpr char kRotaflux[] = "rv_Rotaflux";

// One idle step of a module and mode against its literal floor, in
// interleaved rounds of kCallsPerRound calls each (bench/IdleStep.h). The
// benchmark's own time is the step's; "ratio" is the median of the rounds'
// ratios, "step_ns" and "floor_ns" the medians of their times per call.
constexpr int kCallsPerRound = 64;

void BM_IdleStep(benchmark::State& state) {
    const auto setup = static_cast<sebench::Setup>(state.range(0));
    auto library = setest::LinkedModule(sebench::SetupModule(setup));
    sebench::IdleStep step(*library, setup);
    if (const std::string error = step.Error(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    long long allocated = 0;
    for (auto _ : state) {
        step.Round(kCallsPerRound, &g_allocations, &allocated);
        state.SetIterationTime(step.LastStepNs() * kCallsPerRound * 1e-9);
    }
    const sebench::IdleSummary summary = step.Summary();
    const double calls = static_cast<double>(state.iterations()) * kCallsPerRound;
    state.counters["requests"] = static_cast<double>(summary.requests);
    state.counters["step_ns"] = summary.step_ns;
    state.counters["floor_ns"] = summary.floor_ns;
    state.counters["ratio"] = summary.ratio;
    state.counters["allocs_per_idle"] = static_cast<double>(allocated) / calls;
    state.counters["allocs_per_request"] =
        summary.requests == 0 ? 0.0 : static_cast<double>(allocated) / calls / summary.requests;
    if (const std::string error = step.Error(); !error.empty()) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_IdleStep)
    ->ArgName("setup")
    ->Arg(sebench::ROTAFLUX_SHUTTLE)
    ->Arg(sebench::ROTAFLUX_CLICK)
    ->Arg(sebench::HOLDMETER_MODE0)
    ->Arg(sebench::HOLDMETER_MODE1)
    ->UseManualTime();

// A dispatcher call that reaches the framework and does nothing there,
// against a record whose dispatcher returns 0 at once. range(0): 0 GUI
// (opcode 2), 1 audio (OP_SET_SAMPLE_RATE).
void BM_Dispatcher(benchmark::State& state) {
    const bool audio = state.range(0) == 1;
    semhost::VirtualPlatform::Reset();
    auto library = setest::LinkedModule(kRotaflux);
    Host host(*library);
    host.SetLogLimit(4096);
    Instance* instance = StartInstance(host, "bench");
    auto floor_library =
        semhost::ModuleLibrary::FromEntryPoints("floor", &FloorProperties, &FloorMake);
    Host floor_host(*floor_library);
    floor_host.SetLogLimit(4096);
    Instance* floor = StartInstance(floor_host, "floor");
    auto call = [&](Host& h, Instance& i) {
        if (audio) {
            h.AudioCall(i, OP_SET_SAMPLE_RATE, 0, 0, nullptr, 44100.0f);
        } else {
            h.GuiCall(i, GOP_OPCODE2, 0, 0, nullptr, 0.0f);
        }
    };
    const long long allocations = g_allocations;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) call(host, *instance);
    const auto end = std::chrono::steady_clock::now();
    const double iterations = static_cast<double>(state.iterations());
    const long long allocated = g_allocations - allocations;
    const double ns = std::chrono::duration<double, std::nano>(end - start).count() / iterations;
    const int floor_calls = static_cast<int>(std::max(1000.0, iterations));
    for (int i = 0; i < 1000; ++i) call(floor_host, *floor);
    const auto floor_start = std::chrono::steady_clock::now();
    for (int i = 0; i < floor_calls; ++i) call(floor_host, *floor);
    const auto floor_end = std::chrono::steady_clock::now();
    const double floor_ns =
        std::chrono::duration<double, std::nano>(floor_end - floor_start).count() / floor_calls;
    state.counters["floor_ns"] = floor_ns;
    state.counters["ratio"] = ns / floor_ns;
    state.counters["allocs_per_call"] = static_cast<double>(allocated) / iterations;
    floor_host.Close(*floor);
}
BENCHMARK(BM_Dispatcher)->ArgName("audio")->Arg(0)->Arg(1);

void SE_CDECL FloorProcess(void*, int32_t, int32_t) {}

// One block of 64 samples through Host::Process to a process function that
// returns at once, with range(0) pin buffers handed out: what the host's
// buffer guards cost a process call (0 buffers: the call without them).
void BM_Process(benchmark::State& state) {
    const int32_t buffers = static_cast<int32_t>(state.range(0));
    semhost::VirtualPlatform::Reset();
    auto library = semhost::ModuleLibrary::FromEntryPoints("floor", &FloorProperties, &FloorMake);
    Host host(*library);
    host.SetLogLimit(4096);
    host.SetPinCount(buffers);
    Instance* instance = StartInstance(host, "floor");
    instance->Audio()->process_function = &FloorProcess;
    for (int32_t pin = 0; pin < buffers; ++pin) instance->PinBuffer(pin);
    for (auto _ : state) host.Process(*instance, 1);
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) *
                               static_cast<double>(semhost::SE_DEFAULT_BLOCK_SIZE),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (!host.Flags().empty()) state.SkipWithError(host.Flags()[0].message.c_str());
    host.Close(*instance);
}
BENCHMARK(BM_Process)->ArgName("buffers")->Arg(0)->Arg(2)->Arg(8);

// N instances of rv_Rotaflux in click mode, all held: one interval of virtual
// time makes one idle call for each. Reported per instance.
void BM_Instances(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    semhost::VirtualPlatform::Reset();
    auto library = setest::LinkedModule(kRotaflux);
    Host host(*library);
    host.SetLogLimit(1 << 16);
    host.SetIdleInterval(1);
    // Click mode moves from the first idle call on, so no instance needs an
    // advance of its own while the others already run.
    for (int i = 0; i < count; ++i) {
        Instance* instance = StartInstance(host, "i" + std::to_string(i));
        host.SetPinFloat(*instance, rotaflux::PIN_INCREMENT, 0.001f, true);
        host.SetPinInt(*instance, rotaflux::PIN_INFINITE, rotaflux::INFINITE_WRAP, true);
        host.SetPinInt(*instance, rotaflux::PIN_MODE, rotaflux::MODE_CLICK, true);
        host.SetPinInt(*instance, rotaflux::PIN_MOUSE_DOWN, 1, true);
    }
    const long long allocations = g_allocations;
    for (auto _ : state) host.Advance(1);
    const double calls = static_cast<double>(state.iterations()) * count;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["ns_per_instance"] =
        benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_idle"] = static_cast<double>(g_allocations - allocations) / calls;
}
BENCHMARK(BM_Instances)->ArgName("instances")->Arg(1)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
