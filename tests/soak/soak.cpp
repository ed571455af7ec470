// Soak and scale of every linked module (setest/LinkedModules.h) in the
// stand-in host.
//
//   se_soak [--calls N] [--instances N]
//
// Defaults: SE_SOAK_CALLS / SE_SOAK_INSTANCES from the environment, else
// 200000 idle calls per module and 1000 instances, which run in seconds under
// the sanitizers. The full soak is --calls 10000000 --instances 10000. Each
// idle soak starts with a warm-up of 4096 calls that is not measured, so a
// short run gives as true an answer as a long one.
//
// 1. Idle: one instance held down, idle calls every virtual millisecond
//    across the clock's wrap, with Ctrl going up and down. The heap in use is
//    sampled after a warm-up and then every tenth of the run: it must not
//    grow. The module's outputs must stay what they should be.
// 2. Instances: N instances alive at once, all held, one round of idle calls
//    for all, then all closed: the heap returns to where it was before they
//    were created (a first round warms up the host's own vectors), and to
//    where it was before the host existed once the host is gone.
// Exit status 0 when everything held, 1 otherwise (each failure printed).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "holdmeter/Pins.h"
#include "rotaflux/Pins.h"
#include "semhost/core/Host.h"
#include "semhost/core/VirtualPlatform.h"
#include "setest/LinkedModules.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header is not installed for every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

using semhost::Host;
using semhost::Instance;
using semhost::VirtualPlatform;

int g_failures = 0;

void Fail(const std::string& what) {
    std::printf("FAIL: %s\n", what.c_str());
    ++g_failures;
}

// Bytes of heap in use now.
long long HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

long long Option(int argc, char** argv, const char* flag, const char* env, long long fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0) return std::atoll(argv[i + 1]);
    }
    if (const char* value = std::getenv(env)) return std::atoll(value);
    return fallback;
}

using setest::LinkedModuleRow;

// Request log entries kept before the log is emptied (its storage is kept).
constexpr size_t kLogLimit = 4096;

// What the module's outputs must be after `total` idle calls of one held
// press, by module; a module without a row has its heap and calls checked only.
void CheckRotafluxOutputs(const std::string& name, const Instance& instance, long long) {
    const float position = instance.GetFloat(rotaflux::PIN_POSITION);
    if (!(position >= 0.0f && position <= 1.0f))
        Fail(name + ": position " + std::to_string(position) + " after the soak");
}

// The hold is past the 1000 ms maximum of the module's keep_busy
// (setest/LinkedModules.h).
void CheckHoldmeterOutputs(const std::string& name, const Instance& instance, long long total) {
    if (instance.GetFloat(holdmeter::PIN_OUTPUT) != 1.0f)
        Fail(name + ": Output " + std::to_string(instance.GetFloat(holdmeter::PIN_OUTPUT)) +
             ", not 1");
    // "Click Duration (ms)" counts from the press, in float: exact below 2^24.
    const float held = instance.GetFloat(holdmeter::PIN_CLICK_DURATION);
    if (total < (1 << 24) && held != static_cast<float>(total))
        Fail(name + ": Click Duration " + std::to_string(held) + ", not " + std::to_string(total));
}

struct OutputCheck {
    const char* module;
    void (*check)(const std::string& name, const Instance& instance, long long total);
};
const OutputCheck kOutputChecks[] = {
    {"rv_Rotaflux", &CheckRotafluxOutputs},
    {"rv_Holdmeter", &CheckHoldmeterOutputs},
};

void CheckOutputs(const std::string& name, const Instance& instance, long long total) {
    for (const OutputCheck& row : kOutputChecks) {
        if (name == row.module) row.check(name, instance, total);
    }
}

