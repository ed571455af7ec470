// Entry points of se_testmodule_guard_<fault> (GuardFaults.h), the fault
// picked by SE_GUARD_FAULT_<FAULT>.
#include "GuardFaults.h"
#include "se_sdk2/se_entry.h"

namespace {
using testmodule_guard::AudioPinGuiModule;
using testmodule_guard::FaultModule;
using Fault = testmodule_guard::Module::Fault;
}  // namespace

#if defined(SE_GUARD_FAULT_OVERRUN)
// Builds the module's entry points from one audio class and one GUI class, chosen at compile time.
// The first defined macro in the chain wins, and with none defined the #error stops the build. The
// audio faults instantiate FaultModule with their enumerator and keep the ordinary GUI class; the
// GUI fault does the reverse, pairing Fault::None with AudioPinGuiModule. Each branch passes its
// own name, so a new fault needs an enumerator, a branch and a name.
SE_MODULE_ENTRY_POINTS("se_testmodule_guard_overrun", "https://rv-modules.example/",
                       FaultModule<Fault::Overrun>, testmodule_audio::GuiModule)
#elif defined(SE_GUARD_FAULT_FLOOD)
SE_MODULE_ENTRY_POINTS("se_testmodule_guard_flood", "https://rv-modules.example/",
                       FaultModule<Fault::Flood>, testmodule_audio::GuiModule)
#elif defined(SE_GUARD_FAULT_INPUT)
SE_MODULE_ENTRY_POINTS("se_testmodule_guard_input", "https://rv-modules.example/",
                       FaultModule<Fault::Input>, testmodule_audio::GuiModule)
#elif defined(SE_GUARD_FAULT_READ)
SE_MODULE_ENTRY_POINTS("se_testmodule_guard_read", "https://rv-modules.example/",
                       FaultModule<Fault::Read>, testmodule_audio::GuiModule)
#elif defined(SE_GUARD_FAULT_OUTSIDE)
SE_MODULE_ENTRY_POINTS("se_testmodule_guard_outside", "https://rv-modules.example/",
                       FaultModule<Fault::Outside>, testmodule_audio::GuiModule)
#elif defined(SE_GUARD_FAULT_GUI_AUDIO)
SE_MODULE_ENTRY_POINTS("se_testmodule_guard_gui_audio", "https://rv-modules.example/",
                       FaultModule<Fault::None>, AudioPinGuiModule)
#else
#error "SE_GUARD_FAULT_<FAULT> picks the fault"
#endif
