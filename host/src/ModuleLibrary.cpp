/*
 * Loads a 32-bit x86 module library into the host process and ties its clock and key reads to the
 * virtual platform. Load judges the file by its header, opens it with the system loader, looks up
 * two entry points and settles the time binding. On Windows the binding comes from rewriting
 * import slots in the loaded image; elsewhere it comes from checking which definitions the dynamic
 * linker picked. FromEntryPoints builds the same object from functions already in the program. The
 * object holds the loader handle, so entry points from Load are usable only while it lives.
 */
#include "semhost/ModuleLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "semhost/VirtualPlatform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if !defined(_WIN32)
// C linkage makes the plain names match the strings that Load passes to dlsym. Load only compares
// their addresses.
extern "C" int32_t se_platform_tick_count(void);
extern "C" int16_t se_platform_ctrl_key_state(void);
#endif

namespace semhost {
namespace {

// Reads a little-endian value: bytes 4C 01 give 0x14C. There is no bounds check, so the caller
// must know that at + 1 lies inside the buffer.
uint16_t Read16(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t Read32(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(v));
    return text;
}

std::string ElfMachineName(uint16_t machine) {
    switch (machine) {
        case 62:
            return "x86-64";
        case 40:
            return "ARM";
        case 183:
            return "AArch64";
        case 243:
            return "RISC-V";
        default:
            return "machine " + Hex(machine);
    }
}

std::string PeMachineName(uint16_t machine) {
    switch (machine) {
        case 0x8664:
            return "x86-64";
        case 0xAA64:
            return "ARM64";
        case 0x1C0:
        case 0x1C4:
            return "ARM";
        default:
            return "machine " + Hex(machine);
    }
}

// A usable library format goes with an empty message; Load supplies a text when that format
// belongs to the other platform.
HeaderCheck Result(LibraryFormat format, std::string message) {
    HeaderCheck check;
    check.format = format;
    check.message = std::move(message);
    return check;
}

// The checks run from general to specific, so the message names the first obstacle: word size,
// byte order, machine, then file type.
HeaderCheck CheckElf(const std::string& path, const std::vector<unsigned char>& b) {
    constexpr int kElfClass32 = 1, kElfClass64 = 2, kElfLittle = 1;
    constexpr uint16_t kEtDyn = 3, kEm386 = 3;
    // Twenty bytes reach the end of the machine field at offset 18, the furthest one read here.
    if (b.size() < 20) return Result(LibraryFormat::Unknown, path + ": truncated ELF header");
    if (b[4] == kElfClass64) {
        uint16_t machine = b.size() >= 20 ? Read16(b, 18) : 0;
        return Result(
            LibraryFormat::WrongMachine,
            path + ": a 64-bit library (" + ElfMachineName(machine) + "); modules are 32-bit x86");
    }
    if (b[4] != kElfClass32 || b[5] != kElfLittle) {
        return Result(
            LibraryFormat::WrongMachine,
            path + ": an ELF file that is not 32-bit little-endian; modules are 32-bit x86");
    }
    uint16_t type = Read16(b, 16);
    uint16_t machine = Read16(b, 18);
    if (machine != kEm386) {
        return Result(LibraryFormat::WrongMachine, path + ": a library for " +
                                                       ElfMachineName(machine) +
                                                       ", not x86; modules are 32-bit x86");
    }
    if (type != kEtDyn) {
        return Result(
            LibraryFormat::NotLibrary,
            path + ": an ELF file that is not a shared object (type " + std::to_string(type) + ")");
    }
    return Result(LibraryFormat::Elf32x86, "");
}

HeaderCheck CheckPe(const std::string& path, const std::vector<unsigned char>& b) {
    constexpr uint16_t kMachineI386 = 0x14C, kPe32Magic = 0x10B, kFileDll = 0x2000;
    if (b.size() < 0x40) return Result(LibraryFormat::Unknown, path + ": truncated DOS header");
    uint32_t pe = Read32(b, 0x3C);
    // The offset comes from the file, so it is compared with the size before the subtraction,
    // which would wrap around for a larger offset. The 26 bytes run from the signature through the
    // magic: with pe = 0x80 the last byte read is at 0x99.
    if (pe > b.size() || b.size() - pe < 26 || std::memcmp(&b[pe], "PE\0\0", 4) != 0) {
        return Result(LibraryFormat::Unknown,
                      path + ": a DOS program without a PE header, not a module library");
    }
    uint16_t machine = Read16(b, pe + 4);
    uint16_t characteristics = Read16(b, pe + 22);
    uint16_t magic = Read16(b, pe + 24);
    if (machine != kMachineI386 || magic != kPe32Magic) {
        std::string what = magic == 0x20B ? "a 64-bit library (" + PeMachineName(machine) + ")"
                                          : "a library for " + PeMachineName(machine) + ", not x86";
        return Result(LibraryFormat::WrongMachine, path + ": " + what + "; modules are 32-bit x86");
    }
    if ((characteristics & kFileDll) == 0) {
        return Result(LibraryFormat::NotLibrary, path + ": a Windows program, not a DLL");
    }
    return Result(LibraryFormat::Pe32x86, "");
}

#if defined(_WIN32)
// Import tables may spell DLL names in any letter case. The last compare covers a 20-character
// prefix, so api-ms-win-crt-time-l1-1-0.dll matches.
bool IsCrtDll(const char* name) {
    return _stricmp(name, "msvcrt.dll") == 0 || _stricmp(name, "ucrtbase.dll") == 0 ||
           _strnicmp(name, "api-ms-win-crt-time-", 20) == 0;
}

// GetProcAddress gives a FARPROC; copying the address avoids a cast between
// unrelated function types, which the compiler rightly warns about.
template <typename Fn>
Fn ProcAddress(HMODULE module, const char* name) {
    // A name that is not exported gives null, which survives the copy and is tested in Load.
    FARPROC address = GetProcAddress(module, name);
    Fn fn;
    static_assert(sizeof fn == sizeof address);
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

bool IsUserDll(const char* name) {
    return _stricmp(name, "user32.dll") == 0;
}

// The loader may leave the import table read-only, so the page is opened for the write and then
// gets its former protection back. The second call also needs somewhere to store the protection it
// replaces.
void WriteImport(DWORD* slot, DWORD value) {
    DWORD old_protection = 0;
    if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old_protection)) {
        *slot = value;
        VirtualProtect(slot, sizeof *slot, old_protection, &old_protection);
    }
}

// Walks the image's import descriptors and points the import-address-table
// entries of clock and GetAsyncKeyState at the virtual platform. An entry is
// recognised by its name in the import lookup table or, where the lookup
// table is gone or the import is by ordinal, by the address the loader put
// there (the real function's).
void RebindImports(HMODULE module, ImportReport* report) {
    // The module handle is the address where the image is mapped, and the offsets in its headers
    // are relative to it.
    auto* base = reinterpret_cast<unsigned char*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0 || dir.Size == 0) return;
    auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    // The descriptor array has no count; a zero Name ends it.
    for (; descriptor->Name != 0; ++descriptor) {
        const char* dll = reinterpret_cast<const char*>(base + descriptor->Name);
        bool crt = IsCrtDll(dll);
        bool user = IsUserDll(dll);
        if (!crt && !user) continue;
        // The module's own imports are loaded by now, so this finds the DLL without adding a
        // reference to it.
        HMODULE system_dll = GetModuleHandleA(dll);
        DWORD real_clock =
            crt && system_dll ? reinterpret_cast<DWORD>(GetProcAddress(system_dll, "clock")) : 0;
        DWORD real_keys =
            user && system_dll
                ? reinterpret_cast<DWORD>(GetProcAddress(system_dll, "GetAsyncKeyState"))
                : 0;
        // The two tables run in parallel: entry i of the lookup table describes the function whose
        // address is in slot i. The loader fills in the address table, so the names have to come
        // from the other one.
        auto* iat = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->FirstThunk);
        auto* names =
            descriptor->OriginalFirstThunk
                ? reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->OriginalFirstThunk)
                : nullptr;
        // The loop goes on after a match, so a function imported through several slots is
        // redirected in each.
        for (size_t i = 0; iat[i].u1.Function != 0; ++i) {
            const char* name = nullptr;
            // With the ordinal bit set the entry holds a number, not the offset of a name, so name
            // stays null and the address decides.
            if (names && !IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) {
                auto* by_name =
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
                name = reinterpret_cast<const char*>(by_name->Name);
            }
            DWORD* slot = reinterpret_cast<DWORD*>(&iat[i].u1.Function);
            bool is_clock = crt && (name ? std::strcmp(name, "clock") == 0
                                         : real_clock != 0 && *slot == real_clock);
            bool is_keys = user && (name ? std::strcmp(name, "GetAsyncKeyState") == 0
                                         : real_keys != 0 && *slot == real_keys);
            if (is_clock) {
                WriteImport(slot, reinterpret_cast<DWORD>(&VirtualPlatform::ClockImport));
                report->clock_found = true;
            } else if (is_keys) {
                WriteImport(slot, reinterpret_cast<DWORD>(&VirtualPlatform::KeyStateImport));
                report->key_state_found = true;
            }
        }
    }
}
#endif

}  // namespace

