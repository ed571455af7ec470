// gui.*: the GUI dispatcher.
#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {

// Sends the GUI object its known opcodes, then unknown ones, then initialise again with other
// flags, and judges each answer. Each call goes through one lambda, which compares the return
// value and, for unknown opcodes, also requires that no request was sent.
void CheckGuiOpcodes(Context& c) {
    Session s(c, true);
    Instance* a = s.New("a");
    if (!a) return;
    auto op = [&](int32_t opcode, int32_t index, bool any_requests_ok, bool zero_or_one) {
        std::string sent = "GUI " + OpText(opcode, index, 0, 0.0f);
        c.Step(sent);
        // The log length before the call marks where this call's own entries start.
        size_t from = s.SessionHost().Log().size();
        int32_t r = s.SessionHost().GuiCall(*a, opcode, index, 0, nullptr, 0.0f);
        bool ok = r == 0 || (zero_or_one && r == 1);
        if (!ok)
            c.Fail(sent + " answered " + std::to_string(r) + ", expected 0" +
                   (zero_or_one ? " or 1" : ""));
        if (any_requests_ok) return;
        const auto& log = s.SessionHost().Log();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].kind == LogKind::Request)
                c.Fail(sent + " sent " + RequestLine(log[i]) + ", expected no request");
    };
    op(GOP_INITIALISE, 1, true, false);
    for (int32_t opcode = GOP_OPCODE2; opcode <= GOP_LAST; ++opcode) {
        // Pin changed is sent once per pin, with the pin as index, instead of once with index 0.
        if (opcode == GOP_PIN_CHANGED) {
            for (size_t pin = 0; pin < a->Pins().size(); ++pin)
                op(opcode, static_cast<int32_t>(pin), true, false);
            continue;
        }
        // Idle alone may answer 1 as well as 0.
        op(opcode, 0, true, opcode == GOP_IDLE);
    }
    for (int32_t opcode : kUnknownGuiOpcodes) op(opcode, 0, false, false);
    for (int32_t flag : {0, 2, -1}) op(GOP_INITIALISE, flag, true, false);
}

}  // namespace semhost::validate
