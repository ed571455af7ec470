// se_testmodule_fault_* of the block.* checks: see AudioFaults.h.
#include "AudioFaults.h"

#include <cmath>

#include "se_sdk2/SEPinTable.h"

namespace audiofault {
namespace {

enum : int32_t {
    PIN_IN = 1,  // description indices
    PIN_OUT = 2,
    PIN_TOTAL = 3,
    AUDIO_IN = 0,  // audio pins
    AUDIO_OUT = 1,
};

constexpr float kCutoff = 12000.0f;  // RateLimitModule's, in Hz
constexpr float kStepShare = 0.9f;   // BlockStepModule's gain kept per call
constexpr float kLevelStep = 1.25f;  // DenormalSlowModule's level step

const SEPinRow kPins[PIN_TOTAL] = {
    {"Level", DR_OUT, DT_FLOAT, IO_UI_COMMUNICATION},
    {"In", DR_IN, DT_FSAMPLE, 0},
    {"Out", DR_OUT, DT_FSAMPLE, 0},
};

}  // namespace

void GainBase::Open() {
    SEModule_base::Open();
    if (PinCount() > AUDIO_OUT) {
        m_in = GetPin(AUDIO_IN)->Buffer();
        m_out = GetPin(AUDIO_OUT)->Buffer();
    }
}

bool GainBase::DescribePin(int32_t index, SEPinProperties* properties) {
    return SEDescribePinFromTable(kPins, index, properties);
}

void GainBase::SetSampleRate(float rate) {
    SEModule_base::SetSampleRate(rate);
    m_rate = rate;
}

void WrongPinModule::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&WrongPinModule::Process));
    GainBase::Open();
    if (m_in)  // the fault: the description index where the audio pin belongs
        m_out =
            reinterpret_cast<float*>(static_cast<intptr_t>(HostCall(HR_GET_PIN_BUFFER, PIN_OUT)));
}

void SE_CDECL WrongPinModule::Process(int32_t buffer_offset, int32_t sample_frames) {
    if (!m_in || !m_out) return;
    for (int32_t i = 0; i < sample_frames; ++i)
        m_out[buffer_offset + i] = m_gain * m_in[buffer_offset + i];
}

void RateLimitModule::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&RateLimitModule::Process));
    GainBase::Open();
}

void SE_CDECL RateLimitModule::Process(int32_t buffer_offset, int32_t sample_frames) {
    if (!m_in || !m_out) return;
    const float keep = std::sqrt(1.0f - 2.0f * kCutoff / m_rate);  // the fault: NaN below 24 kHz
    for (int32_t i = 0; i < sample_frames; ++i) {
        m_state = keep * m_state + (1.0f - keep) * m_in[buffer_offset + i];
        m_out[buffer_offset + i] = m_state;
    }
}

void BlockStepModule::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&BlockStepModule::Process));
    GainBase::Open();
}

void SE_CDECL BlockStepModule::Process(int32_t buffer_offset, int32_t sample_frames) {
    if (!m_in || !m_out) return;
    for (int32_t i = 0; i < sample_frames; ++i)
        m_out[buffer_offset + i] = m_gain * m_in[buffer_offset + i];
    m_gain *= kStepShare;  // the fault: once a call, however many samples it had
}

void DenormalInfModule::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&DenormalInfModule::Process));
    GainBase::Open();
}

void SE_CDECL DenormalInfModule::Process(int32_t buffer_offset, int32_t sample_frames) {
    if (!m_in || !m_out) return;
    for (int32_t i = 0; i < sample_frames; ++i) {
        const float x = m_in[buffer_offset + i];
        // x / (x x) x x is x, but the square of a denormal underflows to 0.
        m_out[buffer_offset + i] = x == 0.0f ? 0.0f : x / (x * x) * x * x * m_gain;
    }
}

void DenormalSlowModule::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&DenormalSlowModule::Process));
    GainBase::Open();
}

void SE_CDECL DenormalSlowModule::Process(int32_t buffer_offset, int32_t sample_frames) {
    if (!m_in || !m_out) return;
    for (int32_t i = 0; i < sample_frames; ++i) {
        const float x = m_in[buffer_offset + i];
        // The fault: the level found by raising it step by step to 1/2: a
        // few steps for a signal, some 400 for a denormal, the first of them
        // on denormal operands.
        float level = std::fabs(x);
        int32_t steps = 0;
        while (level != 0.0f && level < 0.5f) {
            level *= kLevelStep;
            ++steps;
        }
        if (steps > m_quietest) m_quietest = steps;
        m_out[buffer_offset + i] = m_gain * x;
    }
}

}  // namespace audiofault
