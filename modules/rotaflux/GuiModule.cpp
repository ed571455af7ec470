#include "rotaflux/GuiModule.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "se_sdk2/se_entry.h"
#include "se_sdk2/se_platform.h"

namespace rotaflux {

// Float and double conversions below rely on IEEE arithmetic: a double beyond
// the float range rounds to infinity, NaN stays NaN.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

namespace {

// The exact sum a + b rounded once to float. Adding in double and then
// converting would round twice, and the second rounding can go the wrong way
// when the first lands on a midpoint between two floats. TwoSum gives the
// exact error of the double sum; where it is not zero the sum is moved to the
// neighbouring double with an odd last bit (round to odd), and with 29 bits
// to spare the conversion to float then rounds as the exact sum would.
float RoundSumToFloat(double a, double b) {
    const double sum = a + b;
    if (!std::isfinite(sum)) return static_cast<float>(sum);
    const double b_part = sum - a;
    const double a_part = sum - b_part;
    const double error = (a - a_part) + (b - b_part);
    if (error == 0.0) return static_cast<float>(sum);
    uint64_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    if ((bits & 1u) == 0) {
        // The exact sum lies beyond sum in the direction of error.
        if ((error > 0.0) == (sum > 0.0)) {
            ++bits;  // away from zero
        } else {
            --bits;  // toward zero
        }
    }
    double odd;
    std::memcpy(&odd, &bits, sizeof odd);
    return static_cast<float>(odd);
}

// "Increment" x factor; a product of two floats is exact in double. A
// deflection far outside 0..1 (beyond about 1.7e38) makes the factor, rounded
// to float, infinite; with an "Increment" of 0 the product would be 0 x inf,
// NaN, and a NaN position would stay in the pin for good, though every input
// is finite. No increment means no step, whatever the factor: that product is
// the zero that a huge finite factor would give (its sign is the product of
// the signs), so a signed-zero position comes out as it would below the
// overflow. Every finite factor takes the plain product, signed zeros included.
double ShuttleStepSize(float increment, float factor) {
    if (std::isinf(factor) && increment == 0.0f) {
        return std::signbit(factor) ? -static_cast<double>(increment)
                                    : static_cast<double>(increment);
    }
    return static_cast<double>(increment) * factor;
}

}  // namespace

GuiModule::GuiModule(SEHostCallback callback, void* host_handle)
    : SEGUI_base(callback, host_handle) {}

GuiModule::~GuiModule() {
    // The base destructor runs after this body in any case. An exception from
    // the host's callback stops here (where exceptions are on): destructors are noexcept, and
    // letting it go on would end the host.
    se::GuardEntry<int32_t>(0, [this] { return HostCall(GHR_SET_IDLE, 0); });
}

void GuiModule::Initialise(bool flag) {
    HostCall(GHR_SET_IDLE, 0);
    SEGUI_base::Initialise(flag);
    m_mode = GetPin(PIN_MODE).GetInt();
    // == catches -0 too; NaN compares unequal and stays.
    if (GetPin(PIN_INCREMENT).GetFloat() == 0.0f) {
        GetPin(PIN_INCREMENT).SetFloat(kDefaultIncrement);
    }
}

bool GuiModule::OnIdle() {
    if (m_mode == MODE_SHUTTLE) {
        const int32_t now = SETickCount();
        // Measured from the press, not from the previous step. The pin is read
        // as well: a mode change not yet notified stops the shuttle.
        if (SETickDiff(now, m_mouse_down_time) >= kShuttleDelayTicks &&
            GetPin(PIN_MODE).GetInt() == MODE_SHUTTLE) {
            ShuttleStep();
        }
    } else if (m_mode == MODE_CLICK) {
        ClickStep();
    }
    return true;
}

void GuiModule::OnOpcode6(int32_t /*value*/, int32_t /*index*/, void* /*ptr*/) {}

void GuiModule::OnPinValueChanged(SEGuiPinRef* pin) {
    if (pin == nullptr) return;
    switch (pin->index) {
        case PIN_MOUSE_DOWN:
            if (pin->GetInt() == 1) {
                m_mouse_down_time = SETickCount();
                HostCall(GHR_SET_IDLE, 1);
            }
            if (pin->GetInt() == 0) {
                HostCall(GHR_SET_IDLE, 0);
                GetPin(PIN_DEFLECTION).SetFloat(static_cast<float>(kDeflectionCentre));
            }
            break;
        case PIN_MODE:
            m_mode = GetPin(PIN_MODE).GetInt();
            break;
        default:
            break;
    }
}

// Every pin access below takes the shared handle and uses it at once: the
// limited position is computed before GetPin(PIN_POSITION) is asked for,
// because LimitPosition re-aims the handle at "Infinite ?".
void GuiModule::ShuttleStep() {
    m_ctrl_held = SECtrlKeyState() != 0;

    if (GetPin(PIN_DEFLECTION).GetFloat() > kDeflectionCentre) {
        const double d = GetPin(PIN_DEFLECTION).GetFloat();
        double scaled = kShuttleScale * (d - kDeflectionCentre);
        if (m_ctrl_held) scaled /= kCtrlUpDivisor;
        const float factor = static_cast<float>(scaled);
        const float position = GetPin(PIN_POSITION).GetFloat();
        const float increment = GetPin(PIN_INCREMENT).GetFloat();
        // A product of two floats is exact in double.
        const float x = RoundSumToFloat(position, ShuttleStepSize(increment, factor));
        const float limited = LimitPosition(x);
        GetPin(PIN_POSITION).SetFloat(limited);
    }

    if (GetPin(PIN_DEFLECTION).GetFloat() < kDeflectionCentre) {
        const double d = GetPin(PIN_DEFLECTION).GetFloat();
        double scaled = kShuttleScale * (kDeflectionCentre - d);
        if (m_ctrl_held) scaled /= kCtrlDownDivisor;
        const float factor = static_cast<float>(scaled);
        const float position = GetPin(PIN_POSITION).GetFloat();
        const float increment = GetPin(PIN_INCREMENT).GetFloat();
        const float x = RoundSumToFloat(position, -ShuttleStepSize(increment, factor));
        const float limited = LimitPosition(x);
        GetPin(PIN_POSITION).SetFloat(limited);
    }
}

void GuiModule::ClickStep() {
    m_ctrl_held = SECtrlKeyState() != 0;
    const double position = GetPin(PIN_POSITION).GetFloat();
    // Increment / 5 and the sum are each rounded to double, then the sum to
    // float: three roundings, not the single rounding of the shuttle sum.
    const double step = GetPin(PIN_INCREMENT).GetFloat() / kClickDivisor;
    const float x = static_cast<float>(m_ctrl_held ? position - step : position + step);
    const float limited = LimitPosition(x);
    GetPin(PIN_POSITION).SetFloat(limited);
}

float GuiModule::LimitPosition(float x) {
    // NaN fails every comparison below and passes unchanged in every mode.
    switch (GetPin(PIN_INFINITE).GetInt()) {
        case INFINITE_CLAMP:
            if (x < 0.0f) return 0.0f;
            if (x > 1.0f) return 1.0f;
            return x;
        case INFINITE_WRAP:  // once each way: 1 stays 1, far-off values stay outside
            if (x < 0.0f) x += 1.0f;
            if (x > 1.0f) x -= 1.0f;
            return x;
        default:  // no limit
            return x;
    }
}

}  // namespace rotaflux
