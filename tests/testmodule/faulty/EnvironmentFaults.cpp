/*
 * Implements the variants of se_testmodule whose behaviour depends on the process around them.
 * Each class overrides a constructor, Initialise, Open or the idle or process call, adds its own
 * step and leaves the rest to the base class. What they share sits outside the objects, in
 * file-level variables or in the process environment.
 */
#include "EnvironmentFaults.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testmodule {
namespace {

void* g_per_load = nullptr;  // the leaked block; a new load starts at null again

int32_t g_racy_calls = 0;  // the fault: written by both sides, with no synchronisation

constexpr const char* kCounterName = "SE_TESTMODULE_SHARED_COUNT";

// An unset variable gives 1 and a stored "1" gives 2; text that is not a number counts as 0 and so
// gives 1.
int32_t NextSharedNumber() {
    const char* text = std::getenv(kCounterName);
    int32_t number = text ? static_cast<int32_t>(std::atoi(text)) + 1 : 1;
    char value[16];
    std::snprintf(value, sizeof value, "%d", static_cast<int>(number));
#if defined(_WIN32)
    char assignment[64];
    std::snprintf(assignment, sizeof assignment, "%s=%s", kCounterName, value);
    _putenv(assignment);
#else
    setenv(kCounterName, value, 1);
#endif
    return number;
}

}  // namespace

LeakyGuiModule::LeakyGuiModule(SEHostCallback callback, void* host_handle)
    : GuiModule(callback, host_handle) {
    if (!g_per_load) {
        g_per_load = std::malloc(64 * 1024);
        // Writing to the block makes the system back its pages with real memory.
        if (g_per_load) std::memset(g_per_load, 1, 64 * 1024);
    }
}

SharedGuiModule::SharedGuiModule(SEHostCallback callback, void* host_handle)
    : GuiModule(callback, host_handle), m_number(NextSharedNumber()) {}

void SharedGuiModule::Initialise(bool flag) {
    GuiModule::Initialise(flag);
    // Comes after the base Initialise, which sets Count to 0 and would wipe the number.
    GetPin(PIN_COUNT).SetInt(m_number);
}

FpuGuiModule::FpuGuiModule(SEHostCallback callback, void* host_handle)
    : GuiModule(callback, host_handle) {}

bool FpuGuiModule::OnIdle() {
    // A fresh process's state: x87 at 64-bit precision, MXCSR without FTZ/DAZ.
    const uint16_t x87 = 0x037F;
    const uint32_t mxcsr = 0x1F80;
    // Both loads come before the base idle call, so its float arithmetic already runs under these
    // settings.
    __asm__ volatile("fldcw %0" : : "m"(x87));
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    return GuiModule::OnIdle();
}

RacyModule::RacyModule(SEHostCallback callback, void* host_handle)
    : Module(callback, host_handle) {}

void RacyModule::Open() {
    Module::Open();
    // Set last, since Module::Open installs Process.
    SetProcessFunction(static_cast<SEProcessFunction>(&RacyModule::RacyProcess));
}

void SE_CDECL RacyModule::RacyProcess(int32_t buffer_offset, int32_t sample_frames) {
    ++g_racy_calls;
    Process(buffer_offset, sample_frames);
}

RacyGuiModule::RacyGuiModule(SEHostCallback callback, void* host_handle)
    : GuiModule(callback, host_handle) {}

bool RacyGuiModule::OnIdle() {
    ++g_racy_calls;
    return GuiModule::OnIdle();
}

}  // namespace testmodule
