// Loading a module library on Windows: LoadLibraryA of a .sem, then its
// imports of clock and GetAsyncKeyState rebound to the virtual platform.
#include <windows.h>

#include <cstring>

#include "ImportRebinding.h"
#include "se_sdk2/se_abi.h"
#include "semhost/core/AudioCalls.h"
#include "semhost/core/ModuleLibrary.h"
#include "semhost/core/Text.h"

namespace semhost {
namespace {

// GetProcAddress gives a FARPROC; copying the address avoids a cast between
// unrelated function types, which the compiler rightly warns about.
template <typename Fn>
Fn ProcAddress(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    Fn fn;
    static_assert(sizeof fn == sizeof address);
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

}  // namespace

ModuleLibrary::~ModuleLibrary() {
    if (m_handle) FreeLibrary(static_cast<HMODULE>(m_handle));
    if (m_reserved) VirtualFree(m_reserved, 0, MEM_RELEASE);
    for (auto it = m_preloaded.rbegin(); it != m_preloaded.rend(); ++it)
        FreeLibrary(static_cast<HMODULE>(*it));
}

std::string ModuleLibrary::FormatProblem(const std::string& path, const HeaderCheck& header) {
    if (header.format == LibraryFormat::Pe32x86) return "";
    if (header.format == LibraryFormat::Elf32x86)
        return path + ": a Linux shared object; load it with the native semhost";
    return header.message;
}

bool ModuleLibrary::Open(const std::string& path, const LoadOptions& options, std::string* error) {
    for (const std::string& preload : options.preload) {
        HMODULE loaded = LoadLibraryA(preload.c_str());
        if (!loaded) {
            *error = path + ": cannot load " + preload +
                     " before it: " + WindowsErrorText(static_cast<unsigned long>(GetLastError()));
            return false;
        }
        m_preloaded.push_back(loaded);
    }
    // m_preferred_base and m_image_size come from the header Load checked.
    if (options.reserve_base && m_preferred_base != 0) {
        // Null when the range is taken already (by another copy, say): then
        // the loader must relocate anyway.
        m_reserved = VirtualAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(m_preferred_base)),
                                  m_image_size, MEM_RESERVE, PAGE_NOACCESS);
    }
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        *error = path + ": cannot load the library: " +
                 WindowsErrorText(static_cast<unsigned long>(GetLastError()));
        return false;
    }
    m_handle = module;
    m_loaded_base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module));
    m_get_properties =
        ProcAddress<SEGetModulePropertiesFn>(module, SE_ENTRY_NAME_GET_MODULE_PROPERTIES);
    m_make_module = ProcAddress<SEMakeModuleFn>(module, SE_ENTRY_NAME_MAKE_MODULE);
    return true;
}

void ModuleLibrary::BindTime() {
    RebindImports(static_cast<HMODULE>(m_handle), &m_imports);
    // After the time binding: the wrapper of OutputDebugStringA calls the
    // virtual platform's.
    audio_calls::Rebind(m_handle);
    m_binding = m_imports.clock_found && m_imports.key_state_found ? TimeBinding::Rebound
                                                                   : TimeBinding::NotRebound;
}

}  // namespace semhost
