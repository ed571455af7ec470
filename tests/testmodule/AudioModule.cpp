// se_testmodule_audio: see AudioModule.h for the pins and the behaviour.
#include "AudioModule.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "se_sdk2/SEPinTable.h"

namespace testmodule_audio {

namespace {

const SEPinRow kPins[PIN_TOTAL] = {
    {"Level", DR_OUT, DT_FLOAT, IO_UI_COMMUNICATION},
    {"In", DR_IN, DT_FSAMPLE, 0},
    {"Out", DR_OUT, DT_FSAMPLE, 0},
};

}  // namespace

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {}

Module::~Module() = default;

void Module::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
    m_bound = std::clamp<int32_t>(HostCall(HR_GET_PIN_COUNT), 0, AUDIO_PIN_TOTAL);
    SEModule_base::Open();
    // Only pins the framework bound have a buffer: none when it had no memory
    // for as many pins as the host counts (its nothrow allocation gave null).
    m_bound = std::min(m_bound, PinCount());
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    return SEDescribePinFromTable(kPins, index, properties);
}

void Module::OnMessage(int32_t value, int32_t index, void*) {
    if (index < 0) return;
    AddEvent(SampleClock() + static_cast<uint32_t>(index), ET_DATA, value, 0, nullptr);
}

void Module::OnDataEvent(uint32_t, int32_t data, int16_t) {
    m_gain = static_cast<float>(data) * kGainPerUnit;
}

float* Module::Buffer(int32_t audio_pin) {
    // A bound DT_FSAMPLE pin without a variable keeps the buffer's address
    // in its own storage, where its variable points.
    return *static_cast<float**>(GetPin(audio_pin)->GetVariable());
}

void SE_CDECL Module::Process(int32_t buffer_offset, int32_t sample_frames) {
    if (m_bound < AUDIO_PIN_TOTAL) {
        HostCall(HR_NOTHING_TO_PROCESS);
        return;
    }
    const float* in = Buffer(AUDIO_PIN_IN) + buffer_offset;
    float* out = Buffer(AUDIO_PIN_OUT) + buffer_offset;
    for (int32_t i = 0; i < sample_frames; ++i) {
        // A denormal sample is taken as 0, as the gain example does: the CPU
        // is many times slower on one when the host leaves FTZ/DAZ off.
        const float x = std::fabs(in[i]) < FLT_MIN ? 0.0f : in[i];
        out[i] = m_gain * x;
    }
}

}  // namespace testmodule_audio
