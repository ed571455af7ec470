#include "Gain.h"

#include <cfloat>
#include <cmath>

#include "se_sdk2/SEPinTable.h"

namespace gain {

namespace {

// Row i is description i; rows never move (saved patches use the index).
constexpr SEPinRow kPins[PIN_TOTAL] = {
    {"Gain", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION | IO_UI_DUAL},
    {"Gain (dB)", DR_OUT, DT_FLOAT, IO_UI_COMMUNICATION},
    {"In", DR_IN, DT_FSAMPLE, 0},
    {"Out", DR_OUT, DT_FSAMPLE, 0},
};

}  // namespace

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {}

void Module::Open() {
    // The framework's order: the process function first, then the base Open.
    // Before the pins are bound there are no buffers, so nothing to process.
    SetProcessFunction(static_cast<SEProcessFunction>(&Module::ProcessNothing));
    SEModule_base::Open();  // asks HR_GET_PIN_COUNT and binds the pins
    if (PinCount() >= AUDIO_PINS) {
        m_in = GetPin(AUDIO_IN)->Buffer();
        m_out = GetPin(AUDIO_OUT)->Buffer();
    }
    SelectProcess();  // Process once both buffers are there
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    if (!SEDescribePinFromTable(kPins, index, properties)) return false;
    // The one pin whose value is a variable of this object.
    if (index == PIN_GAIN) properties->variable_address = &m_gain;
    return true;
}

void Module::OnPinStatusChange(SEPin* pin) {
    if (pin->GetIndex() == AUDIO_GAIN) SelectProcess();
}

void Module::SelectProcess() {
    if (!m_in || !m_out) {
        SetProcessFunction(static_cast<SEProcessFunction>(&Module::ProcessNothing));
    } else if (m_gain == 0.0f) {
        SetProcessFunction(static_cast<SEProcessFunction>(&Module::ProcessSilence));
    } else {
        SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
    }
}

void SE_CDECL Module::Process(int32_t buffer_offset, int32_t sample_frames) {
    const float* in = m_in + buffer_offset;
    float* out = m_out + buffer_offset;
    const float gain = m_gain;  // one value for the whole span: the host cuts blocks at events
    for (int32_t i = 0; i < sample_frames; ++i) {
        // A denormal sample is taken as 0: arithmetic on one costs the CPU
        // many times a normal sample's time when the host leaves FTZ/DAZ off.
        const float x = std::fabs(in[i]) < FLT_MIN ? 0.0f : in[i];
        out[i] = x * gain;
    }
}

void SE_CDECL Module::ProcessSilence(int32_t buffer_offset, int32_t sample_frames) {
    float* out = m_out + buffer_offset;
    for (int32_t i = 0; i < sample_frames; ++i) out[i] = 0.0f;
}

void SE_CDECL Module::ProcessNothing(int32_t, int32_t) {
    HostCall(HR_NOTHING_TO_PROCESS);
}

GuiModule::GuiModule(SEHostCallback callback, void* host_handle)
    : SEGUI_base(callback, host_handle) {}

void GuiModule::Initialise(bool flag) {
    SEGUI_base::Initialise(flag);
    ShowDecibels();
}

void GuiModule::OnPinValueChanged(SEGuiPinRef* pin) {
    if (pin->index == PIN_GAIN) ShowDecibels();
}

void GuiModule::ShowDecibels() {
    // Each GetPin re-aims the library's one shared handle: read before writing.
    const float amount = GetPin(PIN_GAIN).GetFloat();
    GetPin(PIN_GAIN_DB).SetFloat(20.0f * std::log10(std::fabs(amount)));
}

}  // namespace gain