void SoakIdle(const LinkedModuleRow& module, semhost::ModuleLibrary& library, long long calls) {
    const std::string name = module.name;
    Host host(library);
    host.SetIdleInterval(1);
    host.SetLogLimit(kLogLimit);
    long long idle_calls = 0;
    host.SetObserver([&](const Instance&) { ++idle_calls; });
    std::string error;
    Instance* instance = host.NewInstance("soak", &error);
    if (!instance) return Fail(name + ": " + error);
    host.Open(*instance);
    host.Initialise(*instance, 0);
    module.keep_busy(host, *instance);
    // Start shortly before the wrap of the signed clock, so the run crosses it.
    host.SetClock(2147483647 - 1000);
    host.SetPinInt(*instance, module.press_pin, 1, true);
    idle_calls = 0;

    // Warm-up, not measured: every idle call logs at least itself, so after
    // kLogLimit calls the request log has been emptied once and its storage
    // has its final size; and rv_Holdmeter's hold is past its maximum, so its
    // Output is 1 whatever the run's length. Without it a short run would
    // count the log's first growth as a leak.
    const long long warmup = static_cast<long long>(kLogLimit);
    host.Advance(static_cast<uint32_t>(warmup));
    const long long warm = HeapInUse();
    long long peak = warm;
    const long long chunk = calls / 10 > 0 ? calls / 10 : 1;
    for (long long done = 0; done < calls; done += chunk) {
        const long long step = calls - done < chunk ? calls - done : chunk;
        VirtualPlatform::SetCtrl((done / chunk) % 2 ? semhost::CtrlState::Down
                                                    : semhost::CtrlState::Up);
        host.Advance(static_cast<uint32_t>(step));
        const long long heap = HeapInUse();
        if (heap > peak) peak = heap;
    }
    VirtualPlatform::SetCtrl(semhost::CtrlState::Up);
    const long long total = warmup + calls;
    if (idle_calls != total)
        Fail(name + ": " + std::to_string(idle_calls) + " idle calls, not " +
             std::to_string(total));
    if (peak > warm)
        Fail(name + ": heap grew from " + std::to_string(warm) + " to " + std::to_string(peak) +
             " bytes during the idle calls");
    CheckOutputs(name, *instance, total);
    for (const auto& flag : host.Flags()) Fail(name + ": host flag: " + flag.message);
    std::printf(
        "%s: %lld idle calls across the clock's wrap (%lld of them warm-up); heap %lld bytes "
        "after warm-up, peak %lld\n",
        module.name, idle_calls, warmup, warm, peak);
}

// Creates `count` instances, holds them all down, makes one round of idle
// calls and closes them again. Returns false on a failure.
bool InstanceRound(Host& host, const LinkedModuleRow& module, long long count) {
    std::string error;
    for (long long i = 0; i < count; ++i) {
        Instance* instance = host.NewInstance("i" + std::to_string(i), &error);
        if (!instance) {
            Fail(std::string(module.name) + ": " + error);
            return false;
        }
        host.Open(*instance);
        host.Initialise(*instance, 0);
    }
    host.Advance(501);  // the timer ignores presses in its first 500 ms
    for (const auto& instance : host.Instances()) {
        host.SetPinInt(*instance, module.press_pin, 1, true);
    }
    host.Advance(static_cast<uint32_t>(host.IdleInterval()));
    long long on = 0;
    for (const auto& instance : host.Instances()) on += instance->IdleOn();
    if (on != count)
        Fail(std::string(module.name) + ": " + std::to_string(on) + " of " + std::to_string(count) +
             " instances have idle calls on");
    for (const auto& instance : host.Instances()) host.Close(*instance);
    host.ForgetClosed();
    host.ClearLog();
    return true;
}

void SoakInstances(const LinkedModuleRow& module, semhost::ModuleLibrary& library,
                   long long count) {
    const std::string name = module.name;
    const long long before_host = HeapInUse();
    {
        Host host(library);
        host.SetLogLimit(kLogLimit);
        if (!InstanceRound(host, module, count)) return;  // warms up the host's vectors
        const long long start = HeapInUse();
        if (!InstanceRound(host, module, count)) return;
        const long long after = HeapInUse();
        if (after != start)
            Fail(name + ": heap " + std::to_string(start) + " bytes before " +
                 std::to_string(count) + " instances, " + std::to_string(after) +
                 " after all were closed");
        for (const auto& flag : host.Flags()) Fail(name + ": host flag: " + flag.message);
        std::printf(
            "%s: %lld instances alive at once; heap %lld bytes before, %lld after closing\n",
            module.name, count, start, after);
    }
    const long long after_host = HeapInUse();
    if (after_host != before_host)
        Fail(name + ": heap " + std::to_string(before_host) + " bytes before the host, " +
             std::to_string(after_host) + " after it was destroyed");
}

}  // namespace

int main(int argc, char** argv) {
    const long long calls = Option(argc, argv, "--calls", "SE_SOAK_CALLS", 200000);
    const long long instances = Option(argc, argv, "--instances", "SE_SOAK_INSTANCES", 1000);
    // Advance takes at most 2^32 - 1 ms at a time; the chunks stay far below it.
    if (calls < 0 || calls > 4000000000LL || instances < 0) {
        std::fprintf(stderr, "se_soak: --calls must be 0..4000000000 and --instances 0 or more\n");
        return 2;
    }
    for (const LinkedModuleRow& module : setest::LinkedModules()) {
        const auto library = module.make();
        VirtualPlatform::Reset();
        SoakIdle(module, *library, calls);
        VirtualPlatform::Reset();
        SoakInstances(module, *library, instances);
    }
    std::printf("%s\n", g_failures == 0 ? "soak passed" : "soak FAILED");
    return g_failures == 0 ? 0 : 1;
}
