// Entry points of the se_testmodule_fault_rt_* modules (AudioCallFaults.h).
#include <cstdint>

#include "AudioCallFaults.h"
#include "se_sdk2/se_entry.h"

// Exports the two entry points by forwarding to the se:: helpers, pairing AudioCallModule with the
// ordinary testmodule::GuiModule. The properties carry the plain "se_testmodule" name, so only the
// audio class sets this module apart.
extern "C" SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info) {
    return se::GetModuleProperties(index, info, "se_testmodule", "https://rv-modules.example/");
}

extern "C" SE_EXPORT void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                               void* host_handle) {
    return se::MakeModule<testmodule::AudioCallModule, testmodule::GuiModule>(index, type, callback,
                                                                              host_handle);
}
