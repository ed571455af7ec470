// Audio modules with one planted fault each on the audio side, for the
// validator's block.* checks (tests/validate runs each). Every one is a gain
// with se_testmodule_audio's pins: "Level" (description 0, GUI side only),
// "In" (description 1, audio pin 0) and "Out" (description 2, audio pin 1).
// entry_audio_fault.cpp gives each target its entry points, SE_AUDIO_FAULT_*
// picking the class.
#pragma once

#include <cstdint>

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"

namespace audiofault {

// What the gains share: the pins, Open binding both buffers, Out = gain x In.
class GainBase : public SEModule_base {
public:
    using SEModule_base::SEModule_base;
    void Open() override;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
    void SetSampleRate(float rate) override;

protected:
    float* m_in = nullptr;
    float* m_out = nullptr;
    float m_gain = 0.5f;
    float m_rate = 44100.0f;
};

// block.sizes: Out's buffer is asked for by its description index (2), not
// its audio pin (1); without a buffer nothing is written.
class WrongPinModule : public GainBase {
public:
    using GainBase::GainBase;
    void Open() override;
    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);
};

// block.sample_rates: a smoothing coefficient sqrt(1 - 2 fc / rate) for a
// fixed 12 kHz, which is NaN below a rate of 24 kHz.
class RateLimitModule : public GainBase {
public:
    using GainBase::GainBase;
    void Open() override;
    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);

private:
    float m_state = 0.0f;
};

// block.invariance: the gain is smoothed once per call of the process
// function, not once per sample, so the output depends on the blocks.
class BlockStepModule : public GainBase {
public:
    using GainBase::GainBase;
    void Open() override;
    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);
};

// block.input_values: a soft clipper computed as x / (x x) x x, which for a
// denormal x divides by the square that underflowed to 0: +-Inf out.
class DenormalInfModule : public GainBase {
public:
    using GainBase::GainBase;
    void Open() override;
    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);
};

// block.denormal_time: each sample's level is found by raising it in steps
// of 1.25 until it reaches 1/2: a few steps for a signal, some 400 for a
// denormal.
class DenormalSlowModule : public GainBase {
public:
    using GainBase::GainBase;
    void Open() override;
    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);

private:
    int32_t m_quietest = 0;  // the most steps seen
};

class GuiModule : public SEGUI_base {
public:
    using SEGUI_base::SEGUI_base;
};

}  // namespace audiofault
