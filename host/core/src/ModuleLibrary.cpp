// Loading a module library, what every platform shares: linked entry points,
// the header check before a load, the entry points a loaded file must export.
// The loads themselves are ModuleLibraryWindows.cpp (LoadLibrary of a .sem
// with its time imports rebound) and ModuleLibraryPosix.cpp (dlopen of a .so).
#include "semhost/core/ModuleLibrary.h"

#include <cstring>

#include "se_sdk2/se_abi.h"
#include "semhost/core/EntryCalls.h"

namespace semhost {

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
    const HeaderCheck header =
        options.checked_header ? *options.checked_header : CheckLibraryHeader(path);
    std::string problem = FormatProblem(path, header);
    if (!problem.empty()) {
        *error = problem;
        return nullptr;
    }
    // Whatever Open loaded before a failure is freed with the library.
    std::unique_ptr<ModuleLibrary> library(new ModuleLibrary());
    library->m_label = path;
    // Taken from the header just read (a .sem's only): a second read of the
    // file costs a load under wine a fifth of its time.
    library->m_preferred_base = header.image_base;
    library->m_image_size = header.image_size;
    if (!library->Open(path, options, error)) return nullptr;
    if (!library->m_get_properties || !library->m_make_module) {
        std::string missing;
        if (!library->m_get_properties) missing = SE_ENTRY_NAME_GET_MODULE_PROPERTIES;
        if (!library->m_make_module)
            missing += std::string(missing.empty() ? "" : " and ") + SE_ENTRY_NAME_MAKE_MODULE;
        *error = path + ": does not export " + missing;
        return nullptr;
    }
    library->BindTime();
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
