// The two exports of a module library, written once for every module.
//
// A module's entry file is a few lines:
//     #include "se_sdk2/se_entry.h"
//     #include "Module.h"
//     SE_MODULE_ENTRY_POINTS("my_Example", "https://example.org/", example::Module,
//                            example::GuiModule)
// The first text is the module's name (the host shows it and uses it as the
// module's id), the second the maker's web address. Both are string literals,
// so they stay valid while the library is loaded, as the host may keep them.
#pragma once

#include <new>

#include "se_sdk2/se_records.h"

namespace se {

// Runs the body of an entry point (a callable) and returns its result. Where
// exceptions are off (every shipped module by default) nothing the body calls
// can throw, so this is the body itself. Where they are on (a module built
// with EXCEPTIONS, and the native build) anything the body lets escape ends
// here and the entry answers `fallback`: no exception crosses into the host.
template <typename Result, typename Body>
inline Result GuardEntry(Result fallback, Body&& body) noexcept {
#if defined(__cpp_exceptions)
    try {
        return body();
    } catch (...) {
        return fallback;
    }
#else
    (void)fallback;
    return body();
#endif
}

// Fills info for module index 0 with name (also used as the id) and about.
int32_t GetModuleProperties(int32_t index, SEModuleInfo* info, const char* name, const char* about);

// Creates the object of `type` for index 0 and returns its host record, or
// null for any other index or type, and when allocation fails.
template <typename AudioModule, typename GuiModule>
void* MakeModule(int32_t index, int32_t type, SEHostCallback callback, void* host_handle) {
    if (index != 0) return nullptr;
    return GuardEntry<void*>(nullptr, [&]() -> void* {
        if (type == MT_AUDIO) {
            auto* object = new (std::nothrow) AudioModule(callback, host_handle);
            return object ? object->AudioStruct() : nullptr;
        }
        if (type == MT_GUI) {
            auto* object = new (std::nothrow) GuiModule(callback, host_handle);
            return object ? object->GuiStruct() : nullptr;
        }
        return nullptr;
    });
}

}  // namespace se

#define SE_MODULE_ENTRY_POINTS(NAME_TEXT, ABOUT_TEXT, AudioModuleClass, GuiModuleClass)            \
    extern "C" SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info) { \
        return se::GetModuleProperties(index, info, "" NAME_TEXT, "" ABOUT_TEXT);                  \
    }                                                                                              \
    extern "C" SE_EXPORT void* SE_CDECL makeModule(int32_t index, int32_t type,                    \
                                                   SEHostCallback callback, void* host_handle) {   \
        return se::MakeModule<AudioModuleClass, GuiModuleClass>(index, type, callback,             \
                                                                host_handle);                      \
    }
