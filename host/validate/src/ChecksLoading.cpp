// How the module is loaded in a real host's process: after foreign copies of
// the MinGW runtime, at an address other than its preferred base, loaded and
// freed many times, and twice from two paths at once.
#include <string>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/ProcessProbe.h"
#include "semhost/core/Text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace semhost::validate {
namespace {

enum : int32_t {
    kLoadCycles = SE_VALIDATE_LOAD_CYCLES,
    kWarmupCycles =
        SE_VALIDATE_LOAD_WARMUP,  // the loader's and the C runtime's first-use caches settle
    kTwoCopiesSteps = kScriptSteps,
};

// What 1,000 cycles may leave behind: four pages of loader and heap
// bookkeeping (the shipped modules leave 0 bytes under wine, 77 natively), so
// a leak of 17 bytes a load is already too much. A handle or two may be a
// cache of the system's on Windows; natively no descriptor may stay open.
constexpr int64_t kMemorySlack = 16 * 1024;
#if defined(_WIN32)
constexpr int64_t kHandleSlack = 2;
#else
constexpr int64_t kHandleSlack = 0;
#endif

// The checks a foreign or relocated load reruns.
const std::initializer_list<const char*> kRerunSet = {
    "life.audio",       "life.gui",     "pins.walk",  "pins.names",   "pins.enum_lists",
    "pins.undescribed", "values.float", "values.int", "random.events"};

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
    Rerun(c, *copy.get(), kRerunSet, "after the MinGW runtimes were loaded: ");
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
    Rerun(c, library, kRerunSet,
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
    VirtualPlatform::Reset();
    auto cycle = [&](int n) {
        c.Step("load/free cycle " + std::to_string(n) + ": load, an instance opened, busy, " +
               "processed and closed, free");
        std::unique_ptr<ModuleLibrary> library = ModuleLibrary::Load(path, &error);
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
        return !c.Failed();
    };
    bool ok = true;
    for (int n = 0; ok && n < kWarmupCycles; ++n) ok = cycle(n);
    ProcessUse before = MeasureProcess();
    for (int n = 0; ok && n < kLoadCycles; ++n) ok = cycle(kWarmupCycles + n);
    ProcessUse after = MeasureProcess();
    RemoveFile(path);
    if (!ok) return;
    int64_t memory = after.memory - before.memory;
    int64_t handles = after.handles - before.handles;
    const std::string what = std::string(" (") + ProcessUseText() + ", after " +
                             std::to_string(kLoadCycles) + " cycles)";
    if (memory > kMemorySlack)
        c.Fail("memory grew by " + std::to_string(memory) + " bytes, more than the slack of " +
               std::to_string(kMemorySlack) + what);
    if (handles > kHandleSlack)
        c.Fail("handles grew by " + std::to_string(handles) + ", more than the slack of " +
               std::to_string(kHandleSlack) + what);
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
    std::string error;
    Trace a, b;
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
    std::string difference = TraceDifference(b, a);
    if (!difference.empty())
        c.Fail("the second copy (" + second.Path() +
               ") differs from the first while both are "
               "alive: " +
               difference);
    host_a.Close(*x);
    host_b.Close(*y);
    for (const Host* host : {&host_a, &host_b})
        for (const Flag& flag : host->Flags()) c.Fail("host flagged: " + flag.message);
}

}  // namespace semhost::validate
