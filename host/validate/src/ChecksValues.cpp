// values.*: the values a host may hold on the pins.
#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {
namespace {

void CheckValues(Context& c, bool floats) {
    Session s(c, true);
    Instance* a = s.Started("a");
    if (!a) return;
    SetBoolPins(c, s, *a, 1);  // busy first: idle calls on
    for (size_t i = 0; i < a->Pins().size(); ++i) {
        auto index = static_cast<int32_t>(i);
        if (a->IsFloatPin(index) != floats) continue;
        const PinInfo& pin = a->Pins()[i].info;
        if (floats) {
            for (float v : kFloatValues) {
                c.Step("set pin " + std::to_string(i) + " \"" + pin.name + "\" to " + FloatText(v));
                s.SessionHost().SetPinFloat(*a, index, v, true);
                Advance(c, s, 20);
            }
        } else {
            for (int32_t v : IntValues(pin)) {
                c.Step("set pin " + std::to_string(i) + " \"" + pin.name + "\" to " +
                       std::to_string(v));
                s.SessionHost().SetPinInt(*a, index, v, true);
                Advance(c, s, 20);
            }
        }
        // Leave the bool pins busy for the next pin.
        if (pin.datatype == DT_BOOL) s.SessionHost().SetPinInt(*a, index, 1, true);
        Advance(c, s, kBusyMs);
    }
}

}  // namespace

void CheckFloatValues(Context& c) {
    CheckValues(c, true);
}

void CheckIntValues(Context& c) {
    CheckValues(c, false);
}

}  // namespace semhost::validate
