// The buffer faults of GuardFaults.h.
#include "GuardFaults.h"

namespace testmodule_guard {

using testmodule_audio::AUDIO_PIN_IN;
using testmodule_audio::AUDIO_PIN_OUT;
using testmodule_audio::AUDIO_PIN_TOTAL;

Module::Module(SEHostCallback callback, void* host_handle, Fault fault)
    : testmodule_audio::Module(callback, host_handle), m_fault(fault) {}

void Module::Open() {
    testmodule_audio::Module::Open();
    if (HostCall(HR_GET_PIN_COUNT) < AUDIO_PIN_TOTAL) return;  // the gain's own process says so
    m_in = GetPin(AUDIO_PIN_IN)->Buffer();
    m_out = GetPin(AUDIO_PIN_OUT)->Buffer();
    switch (m_fault) {
        case Fault::Overrun:
            SetProcessFunction(static_cast<SEProcessFunction>(&Module::ProcessOverrun));
            break;
        case Fault::Flood:
            SetProcessFunction(static_cast<SEProcessFunction>(&Module::ProcessFlood));
            break;
        case Fault::Input:
            SetProcessFunction(static_cast<SEProcessFunction>(&Module::ProcessInput));
            break;
        case Fault::Read:
            SetProcessFunction(static_cast<SEProcessFunction>(&Module::ProcessRead));
            break;
        case Fault::Outside:
            m_out[0] = 1.0f;  // the fault: no process call is running
            break;
        case Fault::None:
            break;
    }
}

void SE_CDECL Module::ProcessOverrun(int32_t buffer_offset, int32_t sample_frames) {
    // The fault: <= where < belongs, one sample past the span.
    for (int32_t i = 0; i <= sample_frames; ++i)
        m_out[buffer_offset + i] = 0.5f * m_in[buffer_offset + i];
}

void SE_CDECL Module::ProcessFlood(int32_t, int32_t) {
    // The fault: a length of its own in place of the span's.
    for (int32_t i = 0; i < kFloodSamples; ++i) m_out[i] = 0.25f;
}

void SE_CDECL Module::ProcessInput(int32_t buffer_offset, int32_t sample_frames) {
    for (int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) {
        m_in[i] *= 0.5f;  // the fault: the host's input is not the module's scratch space
        m_out[i] = m_in[i];
    }
}

void SE_CDECL Module::ProcessRead(int32_t buffer_offset, int32_t sample_frames) {
    // The fault: <= where < belongs, over the whole buffer.
    float peak = 0.0f;
    for (int32_t i = 0; i <= kBufferSamples; ++i) peak = m_in[i] > peak ? m_in[i] : peak;
    for (int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) m_out[i] = peak;
}

void AudioPinGuiModule::Initialise(bool flag) {
    testmodule_audio::GuiModule::Initialise(flag);
    GetPin(testmodule_audio::PIN_OUT).SetFloat(1.0f);  // the fault: an audio pin
}

}  // namespace testmodule_guard
