// A module library: its two entry points and how its time was bound.
//
// Three ways in:
//   - FromEntryPoints: a module linked into this program (tests link a
//     module's _core library and pass wrappers of se::MakeModule and
//     se::GetModuleProperties);
//   - Load, natively: dlopen of a module .so, whose undefined platform seam
//     resolves against this program (the executable needs ENABLE_EXPORTS);
//   - Load, on Windows: LoadLibraryA of a .sem, then its imports of clock
//     (msvcrt.dll) and GetAsyncKeyState (USER32.dll) are rebound to the
//     virtual platform, so the shipped binary runs in virtual time.
// Before loading a file the header is read, so a user hears "64-bit" or
// "not a library" instead of a loader's message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "se_sdk2/se_records.h"
#include "semhost/core/ImageFile.h"

namespace semhost {

// How the module's clock and Ctrl key reach the virtual platform.
enum class TimeBinding {
    Linked,      // linked into this program: the seam is ours at link time
    NativeSeam,  // a .so whose seam symbols resolved to this program's
    Rebound,     // a .sem whose clock and GetAsyncKeyState imports were rebound
    NotRebound,  // a .sem, or a .so, whose time imports were not all found:
                 // whatever was not found runs on the real clock or keyboard
};

struct ImportReport {
    bool clock_found = false;      // an import of clock was found (and rebound)
    bool key_state_found = false;  // an import of GetAsyncKeyState was found (and rebound)
};

// How Load brings a library in, beyond the plain load (for the validator's
// process-environment checks).
struct LoadOptions {
    // Loaded before the library and kept until it is freed: on Windows DLL
    // paths (LoadLibraryA), natively names or paths (dlopen, RTLD_GLOBAL).
    std::vector<std::string> preload;
    // Windows: the library's preferred image base reserved before loading
    // (when it is free), so the loader must place the library elsewhere.
    bool reserve_base = false;
    // The header check of this very file, made once by a caller that loads
    // the same unchanged file many times (env.load_cycles' own copy): the
    // check is not repeated per load, where it costs a fifth of a load's time
    // under wine. Null: the file is checked, as any file given to Load is.
    const HeaderCheck* checked_header = nullptr;
};

class ModuleLibrary {
public:
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // label names the library in messages (a path or a module name).
    static std::unique_ptr<ModuleLibrary> FromEntryPoints(std::string label,
                                                          SEGetModulePropertiesFn get_properties,
                                                          SEMakeModuleFn make_module);

    // Loads a library file. On failure returns null and sets *error to a
    // message that starts with the path.
    static std::unique_ptr<ModuleLibrary> Load(const std::string& path, std::string* error);
    static std::unique_ptr<ModuleLibrary> Load(const std::string& path, std::string* error,
                                               const LoadOptions& options);

    const std::string& Label() const { return m_label; }
    SEGetModulePropertiesFn GetModulePropertiesEntry() const { return m_get_properties; }
    SEMakeModuleFn MakeModuleEntry() const { return m_make_module; }

    // getModuleProperties(0, info) into a zeroed record; false when the
    // library says it has no module at index 0.
    bool Properties(SEModuleInfo* info) const;
    // The module's name, or "" when it has none (no module, null pointer).
    std::string Name() const;

    TimeBinding Binding() const { return m_binding; }
    const ImportReport& Imports() const { return m_imports; }
    // One line for the tools: "rebound (clock, GetAsyncKeyState)" and so on.
    std::string BindingText() const;

    // The dlopen handle or HMODULE; null when linked.
    void* Handle() const { return m_handle; }
    // Windows: the image base the file asks for, and where it was loaded
    // (the HMODULE); both 0 natively and when linked.
    uint32_t PreferredBase() const { return m_preferred_base; }
    uint32_t LoadedBase() const { return m_loaded_base; }

private:
    ModuleLibrary() = default;

    // What differs by platform, one file each (ModuleLibraryWindows.cpp,
    // ModuleLibraryPosix.cpp); the destructor, which frees what these loaded,
    // is there too.
    // "" when the header is of the format this build loads, else why not.
    static std::string FormatProblem(const std::string& path, const HeaderCheck& header);
    // Loads options.preload, then the file, and looks up the two entry
    // points; false with *error set when a load fails.
    bool Open(const std::string& path, const LoadOptions& options, std::string* error);
    // Sets m_imports and m_binding: whether the module's clock and Ctrl key
    // reach the virtual platform.
    void BindTime();

    std::string m_label;
    void* m_handle = nullptr;  // dlopen handle or HMODULE; null when linked
    SEGetModulePropertiesFn m_get_properties = nullptr;
    SEMakeModuleFn m_make_module = nullptr;
    TimeBinding m_binding = TimeBinding::Linked;
    ImportReport m_imports;
    std::vector<void*> m_preloaded;  // freed after the library, last first
#if defined(_WIN32)
    void* m_reserved = nullptr;  // the reserved preferred base, released after it
#endif
    uint32_t m_preferred_base = 0;
    uint32_t m_image_size = 0;  // Windows: the SizeOfImage the file's header gives
    uint32_t m_loaded_base = 0;
};

}  // namespace semhost
