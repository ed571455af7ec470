// Checks of virtual time: how it is bound, the Ctrl key, the clock's wrap.
#include <climits>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {

// Every import of the clock and the Ctrl key that a library has is rebound;
// one it lacks is one the module does not read. With neither there is no
// binding to check: the module reads no time through them (or reads it some
// other way the host cannot see), so the check is skipped, not passed.
void CheckTimeBinding(Context& c) {
    c.Step("how the library's clock and Ctrl key are bound");
    const ModuleLibrary& library = c.Library();
    if (library.Binding() != TimeBinding::NotRebound) return;
    const ImportReport& bound = library.Imports();
    if (!bound.clock_found && !bound.key_state_found) {
        c.Skip(
            "not run: it needs the module to read the time, and the library imports neither "
            "clock nor GetAsyncKeyState: " +
            library.BindingText());
        return;
    }
    c.Warn(library.BindingText() + ": the module reads " +
           (bound.clock_found ? "the clock, virtual, and no Ctrl key"
                              : "the Ctrl key, virtual, and no clock") +
           " through the seam");
}

void CheckCtrl(Context& c) {
    Session s(c, true);
    Instance* a = s.Started("a");
    if (!a) return;
    SetBoolPins(c, s, *a, 1);
    const uint32_t tick = static_cast<uint32_t>(s.host().IdleInterval());
    struct Pattern {
        const char* name;
        CtrlState state;
    };
    for (const Pattern& p : {Pattern{"down", CtrlState::Down}, Pattern{"up", CtrlState::Up},
                             Pattern{"pressed since the last query", CtrlState::Pressed}}) {
        c.Step(std::string("Ctrl ") + p.name);
        VirtualPlatform::SetCtrl(p.state);
        Advance(c, s, kBusyMs / 2);
    }
    for (int i = 0; i < 40; ++i) {
        VirtualPlatform::SetCtrl(i % 2 ? CtrlState::Up : CtrlState::Down);
        c.Step("Ctrl toggled for idle call " + std::to_string(i));
        Advance(c, s, tick);
    }
    for (int i = 0; i < 10; ++i) {  // pressed again before every idle call
        VirtualPlatform::SetCtrl(CtrlState::Pressed);
        Advance(c, s, tick);
    }
    SetBoolPins(c, s, *a, 0);
    VirtualPlatform::SetCtrl(CtrlState::Down);
    Advance(c, s, kBusyMs / 2);
}

void CheckClockWrap(Context& c) {
    Session s(c, true);
    Instance* a = s.Started("a");
    if (!a) return;
    for (int32_t start : {INT32_MAX - 50, -50}) {
        c.Step("clock set to " + std::to_string(start));
        s.host().SetClock(start);
        SetBoolPins(c, s, *a, 1);
        Advance(c, s, kBusyMs);
        SetBoolPins(c, s, *a, 0);
        Advance(c, s, 30);
        SetBoolPins(c, s, *a, 1);  // pressed before the wrap, held across it
        s.host().SetClock(start - 100);
        Advance(c, s, kBusyMs);
    }
}

}  // namespace semhost::validate
