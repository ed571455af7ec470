// rv_Gain: an audio module on the framework. "Out" is "In" times "Gain",
// sample by sample; a change of "Gain" takes effect at the very sample at
// which the host delivers it.
//
//   description  audio pin  name         direction  datatype  flags
//   0            0          "Gain"       in         float     ui-communication, ui-dual
//   1            -          "Gain (dB)"  out        float     ui-communication
//   2            1          "In"         in         fsample
//   3            2          "Out"        out        fsample
//
// The host and the GUI side number pins by description; the audio side
// numbers only the descriptions that belong on it (not GUI-only), so "In" is
// audio pin 1 and "Out" audio pin 2.
//
// "Gain" lives on both sides (ui-dual). Its audio-side value is the module's
// variable m_gain, whose address the description gives the host: the host
// writes a new value there and delivers an ET_PIN_STATUS event for audio pin
// 0 at the sample it takes effect, cutting the block there, so each call of
// the process function sees one gain for all of its samples. Until the host
// first writes it, the gain is 1. The GUI side shows the gain in decibels.
#pragma once

#include <cstdint>

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"

namespace gain {

// Description indexes: what the host, saved patches and the GUI side use.
enum Pin : int32_t { PIN_GAIN = 0, PIN_GAIN_DB = 1, PIN_IN = 2, PIN_OUT = 3, PIN_TOTAL = 4 };
// Audio-side pin indexes: GetPin, HR_GET_PIN_BUFFER and pin events use these.
enum AudioPin : int32_t { AUDIO_GAIN = 0, AUDIO_IN = 1, AUDIO_OUT = 2, AUDIO_PINS = 3 };

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, void* host_handle);
    // Selects ProcessNothing, binds the pins (the base Open), then picks
    // Process once both buffers are there; it stays ProcessNothing otherwise.
    void Open() override;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
    // The host wrote a new gain (ET_PIN_STATUS for AUDIO_GAIN): 0 silences
    // the output without reading the input.
    void OnPinStatusChange(SEPin* pin) override;

    // Out[i] = In[i] * gain for i in buffer_offset .. buffer_offset + sample_frames - 1.
    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);
    // Out[i] = 0 over the same span.
    void SE_CDECL ProcessSilence(int32_t buffer_offset, int32_t sample_frames);
    // No buffers to work on: tells the host so.
    void SE_CDECL ProcessNothing(int32_t buffer_offset, int32_t sample_frames);

    float Gain() const { return m_gain; }

private:
    void SelectProcess();

    float m_gain = 1.0f;     // "Gain", written by the host (the description's variable)
    float* m_in = nullptr;   // "In"'s buffer, from Open
    float* m_out = nullptr;  // "Out"'s buffer, from Open
};

class GuiModule : public SEGUI_base {
public:
    GuiModule(SEHostCallback callback, void* host_handle);
    void Initialise(bool flag) override;
    // "Gain" changed: "Gain (dB)" = 20 log10 |Gain| (-inf for 0).
    void OnPinValueChanged(SEGuiPinRef* pin) override;

private:
    void ShowDecibels();
};

}  // namespace gain
