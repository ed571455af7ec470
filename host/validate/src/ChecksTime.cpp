// time.*: virtual time, how it is bound and the clock's wrap.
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
            "not run: the library imports neither clock nor GetAsyncKeyState, so the module "
            "reads no time the host could make virtual and has no binding of it to check: " +
            library.BindingText());
        return;
    }
    c.Warn(library.BindingText() + ": the module reads " +
           (bound.clock_found ? "the clock, virtual, and no Ctrl key"
                              : "the Ctrl key, virtual, and no clock") +
           " through the seam");
}

void CheckClockWrap(Context& c) {
    Session s(c, true);
    Instance* a = s.Started("a");
    if (!a) return;
    for (int32_t start : {INT32_MAX - 50, -50}) {
        c.Step("clock set to " + std::to_string(start));
        s.SessionHost().SetClock(start);
        SetBoolPins(c, s, *a, 1);
        Advance(c, s, kBusyMs);
        SetBoolPins(c, s, *a, 0);
        Advance(c, s, 30);
        SetBoolPins(c, s, *a, 1);  // pressed before the wrap, held across it
        s.SessionHost().SetClock(start - 100);
        Advance(c, s, kBusyMs);
    }
}

}  // namespace semhost::validate
