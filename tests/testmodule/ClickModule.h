// se_testmodule_click: a metronome whose two settings live on both sides,
// for testing that the stand-in host carries pin changes and the sample rate
// to the audio side. It is not shipped.
//
// Pins (description index; all three belong on the audio side):
//   0 PIN_TEMPO "Tempo" DT_FLOAT   in  ui-communication, ui-dual: beats per minute (120)
//   1 PIN_RUN   "Run"   DT_BOOL    in  ui-communication, ui-dual: clicks while true (true)
//   2 PIN_OUT   "Out"   DT_FSAMPLE out audio pin 2
//
// "Tempo" and "Run" are the module's variables m_tempo and m_run, whose
// addresses the descriptions give the host. The host writes them and tells
// the audio side with ET_PIN_STATUS.
//
// Audio side: "Out" is 1 at the first sample of every beat and 0 elsewhere.
// A beat lasts SampleRate() x 60 / tempo samples (truncated, at least 1), so
// the click follows OP_SET_SAMPLE_RATE as well as "Tempo". The first beat
// starts at the first processed sample; a new tempo takes effect at the sample
// of its event, shortening the running beat if it is now too long; "Run"
// turning true starts a beat at its event's sample. A tempo that is not a
// positive number, or "Run" false, gives silence.
#pragma once

#include <cstdint>

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"

namespace testmodule_click {

enum : int32_t {
    PIN_TEMPO = 0,
    PIN_RUN = 1,
    PIN_OUT = 2,
    PIN_TOTAL = 3,
    AUDIO_PIN_TEMPO = 0,
    AUDIO_PIN_RUN = 1,
    AUDIO_PIN_OUT = 2,
};

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, void* host_handle);

    void Open() override;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
    void OnPinStatusChange(SEPin* pin) override;

    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);

private:
    // Samples per beat at the current tempo and rate; 0 for silence.
    uint32_t Beat();

    float m_tempo = 120.0f;    // "Tempo", written by the host
    bool m_run = true;         // "Run", written by the host
    float* m_out = nullptr;    // "Out"'s buffer, from Open
    uint32_t m_countdown = 0;  // samples to the next click
};

class GuiModule : public SEGUI_base {
public:
    using SEGUI_base::SEGUI_base;
};

}  // namespace testmodule_click
