// ctrl.*: the Ctrl key as the host may hold it.
#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {

// Runs one instance through the ways the host can present the Ctrl key: each state held over half
// of kBusyMs, then changed between single idle intervals. The bool pins stay at 1 until the last
// stretch, which repeats the held key with them at 0.
void CheckCtrl(Context& c) {
    Session s(c, true);
    Instance* a = s.Started("a");
    if (!a) return;
    SetBoolPins(c, s, *a, 1);
    const uint32_t tick = static_cast<uint32_t>(s.SessionHost().IdleInterval());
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
        // Even i holds the key and odd i releases it, so the loop ends at i = 39 with Ctrl up.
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

}  // namespace semhost::validate
