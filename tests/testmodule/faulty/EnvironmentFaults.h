// Variants of se_testmodule that a real host's process shows up, for the
// validator's process-environment checks (tests/validate). Each is
// se_testmodule but for its one fault:
//   - se_testmodule_leaky: the first GUI object of each load allocates 64 KB
//     that is never freed (a per-load leak: env.load_cycles).
//   - se_testmodule_shared: GUI objects are numbered by a counter kept in an
//     environment variable, that is per process rather than per copy of the
//     library, and Initialise writes the number to Count (env.two_copies).
//   - se_testmodule_fpu: every idle call loads the x87 control word and
//     MXCSR of a fresh process and leaves them so (env.caller_fpu).
//   - se_testmodule_misaligned: its idle call is built assuming a 16-byte-
//     aligned stack and stores an SSE register there (env.stack_alignment,
//     on the Windows build).
//   - se_testmodule_signed: makeModule takes a record above 2 GB, a negative
//     number as a signed 32-bit integer, for an error and returns null
//     (env.high_pointers, on the Windows build).
//   - se_testmodule_racy: the audio object's process function and the GUI
//     object's idle call both count into one library-wide plain integer, a
//     data race once a host runs the two sides on two threads (env.threads
//     under a race detector; the results stay the same, so the check alone
//     passes).
#pragma once

#include "TestModule.h"

namespace testmodule {

class LeakyGuiModule : public GuiModule {
public:
    LeakyGuiModule(SEHostCallback callback, void* host_handle);
};

class SharedGuiModule : public GuiModule {
public:
    SharedGuiModule(SEHostCallback callback, void* host_handle);
    void Initialise(bool flag) override;

private:
    int32_t m_number;
};

class FpuGuiModule : public GuiModule {
public:
    FpuGuiModule(SEHostCallback callback, void* host_handle);
    bool OnIdle() override;
};

class RacyModule : public Module {
public:
    RacyModule(SEHostCallback callback, void* host_handle);
    void Open() override;
    void SE_CDECL RacyProcess(int32_t buffer_offset, int32_t sample_frames);
};

class RacyGuiModule : public GuiModule {
public:
    RacyGuiModule(SEHostCallback callback, void* host_handle);
    bool OnIdle() override;
};

class MisalignedGuiModule : public GuiModule {
public:
    MisalignedGuiModule(SEHostCallback callback, void* host_handle);
    bool OnIdle() override;
};

}  // namespace testmodule
