// Variants of se_testmodule_audio (a gain: "In" audio pin 0, "Out" audio pin
// 1) with one mistake each about the sample buffers, for the host's buffer
// guards (docs/semhost.md, "Buffer guards"). Each is se_testmodule_audio but
// for its one fault; SE_GUARD_FAULT_<FAULT> (CMakeLists.txt) picks it in
// entry_guard.cpp:
//   - overrun: the process function writes one sample past its span.
//   - flood: the process function writes 16,384 samples from the start of
//     "Out", whatever the block, twice the buffer the host hands out.
//   - input: the process function scales "In" in place before copying it.
//   - read: the process function reads "In" up to and with sample 8192,
//     one past the buffer (the Windows build's no-access page sees it).
//   - outside: Open writes the first sample of "Out", outside any process call.
//   - gui_audio: the GUI side sets "Out", an audio pin, with GHR_SET_PIN_VALUE.
#pragma once

#include <cstdint>

#include "AudioModule.h"

namespace testmodule_guard {

enum : int32_t { kFloodSamples = 16384, kBufferSamples = 8192 };

// The audio side of every fault but gui_audio: Open binds the pins as the
// gain does, keeps the two buffers, and selects the process function of
// the fault picked by `fault`.
class Module : public testmodule_audio::Module {
public:
    enum class Fault { Overrun, Flood, Input, Read, Outside, None };
    Module(SEHostCallback callback, void* host_handle, Fault fault);
    void Open() override;

    void SE_CDECL ProcessOverrun(int32_t buffer_offset, int32_t sample_frames);
    void SE_CDECL ProcessFlood(int32_t buffer_offset, int32_t sample_frames);
    void SE_CDECL ProcessInput(int32_t buffer_offset, int32_t sample_frames);
    void SE_CDECL ProcessRead(int32_t buffer_offset, int32_t sample_frames);

private:
    Fault m_fault;
    float* m_in = nullptr;
    float* m_out = nullptr;
};

template <Module::Fault F>
class FaultModule : public Module {
public:
    FaultModule(SEHostCallback callback, void* host_handle) : Module(callback, host_handle, F) {}
};

// gui_audio: Initialise sets "Out" (description 2) to 1.
class AudioPinGuiModule : public testmodule_audio::GuiModule {
public:
    using testmodule_audio::GuiModule::GuiModule;
    void Initialise(bool flag) override;
};

}  // namespace testmodule_guard
