// Loading a module library on Windows: LoadLibraryA of a .sem, then its
// imports of clock and GetAsyncKeyState rebound to the virtual platform.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "ImportRebinding.h"
#include "se_sdk2/se_abi.h"
#include "semhost/core/AudioCalls.h"
#include "semhost/core/ImageFile.h"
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

// For a load that failed as "module not found": the DLLs the library
// imports that are neither loaded nor on the search path LoadLibrary takes
// for its imports ("; it imports X.dll, which is not found ..."), so the
// message names what is missing; "" when its imports cannot be read.
std::string MissingImports(const std::string& path) {
    std::vector<std::string> dlls;
    if (!PeImportedDlls(path, &dlls)) return "";
    const size_t slash = path.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string missing, beside;
    size_t count = 0;
    for (const std::string& dll : dlls) {
        char found[MAX_PATH];
        if (GetModuleHandleA(dll.c_str()) ||
            SearchPathA(nullptr, dll.c_str(), nullptr, sizeof found, found, nullptr) != 0)
            continue;
        missing += (missing.empty() ? "" : ", ") + dll;
        ++count;
        if (GetFileAttributesA((dir + dll).c_str()) != INVALID_FILE_ATTRIBUTES)
            beside += (beside.empty() ? "" : ", ") + dll;
    }
    if (missing.empty())
        return "; every DLL it imports is found, so one that they import is missing";
    std::string text = "; it imports " + missing + (count == 1 ? ", which is" : ", which are") +
                       " not found (not loaded, nor beside semhost.exe, in the system "
                       "folders, the current folder or PATH)";
    if (!beside.empty())
        text += "; " + beside + " beside the library is not searched for its imports";
    return text;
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
        const DWORD code = GetLastError();
        *error = path +
                 ": cannot load the library: " + WindowsErrorText(static_cast<unsigned long>(code));
        if (code == ERROR_MOD_NOT_FOUND) *error += MissingImports(path);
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
