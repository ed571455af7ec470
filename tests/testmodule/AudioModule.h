// se_testmodule_audio: a gain with an audio input and output, for testing
// the stand-in host's audio: fills, sample checks, block splitting at
// events, the WAV output. It is not shipped.
//
// Pins (description index; the audio-side index counts only the
// descriptions that belong on the audio side, so "In" is audio pin 0 and
// "Out" audio pin 1):
//   0 PIN_LEVEL "Level"  DT_FLOAT   out  IO_UI_COMMUNICATION: GUI side only, never bound
//   1 PIN_IN    "In"     DT_FSAMPLE in   audio pin 0
//   2 PIN_OUT   "Out"    DT_FSAMPLE out  audio pin 1
//
// Audio side:
//   - Open selects Process, asks HR_GET_PIN_COUNT (the base keeps its count
//     to itself) to know whether both audio pins get a buffer, then runs the
//     base Open, which binds them.
//   - Process: Out[i] = gain x In[i] for the span it is given (a denormal
//     In[i] taken as 0); the gain starts at kInitialGain. With fewer than
//     two pins bound it only sends HR_NOTHING_TO_PROCESS.
//   - OP_MESSAGE with value V and index D >= 0 queues an ET_DATA event with
//     data V for sample clock now + D; when it arrives the gain becomes
//     V / 1000, from that very sample on.
#pragma once

#include <cstdint>

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"

namespace testmodule_audio {

enum : int32_t {
    PIN_LEVEL = 0,
    PIN_IN = 1,
    PIN_OUT = 2,
    PIN_TOTAL = 3,     // number of descriptions
    AUDIO_PIN_IN = 0,  // audio-side indexes
    AUDIO_PIN_OUT = 1,
    AUDIO_PIN_TOTAL = 2,
};

constexpr float kInitialGain = 0.5f;
constexpr float kGainPerUnit = 1.0f / 1000.0f;  // ET_DATA data 1000 is a gain of 1

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, void* host_handle);
    ~Module() override;

    void Open() override;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
    void OnMessage(int32_t value, int32_t index, void* ptr) override;
    void OnDataEvent(uint32_t time_stamp, int32_t data, int16_t extra) override;

    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);

private:
    float* Buffer(int32_t audio_pin);

    int32_t m_bound = 0;  // audio pins with a buffer: min(host pin count, AUDIO_PIN_TOTAL)
    float m_gain = kInitialGain;
};

class GuiModule : public SEGUI_base {
public:
    using SEGUI_base::SEGUI_base;
};

}  // namespace testmodule_audio
