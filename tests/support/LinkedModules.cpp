#include "setest/LinkedModules.h"

#include "holdmeter/GuiModule.h"
#include "holdmeter/Module.h"
#include "holdmeter/Pins.h"
#include "rotaflux/GuiModule.h"
#include "rotaflux/Module.h"
#include "rotaflux/Pins.h"
#include "setest/Linked.h"

namespace setest {

namespace {

using semhost::Host;
using semhost::Instance;

// The names of the linked modules: tests/support/CMakeLists.txt reads them
// from these lines (`constexpr char k...[] = "<module>";`) and links their
// cores, so one name here and one row below link a module in, soak it and
// replay the fuzz corpus on it (fuzz/CMakeLists.txt).
constexpr char kRotaflux[] = "rv_Rotaflux";
constexpr char kHoldmeter[] = "rv_Holdmeter";

// A small increment at full upward deflection, wrapping: every idle call moves
// the position and writes it.
void KeepRotafluxBusy(Host& host, Instance& instance) {
    host.SetPinFloat(instance, rotaflux::PIN_INCREMENT, 0.001f, true);
    host.SetPinFloat(instance, rotaflux::PIN_DEFLECTION, 1.0f, true);  // full, upward
    host.SetPinInt(instance, rotaflux::PIN_INFINITE, rotaflux::INFINITE_WRAP, true);
}

// Output as a fraction of a 1000 ms maximum, past the 500 ms after
// Initialise in which the timer ignores presses. A hold longer than the
// maximum gives Output 1 (se_soak checks it).
void KeepHoldmeterBusy(Host& host, Instance& instance) {
    host.SetPinFloat(instance, holdmeter::PIN_MAXIMUM_DURATION, 1000.0f, true);
    host.SetPinInt(instance, holdmeter::PIN_MODE, holdmeter::MODE_ANIMATION_POSITION, true);
    host.Advance(501);
}

const LinkedModuleRow kLinkedModules[] = {
    {kRotaflux, [] { return Linked<kRotaflux, rotaflux::Module, rotaflux::GuiModule>(); },
     rotaflux::PIN_MOUSE_DOWN, &KeepRotafluxBusy},
    {kHoldmeter, [] { return Linked<kHoldmeter, holdmeter::Module, holdmeter::GuiModule>(); },
     holdmeter::PIN_MOUSE_DOWN, &KeepHoldmeterBusy},
};

}  // namespace

std::span<const LinkedModuleRow> LinkedModules() {
    return kLinkedModules;
}

const LinkedModuleRow* FindLinkedModule(const std::string& name) {
    for (const LinkedModuleRow& row : kLinkedModules) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

std::unique_ptr<semhost::ModuleLibrary> LinkedModule(const std::string& name) {
    const LinkedModuleRow* row = FindLinkedModule(name);
    return row ? row->make() : nullptr;
}

}  // namespace setest
