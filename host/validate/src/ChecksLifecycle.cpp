// Checks of the GUI dispatcher and of the lifecycles of both objects.
#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {

// Sends each GUI opcode to a fresh instance and judges the answer and the requests logged during
// the call, then takes the audio and the GUI object through open, work and close twice. The log is
// append-only as used here: a check notes its size before a call and reads only what came after.
// In the lifecycle checks the second instance is made only after the first has been closed, so
// state left over from the first would meet a new object.
void CheckGuiOpcodes(Context& c) {
    Session s(c, true);
    Instance* a = s.New("a");
    if (!a) return;
    // Answer 0 always passes; 1 passes only with zero_or_one, so an idle call may answer 0 or 1
    // but not 2. Requests are judged only when any_requests_ok is false.
    auto op = [&](int32_t opcode, int32_t index, bool any_requests_ok, bool zero_or_one) {
        std::string sent = "GUI " + OpText(opcode, index, 0, 0.0f);
        c.Step(sent);
        size_t from = s.host().Log().size();
        int32_t r = s.host().GuiCall(*a, opcode, index, 0, nullptr, 0.0f);
        bool ok = r == 0 || (zero_or_one && r == 1);
        if (!ok)
            c.Fail(sent + " answered " + std::to_string(r) + ", expected 0" +
                   (zero_or_one ? " or 1" : ""));
        if (any_requests_ok) return;
        const auto& log = s.host().Log();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].kind == LogKind::Request)
                c.Fail(sent + " sent " + RequestLine(log[i]) + ", expected no request");
    };
    op(GOP_INITIALISE, 1, true, false);
    for (int32_t opcode = GOP_OPCODE2; opcode <= GOP_LAST; ++opcode) {
        // This opcode takes a pin number as its index, so it is sent once for each pin; with no
        // pins it is not sent at all.
        if (opcode == GOP_PIN_CHANGED) {
            for (size_t pin = 0; pin < a->Pins().size(); ++pin)
                op(opcode, static_cast<int32_t>(pin), true, false);
            continue;
        }
        op(opcode, 0, true, opcode == GOP_IDLE);
    }
    // Opcodes outside the known range must answer 0 and send nothing to the host.
    for (int32_t opcode : {13, 255, -1}) op(opcode, 0, false, false);
    for (int32_t flag : {0, 2, -1}) op(GOP_INITIALISE, flag, true, false);
}

void CheckAudioLifecycle(Context& c) {
    Session s(c, true);
    Instance* a = s.New("a");
    if (!a) return;
    SEProcessFn before = a->Audio()->process_function;
    // Only log entries from here on can show that OP_OPEN announced the change.
    size_t from = s.host().Log().size();
    c.Step("OP_OPEN to instance a");
    int32_t r = s.host().Open(*a);
    if (r != 0) c.Fail("OP_OPEN answered " + std::to_string(r) + ", expected 0");
    bool told = false;
    for (size_t i = from; i < s.host().Log().size(); ++i) {
        const LogEntry& e = s.host().Log()[i];
        told |= e.kind == LogKind::Request && e.opcode == HR_PROCESS_FUNCTION_CHANGED;
    }
    if (a->Audio()->process_function != before && !told)
        c.Fail("OP_OPEN changed process_function without HR_PROCESS_FUNCTION_CHANGED");
    c.Step("process 8 blocks of instance a");
    s.host().Process(*a, 8);
    s.Close(*a);
    // A second instance runs while the first is gone: nothing may come from
    // the first's records (the host flags it).
    Instance* b = s.New("b");
    if (!b) return;
    c.Step("OP_OPEN to instance b");
    s.host().Open(*b);
    c.Step("process 8 blocks of instance b");
    s.host().Process(*b, 8);
}

// The pins go up and down once before the close, so the first instance has been busy twice when it
// is closed.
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
