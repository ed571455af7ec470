// Loading a module library: linked entry points, dlopen of a .so, or
// LoadLibrary of a .sem with its time imports rebound.
#include "semhost/core/ModuleLibrary.h"

#include <cstdio>
#include <cstring>

#include "se_sdk2/se_seam.h"
#include "semhost/core/EntryCalls.h"
#include "semhost/core/Text.h"

#if defined(_WIN32)
#include <windows.h>

#include "ImportRebinding.h"
#else
#include <dlfcn.h>
#endif

namespace semhost {

#if defined(_WIN32)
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

// ImageBase and SizeOfImage from a PE32 file's optional header; false when
// the file cannot be read.
bool ImageBaseOf(const std::string& path, uint32_t* base, uint32_t* size) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    uint32_t pe = 0;
    bool ok = std::fseek(file, 0x3C, SEEK_SET) == 0 && std::fread(&pe, 4, 1, file) == 1 &&
              std::fseek(file, static_cast<long>(pe) + 24 + 28, SEEK_SET) == 0 &&
              std::fread(base, 4, 1, file) == 1 &&
              std::fseek(file, static_cast<long>(pe) + 24 + 56, SEEK_SET) == 0 &&
              std::fread(size, 4, 1, file) == 1;
    std::fclose(file);
    return ok;
}

}  // namespace
#endif

ModuleLibrary::~ModuleLibrary() {
#if defined(_WIN32)
    if (m_handle) FreeLibrary(static_cast<HMODULE>(m_handle));
    if (m_reserved) VirtualFree(m_reserved, 0, MEM_RELEASE);
    for (auto it = m_preloaded.rbegin(); it != m_preloaded.rend(); ++it)
        FreeLibrary(static_cast<HMODULE>(*it));
#else
    if (m_handle) dlclose(m_handle);
    for (auto it = m_preloaded.rbegin(); it != m_preloaded.rend(); ++it) dlclose(*it);
#endif
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::FromEntryPoints(
    std::string label, SEGetModulePropertiesFn get_properties, SEMakeModuleFn make_module) {
    std::unique_ptr<ModuleLibrary> library(new ModuleLibrary());
    library->m_label = std::move(label);
    library->m_get_properties = get_properties;
    library->m_make_module = make_module;
    library->m_binding = TimeBinding::Linked;
    library->m_imports.clock_found = true;
    library->m_imports.key_state_found = true;
    return library;
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path, std::string* error) {
    return Load(path, error, LoadOptions());
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path, std::string* error,
                                                   const LoadOptions& options) {
    HeaderCheck header = CheckLibraryHeader(path);
#if defined(_WIN32)
    constexpr LibraryFormat kOurs = LibraryFormat::Pe32x86;
    if (header.format == LibraryFormat::Elf32x86) {
        header.message = path + ": a Linux shared object; load it with the native semhost";
    }
#else
    constexpr LibraryFormat kOurs = LibraryFormat::Elf32x86;
    if (header.format == LibraryFormat::Pe32x86) {
        header.message = path + ": a Windows DLL; load it with semhost.exe (under wine on Linux)";
    }
#endif
    if (header.format != kOurs) {
        *error = header.message;
        return nullptr;
    }

    std::unique_ptr<ModuleLibrary> library(new ModuleLibrary());
    library->m_label = path;
#if defined(_WIN32)
    for (const std::string& preload : options.preload) {
        HMODULE loaded = LoadLibraryA(preload.c_str());
        if (!loaded) {
            *error = path + ": cannot load " + preload +
                     " before it: " + WindowsErrorText(static_cast<unsigned long>(GetLastError()));
            return nullptr;
        }
        library->m_preloaded.push_back(loaded);
    }
    uint32_t image_size = 0;
    ImageBaseOf(path, &library->m_preferred_base, &image_size);
    if (options.reserve_base && library->m_preferred_base != 0) {
        // Null when the range is taken already (by another copy, say): then
        // the loader must relocate anyway.
        library->m_reserved =
            VirtualAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(library->m_preferred_base)),
                         image_size, MEM_RESERVE, PAGE_NOACCESS);
    }
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        *error = path + ": cannot load the library: " +
                 WindowsErrorText(static_cast<unsigned long>(GetLastError()));
        return nullptr;
    }
    library->m_handle = module;
    library->m_loaded_base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module));
    library->m_get_properties = ProcAddress<SEGetModulePropertiesFn>(module, "getModuleProperties");
    library->m_make_module = ProcAddress<SEMakeModuleFn>(module, "makeModule");
