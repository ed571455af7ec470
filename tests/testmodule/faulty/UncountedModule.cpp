// se_testmodule_uncounted: se_testmodule whose audio object never asks the
// host for its pin count: its Open selects the process function without
// the framework's Open, so no pin is allocated, and the process function
// takes pin 0 without looking at PinCount(). The framework's check of the
// pin array reports it (natively as an assertion, on a .sem through the
// debugger output), and the call through the null pin that follows crashes
// every check that processes. One fault, so one line says it: the first
// check that meets it crashes, and each later one that crashes the same way
// is not run for it.
#include "TestModule.h"
#include "se_sdk2/se_entry.h"

namespace testmodule {
namespace {

class UncountedModule : public Module {
public:
    using Module::Module;
    void Open() override {
        SetProcessFunction(static_cast<SEProcessFunction>(&UncountedModule::Uncounted));
    }
    void SE_CDECL Uncounted(int32_t buffer_offset, int32_t sample_frames) {
        SEPin* pin = GetPin(0);  // the fault: PinCount() is 0, the pins were never made
        Process(buffer_offset, sample_frames + (pin->IsBound() ? 0 : 1));
    }
};

}  // namespace
}  // namespace testmodule

SE_MODULE_ENTRY_POINTS("se_testmodule_uncounted", "https://rv-modules.example/",
                       testmodule::UncountedModule, testmodule::GuiModule)
