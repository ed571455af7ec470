// Checks of virtual time: how it is bound, the Ctrl key, the clock's wrap.
#include <climits>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/Text.h"

namespace semhost::validate {

void CheckTimeBinding(Context& c) {
    c.Step("how the library's clock and Ctrl key are bound");
    TimeBinding binding = c.Library().Binding();
    if (binding == TimeBinding::NotRebound)
        c.Skip("the module's time is not virtual: " + c.Library().BindingText() +
               "; the timing checks are not run");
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
