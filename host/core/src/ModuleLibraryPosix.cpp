// Loading a module library natively: dlopen of a .so, whose undefined
// platform seam resolves against this program.
#include <dlfcn.h>

#include "se_sdk2/se_abi.h"
#include "se_sdk2/se_seam.h"
#include "semhost/core/AudioCalls.h"
#include "semhost/core/ModuleLibrary.h"

namespace semhost {

ModuleLibrary::~ModuleLibrary() {
    if (m_handle) dlclose(m_handle);
    for (auto it = m_preloaded.rbegin(); it != m_preloaded.rend(); ++it) dlclose(*it);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedHost = true;
#else
constexpr bool kSanitizedHost = false;
#endif

}  // namespace

std::string ModuleLibrary::FormatProblem(const std::string& path, const HeaderCheck& header) {
    if (header.format == LibraryFormat::Elf32x86)
        return SanitizerMismatch(path, header, kSanitizedHost);
    if (header.format == LibraryFormat::Pe32x86)
        return path + ": a Windows DLL; load it with semhost.exe (under wine on Linux)";
    return header.message;
}

bool ModuleLibrary::Open(const std::string& path, const LoadOptions& options, std::string* error) {
    // dlopen searches the library path for a name without a slash.
    std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
    for (const std::string& preload : options.preload) {
        void* loaded = dlopen(preload.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!loaded) {
            const char* reason = dlerror();
            *error = path + ": cannot load " + preload +
                     " before it: " + (reason ? reason : "unknown reason");
            return false;
        }
        m_preloaded.push_back(loaded);
    }
    // options.reserve_base does not apply: a shared object is position-independent.
    void* handle = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        std::string text = reason ? reason : "unknown reason";
        *error = path + ": cannot load the library: " + text;
        if (text.find("se_platform_") != std::string::npos) {
            *error +=
                " (the loading program must export the platform seam: link it with ENABLE_EXPORTS)";
        }
        return false;
    }
    m_handle = handle;
    m_get_properties = reinterpret_cast<SEGetModulePropertiesFn>(
        dlsym(handle, SE_ENTRY_NAME_GET_MODULE_PROPERTIES));
    m_make_module = reinterpret_cast<SEMakeModuleFn>(dlsym(handle, SE_ENTRY_NAME_MAKE_MODULE));
    return true;
}

void ModuleLibrary::BindTime() {
    // The module's undefined seam bound to whatever the global scope offers;
    // it is ours when the global lookup finds this program's definitions and
    // the library brings none of its own.
    auto ours = [&](const char* name, void* address) {
        void* global = dlsym(RTLD_DEFAULT, name);
        void* own = dlsym(m_handle, name);
        return global == address && (own == nullptr || own == address);
    };
    m_imports.clock_found =
        ours("se_platform_tick_count", reinterpret_cast<void*>(&se_platform_tick_count));
    m_imports.key_state_found =
        ours("se_platform_ctrl_key_state", reinterpret_cast<void*>(&se_platform_ctrl_key_state));
    audio_calls::Rebind(m_handle);
    m_binding = m_imports.clock_found && m_imports.key_state_found ? TimeBinding::NativeSeam
                                                                   : TimeBinding::NotRebound;
}

}  // namespace semhost