#else
    // dlopen searches the library path for a name without a slash.
    std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
    for (const std::string& preload : options.preload) {
        void* loaded = dlopen(preload.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!loaded) {
            const char* reason = dlerror();
            *error = path + ": cannot load " + preload +
                     " before it: " + (reason ? reason : "unknown reason");
            return nullptr;
        }
        library->m_preloaded.push_back(loaded);
    }
    (void)options.reserve_base;  // a shared object is position-independent
    void* handle = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        std::string text = reason ? reason : "unknown reason";
        *error = path + ": cannot load the library: " + text;
        if (text.find("se_platform_") != std::string::npos) {
            *error +=
                " (the loading program must export the platform seam: link it with ENABLE_EXPORTS)";
        }
        return nullptr;
    }
    library->m_handle = handle;
    library->m_get_properties =
        reinterpret_cast<SEGetModulePropertiesFn>(dlsym(handle, "getModuleProperties"));
    library->m_make_module = reinterpret_cast<SEMakeModuleFn>(dlsym(handle, "makeModule"));
#endif
    if (!library->m_get_properties || !library->m_make_module) {
        std::string missing;
        if (!library->m_get_properties) missing = "getModuleProperties";
        if (!library->m_make_module)
            missing += std::string(missing.empty() ? "" : " and ") + "makeModule";
        *error = path + ": does not export " + missing;
        return nullptr;
    }

#if defined(_WIN32)
    RebindImports(module, &library->m_imports);
    library->m_binding = library->m_imports.clock_found && library->m_imports.key_state_found
                             ? TimeBinding::Rebound
                             : TimeBinding::NotRebound;
#else
    // The module's undefined seam bound to whatever the global scope offers;
    // it is ours when the global lookup finds this program's definitions and
    // the library brings none of its own.
    auto ours = [&](const char* name, void* address) {
        void* global = dlsym(RTLD_DEFAULT, name);
        void* own = dlsym(handle, name);
        return global == address && (own == nullptr || own == address);
    };
    library->m_imports.clock_found =
        ours("se_platform_tick_count", reinterpret_cast<void*>(&se_platform_tick_count));
    library->m_imports.key_state_found =
        ours("se_platform_ctrl_key_state", reinterpret_cast<void*>(&se_platform_ctrl_key_state));
    library->m_binding = library->m_imports.clock_found && library->m_imports.key_state_found
                             ? TimeBinding::NativeSeam
                             : TimeBinding::NotRebound;
#endif
    return library;
}

bool ModuleLibrary::Properties(SEModuleInfo* info) const {
    std::memset(info, 0, sizeof *info);
    return m_get_properties && gate::Properties(m_get_properties, 0, info) != 0;
}

std::string ModuleLibrary::Name() const {
    SEModuleInfo info;
    if (!Properties(&info) || info.name == nullptr) return "";
    return info.name;
}

std::string ModuleLibrary::BindingText() const {
    switch (m_binding) {
        case TimeBinding::Linked:
            return "linked (virtual clock and keys through the platform seam)";
        case TimeBinding::NativeSeam:
            return "native seam (se_platform_tick_count, se_platform_ctrl_key_state from the host)";
        case TimeBinding::Rebound:
            return "rebound (clock, GetAsyncKeyState)";
        case TimeBinding::NotRebound:
            break;
    }
    std::string missing;
    if (!m_imports.clock_found) missing = "clock";
    if (!m_imports.key_state_found)
        missing += std::string(missing.empty() ? "" : ", ") + "GetAsyncKeyState";
    std::string found;
    if (m_imports.clock_found) found = "clock";
    if (m_imports.key_state_found) found = "GetAsyncKeyState";
    return "not rebound (no import of " + missing + " found" +
           (found.empty() ? "" : "; " + found + " rebound") + ")";
}

}  // namespace semhost
