// rv_Rotaflux, GUI side: the jog/shuttle behaviour.
//
// While "Mouse Down" is 1 the object has the host call OnIdle again and
// again; each call moves "Animation Position" out by one step made from
// "Increment":
//   - shuttle mode: Increment x 2 x (deflection - 0.5), starting 20 ticks
//     after the press; with Ctrl held a third of that upward, a tenth downward;
//   - click mode: Increment / 5 per call, from the first call; Ctrl reverses.
// Every new position is clamped to 0..1 or wrapped, as "Infinite ?" says.
// Releasing stops the calls and re-centres the deflection pin at 0.5.
//
// Pin values are read through the host at each use; only the mode is held
// (m_mode, updated when the host notifies a change of "Mode").
#pragma once

#include <cstdint>

#include "rotaflux/Module.h"
#include "se_sdk2/SEGUI_base.h"

namespace rotaflux {

class GuiModule : public SEGUI_base {
public:
    GuiModule(SEHostCallback callback, void* host_handle);

    // Overrides, in the order of the base's virtual table.
    ~GuiModule() override;  // stops idle calls (GHR_SET_IDLE 0)
    void Initialise(bool flag) override;
    bool OnIdle() override;                                            // always true
    void OnOpcode6(int32_t value, int32_t index, void* ptr) override;  // nothing
    void OnPinValueChanged(SEGuiPinRef* pin) override;

    // One step of each mode; called only from OnIdle.
    void ShuttleStep();
    void ClickStep();
    // Clamps (Infinite 0) or wraps once (Infinite 1) a candidate position;
    // any other "Infinite ?" value, and NaN, pass unchanged.
    float LimitPosition(float x);

    // Tunables of the behaviour.
    static constexpr double kDeflectionCentre = 0.5;   // no movement at the centre
    static constexpr double kShuttleScale = 2.0;       // deflection 0.5 from centre = factor 1
    static constexpr double kCtrlUpDivisor = 3.0;      // Ctrl: finer upward shuttle
    static constexpr double kCtrlDownDivisor = 10.0;   // Ctrl: finer still downward
    static constexpr double kClickDivisor = 5.0;       // click step = Increment / 5
    static constexpr float kDefaultIncrement = 0.1f;   // written when Increment reads 0
    static constexpr int32_t kShuttleDelayTicks = 20;  // ms after a press before shuttling

private:
    int32_t m_mode = 0;             // mode in force; values other than 0 and 1 move nothing
    bool m_ctrl_held = false;       // Ctrl state when the latest step began
    int32_t m_mouse_down_time = 0;  // tick count of the latest press
};

}  // namespace rotaflux
