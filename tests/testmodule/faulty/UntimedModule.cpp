// se_testmodule_untimed (Windows only): a module that reads the time with
// GetTickCount instead of the C runtime's clock and never asks for the Ctrl
// key, so a host has nothing to rebind. The stand-in host must say so and
// the validator must mark its timing checks as not run, never as passed.
//
// Pin 0 "Ticks" (int, out): each idle call writes GetTickCount() to it.
#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"
#include "se_sdk2/se_entry.h"

extern "C" SE_DLLIMPORT unsigned long SE_STDCALL GetTickCount(void);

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
        GetPin(0).SetInt(static_cast<int32_t>(GetTickCount()));
        return true;
    }
};

}  // namespace untimed

SE_MODULE_ENTRY_POINTS("se_testmodule_untimed", "https://rv-modules.example/", untimed::Module,
                       untimed::GuiModule)
