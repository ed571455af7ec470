// rv_Holdmeter GUI side: all of the module's work.
//
// A press ("Mouse Down" or "Bool input" becoming 1) notes the time and starts
// idle calls; each idle call writes the time held to "Click Duration (ms)"
// and, once "Delay (ms)" has passed, "Output":
//   Mode 0  the time after the delay as a fraction of "Maximum Duration (ms)"
//           (its complement while Ctrl is held), 1.0 once past the maximum;
//   Mode 1  the time after the delay in milliseconds; while the Ctrl flag of
//           the latest Mode-0 update is set, the milliseconds left until the
//           maximum instead (negative once passed). Any other mode does the same.
// A release stops idle calls and, in Mode 0 if the delay had ended, writes
// both outputs once more from the end of the delay to the release.
//
// Sequence, as the host drives it:
//   1. Initialise: idle off, "Maximum Duration (ms)" 0 (or -0) becomes 1000,
//      "Click Duration (ms)" = 0; opens a 500-tick window in which presses
//      and releases are ignored (the 500th tick included).
//   2. Every pin change: "Delay (ms)" is read into m_delay_ms, then the
//      window is tested, then only pins 0 and 1 go on.
//   3. Press (value 1): m_press_time, m_delay_end = press + delay, idle on.
//      Release (value 0): idle off, then the Mode-0 final write. Any other
//      value does nothing.
//   4. Destructor: idle off.
//
// Times are clock ticks (milliseconds) in 32-bit signed values; sums and
// differences wrap like 32-bit two's complement (SETickAdd, SETickDiff).
// Float pin values that feed integer arithmetic are truncated toward zero
// with SETruncateToInt32 (NaN gives 0, out-of-range values saturate).
//
// Floating point: the module is built with SSE2 scalar arithmetic
// (-msse2 -mfpmath=sse), so the fraction is the same IEEE double quotient on
// every build, whatever precision the host left in the x87 control word. No
// code here writes the x87 control word or MXCSR.
#pragma once

#include <cstdint>

#include "holdmeter/Module.h"
#include "se_sdk2/SEGUI_base.h"

namespace holdmeter {

constexpr int32_t kStartupWindowTicks = 500;   // presses this close to Initialise are ignored
constexpr float kDefaultMaximumMs = 1000.0f;   // "Maximum Duration (ms)" when it reads 0
constexpr float kInitialClickDuration = 0.0f;  // "Click Duration (ms)" at Initialise
constexpr float kFullOutput = 1.0f;  // Mode-0 "Output" past the maximum; minuend with Ctrl

// The Mode-0 "Output" for `elapsed` ticks after the delay, with the pin value
// of "Maximum Duration (ms)" and the Ctrl flag:
//   maximum = maximum_ms truncated toward zero (SETruncateToInt32);
//   elapsed > maximum   -> 1.0, with or without Ctrl;
//   maximum == 0        -> 0.0;
//   otherwise q = elapsed / maximum in double, and the result is q, or 1 - q
//   with Ctrl, rounded once to float.
float FractionOutput(int32_t elapsed, float maximum_ms, bool ctrl_held);

class GuiModule : public SEGUI_base {
public:
    GuiModule(SEHostCallback callback, void* host_handle);

    // Overrides, in the order of the base's table.
    ~GuiModule() override;  // GHR_SET_IDLE 0
    void Initialise(bool flag) override;
    bool OnIdle() override;                                            // UpdateOutputs; always true
    void OnOpcode6(int32_t value, int32_t index, void* ptr) override;  // does nothing
    void OnPinValueChanged(SEGuiPinRef* pin) override;

    // One idle update: "Click Duration (ms)", then "Output" once the delay is over.
    void UpdateOutputs();

private:
    bool m_ctrl_held = false;  // Ctrl at the latest Mode-0 update
    int32_t m_init_time = 0;   // clock at the latest Initialise
    int32_t m_delay_ms = 0;    // "Delay (ms)" truncated, refreshed on every pin change
    int32_t m_press_time = 0;  // clock at the latest press
    int32_t m_delay_end = 0;   // m_press_time + m_delay_ms at the press; "Output" counts from here
};

}  // namespace holdmeter
