// fpu.*: no call into the module changes the FPU control words, run
// under the default state and again under rounding toward zero with flush-to-zero.
#include <climits>

#include "semhost/fpu/Fpu.h"

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {
namespace {

// Drives two instances through audio, pin, idle and close calls while the session watches the FPU
// state. CheckFpu runs this sequence twice, first under the state it finds and then under altered
// control words, which it sets beforehand and puts back afterwards.
void FpuSession(Context& c) {
    Session s(c, true);
    s.WatchFpu();
    Instance* a = s.Started("a");
    // b stays null when a could not be started, so the one test below covers both.
    Instance* b = a ? s.Started("b") : nullptr;
    if (!b) return;
    for (Instance* instance : {a, b}) {
        c.Step("process 4 blocks of instance " + instance->Name());
        s.SessionHost().Process(*instance, 4);
        s.SessionHost().AudioCall(*instance, OP_SET_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
        s.SessionHost().AudioCall(*instance, OP_GET_PROCESS_INFO, 0, 0, nullptr, 0.0f);
    }
    SetBoolPins(c, s, *a, 1);
    Advance(c, s, kBusyMs / 2);
    for (float v : kFloatValues) SetEveryPin(c, s, *a, 1, v);
    SetEveryPin(c, s, *b, INT32_MIN, 0.5f);
    VirtualPlatform::SetCtrl(CtrlState::Down);
    Advance(c, s, kBusyMs);
    s.Close(*a);
    s.Close(*b);
}

}  // namespace

void CheckFpu(Context& c) {
    FpuSession(c);
    const uint16_t cw = fpu::X87ControlWord();
    const uint32_t mx = fpu::MxcsrControl();
    c.Step("again with rounding toward zero and flush-to-zero");
    // Rounding toward zero has both rounding bits set, so OR is enough whatever mode was there
    // before.
    fpu::SetX87ControlWord(static_cast<uint16_t>(cw | fpu::kX87RoundTowardZero));
    fpu::SetMxcsr(mx | fpu::kMxcsrRoundTowardZero | fpu::kMxcsrFlushToZero |
                  fpu::kMxcsrDenormalsAreZero);
    FpuSession(c);
    // Restored so that later checks do not inherit the altered rounding.
    fpu::SetX87ControlWord(cw);
    fpu::SetMxcsr(mx);
}

}  // namespace semhost::validate
