// Benchmarks of the real dispatch path against its floor.
//
// Each idle benchmark drives one module and mode through the stand-in host
// (Host::Idle: the host's GUI call, the framework's dispatcher, the module's
// OnIdle and its pin requests through the host callback). Its floor is a GUI
// object of our own in the same host whose opcode 10 makes the very requests
// the module made in one idle step (recorded from the log), directly into the
// same host callback. "ratio" is the idle step's time over the floor's; the
// goal is at most 1.2. The dispatcher benchmarks compare an opcode that the
// framework answers with nothing against a record whose dispatcher returns 0.
// Allocations are counted by the operator new of this program.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "holdmeter/Pins.h"
#include "rotaflux/Pins.h"
#include "semhost/Host.h"
#include "semhost/VirtualPlatform.h"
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

// --- the floor: a hand-made GUI (and, for the audio floor, audio) record ----

struct Request {
    int32_t opcode, index, value;
    bool with_buffer;
    float opt;
};

std::vector<Request> g_script;         // what the floor's opcode 10 sends
SEMakeModuleFn g_real_make = nullptr;  // the module whose audio side describes the pins

struct FloorGui {
    SEGuiStruct record;
};

struct FloorAudio {
    SEAudioStruct record;
    SEHostCallback callback;
};

int32_t SE_CDECL FloorGuiDispatch(SEGuiStruct* record, int32_t opcode, int32_t, int32_t, void*,
                                  float) {
    if (opcode == GOP_IDLE) {
        int32_t buffer = 0;
        for (const Request& r : g_script) {
            Host::Callback(record, r.opcode, r.index, r.value, r.with_buffer ? &buffer : nullptr,
                           r.opt);
        }
        return 1;
    }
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

void* SE_CDECL FloorMake(int32_t index, int32_t type, SEHostCallback callback, void* handle) {
    if (type == MT_AUDIO && g_real_make) return g_real_make(index, type, callback, handle);
    if (type == MT_AUDIO) {
        auto* floor = new FloorAudio{};
        floor->record.magic = SE_MAGIC_AUDIO;
        floor->record.version = 1;
        floor->record.host_handle = handle;
        floor->record.object = floor;
        floor->record.dispatcher = &FloorAudioDispatch;
        floor->callback = callback;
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

// --- set-ups ----------------------------------------------------------------

enum Setup { ROTAFLUX_SHUTTLE, ROTAFLUX_CLICK, HOLDMETER_MODE0, HOLDMETER_MODE1 };

std::unique_ptr<semhost::ModuleLibrary> LibraryFor(Setup setup) {
    return setup <= ROTAFLUX_CLICK ? setest::LinkedRotaflux() : setest::LinkedHoldmeter();
}

// Pins that keep the module working on every idle call, then a press.
void Prepare(Host& host, Instance& instance, Setup setup) {
    if (setup <= ROTAFLUX_CLICK) {
        host.SetPinFloat(instance, rotaflux::PIN_INCREMENT, 0.001f, true);
        host.SetPinFloat(instance, rotaflux::PIN_DEFLECTION, 1.0f, true);
        host.SetPinInt(instance, rotaflux::PIN_INFINITE, rotaflux::INFINITE_WRAP, true);
        host.SetPinInt(instance, rotaflux::PIN_MODE,
                       setup == ROTAFLUX_CLICK ? rotaflux::MODE_CLICK : rotaflux::MODE_SHUTTLE,
                       true);
        host.SetPinInt(instance, rotaflux::PIN_MOUSE_DOWN, 1, true);
    } else {
        host.SetPinFloat(instance, holdmeter::PIN_MAXIMUM_DURATION, 1000000.0f, true);
        host.SetPinInt(instance, holdmeter::PIN_MODE,
                       setup == HOLDMETER_MODE1 ? holdmeter::MODE_MILLISECONDS
                                                : holdmeter::MODE_ANIMATION_POSITION,
                       true);
        host.Advance(501);  // past the start-up window
        host.SetPinInt(instance, holdmeter::PIN_MOUSE_DOWN, 1, true);
    }
    host.Advance(20);  // past the shuttle's start delay
}

Instance* Start(Host& host, const std::string& name) {
    std::string error;
    Instance* instance = host.NewInstance(name, &error);
    if (!instance) std::abort();
    host.Open(*instance);
    host.Initialise(*instance, 0);
    return instance;
}

// The requests one idle step makes, from the log.
std::vector<Request> RecordIdleStep(Host& host, Instance& instance) {
    host.ClearLog();
    host.Idle(instance, 1);
    std::vector<Request> script;
    for (const LogEntry& e : host.Log()) {
        if (e.kind == LogKind::Request && e.depth == 1)
            script.push_back(Request{e.opcode, e.index, e.value, e.ptr != nullptr, e.opt});
    }
    host.ClearLog();
    return script;
}

double NanosPerCall(Host& host, Instance& instance, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) host.Idle(instance, 1);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

// One idle step of a module and mode, with its floor measured beside it.
void BM_IdleStep(benchmark::State& state) {
    const Setup setup = static_cast<Setup>(state.range(0));
    semhost::VirtualPlatform::Reset();
    auto library = LibraryFor(setup);
    Host host(*library);
    host.SetLogLimit(4096);
    host.SetIdleInterval(1);
    Instance* instance = Start(host, "bench");
    Prepare(host, *instance, setup);
    const std::vector<Request> script = RecordIdleStep(host, *instance);

    // The floor, in its own host with the same pins.
    g_script = script;
    g_real_make = library->MakeModuleEntry();
    auto floor_library =
        semhost::ModuleLibrary::FromEntryPoints("floor", &FloorProperties, &FloorMake);
    Host floor_host(*floor_library);
    floor_host.SetLogLimit(4096);
    Instance* floor = Start(floor_host, "floor");

    const long long allocations = g_allocations;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) host.Idle(*instance, 1);
    const auto end = std::chrono::steady_clock::now();
    const long long allocated = g_allocations - allocations;
    const double iterations = static_cast<double>(state.iterations());
    const double step_ns =
        std::chrono::duration<double, std::nano>(end - start).count() / iterations;

    // Warm the floor and measure it for as many calls as the step had.
    NanosPerCall(floor_host, *floor, 1000);
    const double floor_ns =
        NanosPerCall(floor_host, *floor, static_cast<int>(std::max(1000.0, iterations)));
    state.counters["requests"] = static_cast<double>(script.size());
    state.counters["floor_ns"] = floor_ns;
    state.counters["ratio"] = step_ns / floor_ns;
    state.counters["allocs_per_idle"] = static_cast<double>(allocated) / iterations;
    state.counters["allocs_per_request"] =
        script.empty() ? 0.0 : static_cast<double>(allocated) / iterations / script.size();
    floor_host.Close(*floor);
    g_real_make = nullptr;
    if (!host.Flags().empty() || !floor_host.Flags().empty())
        state.SkipWithError(("host flag: " + (host.Flags().empty() ? floor_host.Flags()[0].message
                                                                   : host.Flags()[0].message))
                                .c_str());
}
BENCHMARK(BM_IdleStep)
    ->ArgName("setup")
    ->Arg(ROTAFLUX_SHUTTLE)
    ->Arg(ROTAFLUX_CLICK)
    ->Arg(HOLDMETER_MODE0)
    ->Arg(HOLDMETER_MODE1);

// A dispatcher call that reaches the framework and does nothing there,
// against a record whose dispatcher returns 0 at once. range(0): 0 GUI
// (opcode 2), 1 audio (OP_SET_SAMPLE_RATE).
void BM_Dispatcher(benchmark::State& state) {
    const bool audio = state.range(0) == 1;
    semhost::VirtualPlatform::Reset();
    auto library = setest::LinkedRotaflux();
    Host host(*library);
    host.SetLogLimit(4096);
    Instance* instance = Start(host, "bench");
    g_real_make = nullptr;
    g_script.clear();
    auto floor_library =
        semhost::ModuleLibrary::FromEntryPoints("floor", &FloorProperties, &FloorMake);
    Host floor_host(*floor_library);
    floor_host.SetLogLimit(4096);
    Instance* floor = Start(floor_host, "floor");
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

// N instances of rv_Rotaflux in click mode, all held: one interval of virtual
// time makes one idle call for each. Reported per instance.
void BM_Instances(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    semhost::VirtualPlatform::Reset();
    auto library = setest::LinkedRotaflux();
    Host host(*library);
    host.SetLogLimit(1 << 16);
    host.SetIdleInterval(1);
    // Click mode moves from the first idle call on, so no instance needs an
    // advance of its own while the others already run.
    for (int i = 0; i < count; ++i) {
        Instance* instance = Start(host, "i" + std::to_string(i));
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
