// se_testmodule_untimed: a module that reads the time through a counter of
// its own instead of the clock and the Ctrl key the host makes virtual, so a
// host has nothing to rebind. The stand-in host must say so, the validator
// must mark its timing checks as not run, never as passed, and two runs of
// it disagree: each check that compares runs fails, saying the module reads
// something the host does not control. A .sem reads QueryPerformanceCounter
// and imports neither clock nor GetAsyncKeyState; a .so reads
// clock_gettime and brings its own se_platform_tick_count, which the host
// cannot bind.
//
// Pin 0 "Ticks" (int, out): each idle call writes the counter's low bits to it.
#include <cstdint>

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"
#include "se_sdk2/se_entry.h"

#if defined(_WIN32)
extern "C" SE_DLLIMPORT int SE_STDCALL QueryPerformanceCounter(long long* count);

namespace {
int32_t Ticks() {
    long long count = 0;
    QueryPerformanceCounter(&count);
    return static_cast<int32_t>(count);
}
}  // namespace
#else
#include <time.h>

namespace {
int32_t Ticks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int32_t>(now.tv_nsec);
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t se_platform_tick_count(void) {
    return Ticks();
}
#endif

namespace untimed {

class Module : public SEModule_base {
public:
    using SEModule_base::SEModule_base;
    bool DescribePin(int32_t index, SEPinProperties* properties) override {
        if (index != 0 || !properties) return false;
        properties->name = "Ticks";
        properties->direction = DR_OUT;
        properties->datatype = DT_INT;
        properties->flags = IO_UI_COMMUNICATION;
        return true;
    }
};

class GuiModule : public SEGUI_base {
public:
    using SEGUI_base::SEGUI_base;
    void Initialise(bool) override { HostCall(GHR_SET_IDLE, 1); }
    bool OnIdle() override {
        GetPin(0).SetInt(Ticks());
        return true;
    }
};

}  // namespace untimed

SE_MODULE_ENTRY_POINTS("se_testmodule_untimed", "https://rv-modules.example/", untimed::Module,
                       untimed::GuiModule)
