// se_probe, audio side: describes the pin table, passes the audio input to
// the audio output, and notes what the host does on every audio entry (its
// own dispatcher, event entry and process function are in the record).
#pragma once

#include <cstdint>

#include "probe/Pins.h"
#include "se_sdk2/SEModule_base.h"

namespace probe {

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, void* host_handle);
    ~Module() override;

    // Tells the host of Process, notes its HR_GET_PIN_COUNT answer, then
    // runs the base Open, which binds the two audio pins.
    void Open() override;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
    void SetSampleRate(float rate) override;
    void SetBlockSize(int32_t size) override;

    // Copies the input's samples [offset, offset + frames) to the output.
    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);

    // The record's dispatcher and event entry: note, then the base's entries.
    static int32_t SE_CDECL Dispatcher(SEAudioStruct* record, int32_t opcode, int32_t index,
                                       int32_t value, void* ptr, float opt);
    static void SE_CDECL EventEntry(void* object, SEEvent* e);

private:
    bool m_opened = false;
    int m_depth = 0;                        // calls into this object now running
    float* m_buffers[kAudioPinCount] = {};  // by audio-side pin index
};

}  // namespace probe
