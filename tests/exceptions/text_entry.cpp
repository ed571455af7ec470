// Entry points of se_text_module: GUI objects only (TextGui).
#include <new>

#include "TextGui.h"
#include "se_sdk2/se_entry.h"

extern "C" SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info) {
    return se::GetModuleProperties(index, info, "se_text_module", "https://rv-modules.example/");
}

extern "C" SE_EXPORT void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                               void* host_handle) {
    // Index 0 is the one module here, and only as a GUI object.
    if (index != 0 || type != MT_GUI) return nullptr;
    // With nothrow, a failed allocation yields null, which the return below passes on to the host.
    auto* gui = new (std::nothrow) TextGui(callback, host_handle);
    return gui ? gui->GuiStruct() : nullptr;
}