HeaderCheck CheckLibraryHeader(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Result(LibraryFormat::Missing, path + ": cannot open: " + std::strerror(errno));
    }
    std::vector<unsigned char> bytes(4096);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short file ends the read early. Keeping only the bytes that arrived lets the checkers'
    // size tests see the true length.
    bytes.resize(static_cast<size_t>(file.gcount()));
    // The signature is split into two literals because E is a hex digit and would otherwise be
    // taken into the escape.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(),
                                         "\x7f"
                                         "ELF",
                                         4) == 0)
        return CheckElf(path, bytes);
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return CheckPe(path, bytes);
    return Result(LibraryFormat::Unknown,
                  path + ": not a module library (neither an ELF shared object nor a Windows DLL)");
}

// Unloading invalidates the module's code and data, so anything obtained from it must be gone
// first. FromEntryPoints sets no handle, and then nothing is unloaded.
ModuleLibrary::~ModuleLibrary() {
#if defined(_WIN32)
    if (m_handle) FreeLibrary(static_cast<HMODULE>(m_handle));
#else
    if (m_handle) dlclose(m_handle);
#endif
}

// The binding and both import flags are stated, not checked: the caller vouches that these
// functions use the platform seam.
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

// Returns null and writes *error on failure; on success *error is left alone. A return after the
// handle is stored unloads the library through the unique_ptr.
std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path, std::string* error) {
    // Opening a library can already run its initialisers, so a file of the wrong kind is turned
    // away on its header alone.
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
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        *error = path + ": cannot load the library (Windows error " +
                 std::to_string(static_cast<unsigned long>(GetLastError())) + ")";
        return nullptr;
    }
    library->m_handle = module;
    library->m_get_properties = ProcAddress<SEGetModulePropertiesFn>(module, "getModuleProperties");
    library->m_make_module = ProcAddress<SEMakeModuleFn>(module, "makeModule");
#else
    // dlopen searches the library path for a name without a slash.
    std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes a missing seam function fail here and not at the module's first call to it.
    // RTLD_LOCAL keeps the module's symbols out of the global scope that the binding check
    // searches.
    void* handle = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror clears it, so it is called once. It may return null, from which no
        // std::string can be built.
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
    // Has to precede the first call through the entry points, so that they read virtual time and
    // keys. Initialisers that ran inside LoadLibraryA used the imports as the loader set them.
    RebindImports(module, &library->m_imports);
    // One missing import is enough for NotRebound, even if the other was redirected; BindingText
    // tells which is which.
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

// The structure is zeroed first, so fields that the module leaves alone read as null or zero. A
// zero return from the module counts as failure.
bool ModuleLibrary::Properties(SEModuleInfo* info) const {
    std::memset(info, 0, sizeof *info);
    return m_get_properties && m_get_properties(0, info) != 0;
}

// An empty result stands for a failed query as well as a missing name. The text is copied, so it
// does not depend on the module staying loaded.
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
    // At least one import is missing here, so found gets one name at most. With only clock found
    // the text is "not rebound (no import of GetAsyncKeyState found; clock rebound)".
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
