// rv_Holdmeter GUI side: see GuiModule.h.
//
// Each pin access takes the shared handle from GetPin and uses it at once:
// the next GetPin anywhere re-aims it.
#include "holdmeter/GuiModule.h"

#include "se_sdk2/se_entry.h"
#include "se_sdk2/se_platform.h"

namespace holdmeter {

float FractionOutput(int32_t elapsed, float maximum_ms, bool ctrl_held) {
    const int32_t maximum = SETruncateToInt32(maximum_ms);
    if (elapsed > maximum) return kFullOutput;
    if (maximum == 0) return 0.0f;
    // Both ticks are exact in double; the quotient (and the complement) is
    // rounded to float once, at the end.
    const double quotient = static_cast<double>(elapsed) / static_cast<double>(maximum);
    return static_cast<float>(ctrl_held ? static_cast<double>(kFullOutput) - quotient : quotient);
}

GuiModule::GuiModule(SEHostCallback callback, void* host_handle)
    : SEGUI_base(callback, host_handle) {}

GuiModule::~GuiModule() {
    // A destructor cannot pass an exception on without ending the host, so a
    // stop request that throws is dropped (where exceptions are on); the base destructor runs
    // either way.
    se::GuardEntry<int32_t>(0, [this] { return HostCall(GHR_SET_IDLE, 0); });
}

void GuiModule::Initialise(bool flag) {
    HostCall(GHR_SET_IDLE, 0);
    SEGUI_base::Initialise(flag);
    // Compares equal for 0 and -0; NaN stays.
    if (GetPin(PIN_MAXIMUM_DURATION).GetFloat() == 0.0f) {
        GetPin(PIN_MAXIMUM_DURATION).SetFloat(kDefaultMaximumMs);
    }
    m_init_time = SETickCount();
    GetPin(PIN_CLICK_DURATION).SetFloat(kInitialClickDuration);
}

bool GuiModule::OnIdle() {
    UpdateOutputs();
    return true;
}

void GuiModule::OnOpcode6(int32_t, int32_t, void*) {}

void GuiModule::OnPinValueChanged(SEGuiPinRef* pin) {
    const int32_t now = SETickCount();
    m_delay_ms = SETruncateToInt32(GetPin(PIN_DELAY).GetFloat());
    if (SETickDiff(now, m_init_time) <= kStartupWindowTicks) return;
    if (pin == nullptr) return;
    if (pin->index != PIN_MOUSE_DOWN && pin->index != PIN_BOOL_INPUT) return;

    if (pin->GetInt() == 1) {  // press: (re)start timing
        m_press_time = SETickCount();
        m_delay_end = SETickAdd(m_press_time, m_delay_ms);
        HostCall(GHR_SET_IDLE, 1);
    }
    if (pin->GetInt() != 0) return;  // read afresh; values other than 0 and 1 do nothing

    // Release.
    HostCall(GHR_SET_IDLE, 0);
    const int32_t elapsed = SETickDiff(SETickCount(), m_delay_end);
    if (elapsed < 0) return;  // released within the delay: nothing written
    if (GetPin(PIN_MODE).GetInt() != MODE_ANIMATION_POSITION) return;
    // Ctrl is not sampled here: m_ctrl_held is that of the latest update.
    const float maximum_ms = GetPin(PIN_MAXIMUM_DURATION).GetFloat();
    GetPin(PIN_OUTPUT).SetFloat(FractionOutput(elapsed, maximum_ms, m_ctrl_held));
    // From the end of the delay, not from the press.
    GetPin(PIN_CLICK_DURATION).SetFloat(static_cast<float>(elapsed));
}

void GuiModule::UpdateOutputs() {
    GetPin(PIN_CLICK_DURATION)
        .SetFloat(static_cast<float>(SETickDiff(SETickCount(), m_press_time)));
    const int32_t elapsed = SETickDiff(SETickCount(), m_delay_end);  // a second reading
    if (elapsed < 0) return;                                         // still within the delay

    const int32_t mode = GetPin(PIN_MODE).GetInt();
    if (mode == MODE_ANIMATION_POSITION) {
        m_ctrl_held = SECtrlKeyState() != 0;
        const float maximum_ms = GetPin(PIN_MAXIMUM_DURATION).GetFloat();
        GetPin(PIN_OUTPUT).SetFloat(FractionOutput(elapsed, maximum_ms, m_ctrl_held));
        return;
    }
    // MODE_MILLISECONDS, and any other mode: Ctrl is not sampled.
    if (!m_ctrl_held) {
        GetPin(PIN_OUTPUT).SetFloat(static_cast<float>(elapsed));
        return;
    }
    // With the Ctrl flag of an earlier Mode-0 update: milliseconds left until
    // the maximum, negative once it has passed.
    const int32_t maximum = SETruncateToInt32(GetPin(PIN_MAXIMUM_DURATION).GetFloat());
    GetPin(PIN_OUTPUT).SetFloat(static_cast<float>(SETickDiff(maximum, elapsed)));
}

}  // namespace holdmeter
