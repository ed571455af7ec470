// Entry points of se_testmodule_signed (see EnvironmentFaults.h).
#include <cstdint>

#include "EnvironmentFaults.h"
#include "se_sdk2/se_entry.h"

// Both entry points forward to the se helpers; makeModule adds one step that can turn a finished
// record into null, depending on its address.
extern "C" SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info) {
    return se::GetModuleProperties(index, info, "se_testmodule_signed",
                                   "https://rv-modules.example/");
}

extern "C" SE_EXPORT void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                               void* host_handle) {
    // The cast keeps the low 32 bits, so an address of 0x80000000 reads as negative and 0x7FFFFFFF
    // does not.
    void* record = se::MakeModule<testmodule::Module, testmodule::GuiModule>(index, type, callback,
                                                                             host_handle);
    // The fault: a pointer compared with 0 as a signed number.
    if (static_cast<int32_t>(reinterpret_cast<uintptr_t>(record)) < 0) return nullptr;
    return record;
}
