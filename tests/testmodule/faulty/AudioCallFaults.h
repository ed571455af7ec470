// se_testmodule_fault_rt_*: se_testmodule with one call on its audio side
// that real-time code must not make, for the validator's rt.audio_calls
// (the target defines SE_FAULT_RT_<NAME>):
//   RT_ALLOC  the process function takes 64 bytes from malloc and frees them
//   RT_LOCK   the process function takes and releases a lock (a critical
//             section on Windows, a pthread mutex natively)
//   RT_FILE   the first process call queues a function event for the next
//             block, whose entry opens a file that is not there (fopen, "rb")
// AudioCallFaults.cpp has the fault (its _core target gets the definition);
// entry_audio_calls.cpp the entry points.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <cstdint>

#include "TestModule.h"

namespace testmodule {

class AudioCallModule : public Module {
public:
    AudioCallModule(SEHostCallback callback, void* host_handle);
    ~AudioCallModule() override;

    void Open() override;
    void SE_CDECL FaultyProcess(int32_t buffer_offset, int32_t sample_frames);
    // RT_FILE: the member the queued event calls.
    void OpenFile();

private:
    void* volatile m_sink = nullptr;  // RT_ALLOC: kept, so the allocation is made
    bool m_queued = false;
#if defined(_WIN32)
    CRITICAL_SECTION m_lock;
#else
    pthread_mutex_t m_lock = PTHREAD_MUTEX_INITIALIZER;
#endif
};

}  // namespace testmodule
