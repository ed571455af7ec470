// se_testmodule_fault_rt_*: see AudioCallFaults.h.
#include "AudioCallFaults.h"

#include <cstdio>
#include <cstdlib>

namespace testmodule {

// Wraps the process function of se_testmodule in one that first makes a single extra call, chosen
// at compile time by an SE_FAULT_RT_ macro, and then hands the same span to Process. With no such
// macro it only forwards. On Windows the lock lives from constructor to destructor.
AudioCallModule::AudioCallModule(SEHostCallback callback, void* host_handle)
    : Module(callback, host_handle) {
#if defined(_WIN32)
    InitializeCriticalSection(&m_lock);
#endif
}

AudioCallModule::~AudioCallModule() {
#if defined(_WIN32)
    DeleteCriticalSection(&m_lock);
#endif
}

void AudioCallModule::Open() {
    Module::Open();
    // Must follow Module::Open, which selects Process and would otherwise replace this choice.
    SetProcessFunction(static_cast<SEProcessFunction>(&AudioCallModule::FaultyProcess));
}

void SE_CDECL AudioCallModule::FaultyProcess(int32_t buffer_offset, int32_t sample_frames) {
#if defined(SE_FAULT_RT_ALLOC)
    m_sink = std::malloc(64);  // the fault
    std::free(m_sink);
#elif defined(SE_FAULT_RT_LOCK)
#if defined(_WIN32)
    EnterCriticalSection(&m_lock);  // the fault
    LeaveCriticalSection(&m_lock);
#else
    pthread_mutex_lock(&m_lock);  // the fault
    pthread_mutex_unlock(&m_lock);
#endif
#elif defined(SE_FAULT_RT_FILE)
    if (!m_queued) {
        m_queued = true;
        // With the clock at 1000 and 64 frames the event is due at 1064; m_queued limits it to one
        // per object.
        AddFunctionEvent(SampleClock() + static_cast<uint32_t>(sample_frames),
                         static_cast<SEEventFunction>(&AudioCallModule::OpenFile));
    }
#endif
    Process(buffer_offset, sample_frames);
}

void AudioCallModule::OpenFile() {
    FILE* file = std::fopen("se_testmodule_fault_rt_file.absent", "rb");  // the fault
    if (file) std::fclose(file);
}

}  // namespace testmodule
