// life.*: the lifecycles of both objects.
#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {

// Runs the audio object and then the GUI object through open, work and close, each time with a
// second instance made after the first has closed. The audio check compares process_function
// around OP_OPEN and searches the host's log for the request that must go with a change. The GUI
// check makes no comparison of its own: it only drives pins and time through the Session.
void CheckAudioLifecycle(Context& c) {
    Session s(c, true);
    Instance* a = s.New("a");
    if (!a) return;
    SEProcessFn before = a->Audio()->process_function;
    // Taken after New, so requests sent while the instance was made cannot count as the notice for
    // OP_OPEN.
    size_t from = s.SessionHost().Log().size();
    c.Step("OP_OPEN to instance a");
    int32_t r = s.SessionHost().Open(*a);
    if (r != 0) c.Fail("OP_OPEN answered " + std::to_string(r) + ", expected 0");
    bool told = false;
    for (size_t i = from; i < s.SessionHost().Log().size(); ++i) {
        const LogEntry& e = s.SessionHost().Log()[i];
        told |= e.kind == LogKind::Request && e.opcode == HR_PROCESS_FUNCTION_CHANGED;
    }
    if (a->Audio()->process_function != before && !told)
        c.Fail("OP_OPEN changed process_function without HR_PROCESS_FUNCTION_CHANGED");
    c.Step("process 8 blocks of instance a");
    s.SessionHost().Process(*a, 8);
    s.Close(*a);
    // A second instance runs while the first is gone: nothing may come from
    // the first's records (the host flags it).
    Instance* b = s.New("b");
    if (!b) return;
    c.Step("OP_OPEN to instance b");
    s.SessionHost().Open(*b);
    c.Step("process 8 blocks of instance b");
    s.SessionHost().Process(*b, 8);
}

// Closes the first instance while its DT_BOOL pins are still set to 1, then switches the second
// one's on and off again.
void CheckGuiLifecycle(Context& c) {
    Session s(c, true);
    Instance* a = s.Started("a");
    if (!a) return;
    SetEveryPin(c, s, *a, 1, 0.25f);
    Advance(c, s, kBusyMs);
    SetEveryPin(c, s, *a, 0, 0.0f);
    Advance(c, s, kBusyMs);
    SetBoolPins(c, s, *a, 1);
    Advance(c, s, kBusyMs);
    s.Close(*a);  // closed while busy
    Instance* b = s.Started("b");
    if (!b) return;
    SetBoolPins(c, s, *b, 1);
    Advance(c, s, kBusyMs);
    SetBoolPins(c, s, *b, 0);
    Advance(c, s, kBusyMs);
}

}  // namespace semhost::validate
