// se_testmodule_click: see ClickModule.h for the pins and the behaviour.
#include "ClickModule.h"

#include "se_sdk2/SEPinTable.h"
#include "se_sdk2/se_platform.h"

namespace testmodule_click {

namespace {

// Plays a click track into one audio buffer, one sample of 1 per beat and 0 between. Open picks
// the process function and fetches the output buffer; Process then counts m_countdown down to the
// next click. The host writes m_tempo and m_run directly, so OnPinStatusChange only has to bring
// the countdown into line with them.
constexpr SEPinRow kPins[PIN_TOTAL] = {
    {"Tempo", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION | IO_UI_DUAL},
    {"Run", DR_IN, DT_BOOL, IO_UI_COMMUNICATION | IO_UI_DUAL},
    {"Out", DR_OUT, DT_FSAMPLE, 0},
};

}  // namespace

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {}

void Module::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
    SEModule_base::Open();
    if (PinCount() > AUDIO_PIN_OUT) m_out = GetPin(AUDIO_PIN_OUT)->Buffer();
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    if (!SEDescribePinFromTable(kPins, index, properties)) return false;
    if (index == PIN_TEMPO) properties->variable_address = &m_tempo;
    if (index == PIN_RUN) properties->variable_address = &m_run;
    return true;
}

uint32_t Module::Beat() {
    // Written as !(m_tempo > 0) so that a NaN tempo also gives silence.
    if (!m_run || !(m_tempo > 0.0f)) return 0;
    const int32_t beat = SETruncateToInt32(SampleRate() * 60.0f / m_tempo);
    // At least 1, because 0 means silence to the callers. At 44100 Hz and 120 beats per minute the
    // result is 22050.
    return beat < 1 ? 1u : static_cast<uint32_t>(beat);
}

void Module::OnPinStatusChange(SEPin* pin) {
    const uint32_t beat = Beat();
    if (pin->GetIndex() == AUDIO_PIN_RUN && m_run) m_countdown = 0;
    // Going from 22050 to 11025 samples a beat cuts a countdown of 20000 to 11024.
    if (beat != 0 && m_countdown >= beat) m_countdown = beat - 1;
}

void SE_CDECL Module::Process(int32_t buffer_offset, int32_t sample_frames) {
    if (!m_out) {
        HostCall(HR_NOTHING_TO_PROCESS);
        return;
    }
    float* out = m_out + buffer_offset;
    const uint32_t beat = Beat();  // one tempo for the span: the host cuts blocks at events
    for (int32_t i = 0; i < sample_frames; ++i) {
        if (beat == 0) {
            out[i] = 0.0f;
        } else if (m_countdown == 0) {
            out[i] = 1.0f;
            m_countdown = beat - 1;
        } else {
            out[i] = 0.0f;
            --m_countdown;
        }
    }
}

}  // namespace testmodule_click
