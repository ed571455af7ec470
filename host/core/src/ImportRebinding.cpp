// Import rebinding of a Windows .sem: its imports of clock, GetAsyncKeyState
// and OutputDebugStringA are pointed at the virtual platform after loading,
// and the walk the counting of audio-side calls (AudioCallsWindows.cpp) uses.
#if defined(_WIN32)
#include "ImportRebinding.h"

#include <cstring>

#include "semhost/core/VirtualPlatform.h"

namespace semhost {
namespace {

// Matches without regard to case, since DLL names in an import table may be spelled either way. Of
// the api-ms-win-crt- sets only the time one counts here, because clock is the only C runtime
// function RebindImports looks for; IsCrtImport accepts them all.
bool IsCrtDll(const char* name) {
    return _stricmp(name, "msvcrt.dll") == 0 || _stricmp(name, "ucrtbase.dll") == 0 ||
           _strnicmp(name, "api-ms-win-crt-time-", 20) == 0;
}

bool IsUserDll(const char* name) {
    return _stricmp(name, "user32.dll") == 0;
}

// OutputDebugStringA can be imported from kernel32 or through an API set whose name ends in a
// version suffix, so just the first 22 characters are compared. IsKernelImport takes a wider
// range, kernelbase.dll included.
bool IsKernelDll(const char* name) {
    return _stricmp(name, "kernel32.dll") == 0 ||
           _strnicmp(name, "api-ms-win-core-debug-", 22) == 0;
}

// The value is an address held in a DWORD, which works because the image and the host are 32-bit.
// If the page cannot be made writable, the slot keeps its old address.
void WriteImport(DWORD* slot, DWORD value) {
    DWORD old_protection = 0;
    if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old_protection)) {
        *slot = value;
        // Puts the page's former protection back. VirtualProtect fails without somewhere to store
        // the previous protection, so old_protection is passed again although its new content is
        // not used.
        VirtualProtect(slot, sizeof *slot, old_protection, &old_protection);
    }
}

}  // namespace

// An entry is recognised by its name in the import lookup table or, where the
// lookup table is gone or the import is by ordinal, by the address the loader
// put there (the real function's).
void RebindImports(HMODULE module, ImportReport* report) {
    // A module handle is the address the image is mapped at, so an RVA is simply added to it; no
    // section lookup is needed, unlike when reading the file from disk.
    auto* base = reinterpret_cast<unsigned char*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module without imports leaves *report untouched.
    if (dir.VirtualAddress == 0 || dir.Size == 0) return;
    auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    // The descriptor array carries no count; an entry whose Name is zero ends it.
    for (; descriptor->Name != 0; ++descriptor) {
        const char* dll = reinterpret_cast<const char*>(base + descriptor->Name);
        bool crt = IsCrtDll(dll);
        bool user = IsUserDll(dll);
        bool kernel = IsKernelDll(dll);
        if (!crt && !user && !kernel) continue;
        auto* iat = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->FirstThunk);
        // Null when the linker wrote no separate lookup table. FirstThunk cannot stand in for it,
        // as the loader has already replaced its contents with addresses.
        auto* names =
            descriptor->OriginalFirstThunk
                ? reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->OriginalFirstThunk)
                : nullptr;
        // The real functions' addresses are needed only for an entry without
        // a name. Asked for lazily: a lookup of a DLL by name searches the
        // DLL path under wine (about 0.5 ms, a third of a whole load), and
        // env.load_cycles loads the module hundreds of times.
        bool real_known = false;
        // Zero means not found or not asked for. The comparisons below test for it, so an
        // unresolved function matches no entry.
        DWORD real_clock = 0, real_keys = 0, real_debug = 0;
        auto know_real = [&] {
            if (real_known) return;
            // Set before the lookup, so that a failed one is not repeated for every further
            // nameless entry of this DLL.
            real_known = true;
            // GetModuleHandleA takes no reference on the DLL, so there is nothing to release.
            HMODULE system_dll = GetModuleHandleA(dll);
            if (!system_dll) return;
            auto address = [&](const char* function) {
                return reinterpret_cast<DWORD>(GetProcAddress(system_dll, function));
            };
            if (crt) real_clock = address("clock");
            if (user) real_keys = address("GetAsyncKeyState");
            if (kernel) real_debug = address("OutputDebugStringA");
        };
        // The address table and the lookup table run in parallel: entry i of one belongs to entry
        // i of the other. The walk ends at the zero entry of the address table.
        for (size_t i = 0; iat[i].u1.Function != 0; ++i) {
            const char* name = nullptr;
            // The top bit marks an import by ordinal: 0x80000010 is ordinal 16, and treating it as
            // an RVA would read outside the image.
            if (names && !IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) {
                auto* by_name =
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
                name = reinterpret_cast<const char*>(by_name->Name);
            }
            DWORD* slot = reinterpret_cast<DWORD*>(&iat[i].u1.Function);
            if (!name) know_real();
            // When there is a name it decides alone. The address comparison sees the slot's
            // present content, so a nameless entry that was already redirected no longer matches.
            bool is_clock = crt && (name ? std::strcmp(name, "clock") == 0
                                         : real_clock != 0 && *slot == real_clock);
            bool is_keys = user && (name ? std::strcmp(name, "GetAsyncKeyState") == 0
                                         : real_keys != 0 && *slot == real_keys);
            bool is_debug = kernel && (name ? std::strcmp(name, "OutputDebugStringA") == 0
                                            : real_debug != 0 && *slot == real_debug);
            if (is_debug) {
                // Not part of the time binding: nothing to report.
                WriteImport(slot, reinterpret_cast<DWORD>(&VirtualPlatform::DebugStringImport));
            } else if (is_clock) {
                // The cast hides the type from the compiler: the replacement must have the same
                // signature and calling convention as the function it stands in for, or the
                // module's calls corrupt the stack.
                WriteImport(slot, reinterpret_cast<DWORD>(&VirtualPlatform::ClockImport));
                // Flags are only ever set here, never cleared, so their starting values are up to
                // the caller.
                report->clock_found = true;
            } else if (is_keys) {
                WriteImport(slot, reinterpret_cast<DWORD>(&VirtualPlatform::KeyStateImport));
                report->key_state_found = true;
            }
        }
    }
}

// The strings passed to `visit` point into the mapped image and last only while the module stays
// loaded. The slot is the live entry: change it through WriteImportSlot, and never to zero, which
// would end later walks of that table early.
void ForEachNamedImport(
    HMODULE module,
    const std::function<void(const char* dll, const char* name, DWORD* slot)>& visit) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0 || dir.Size == 0) return;
    auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    for (; descriptor->Name != 0; ++descriptor) {
        if (descriptor->OriginalFirstThunk == 0) continue;  // no names to go by
        const char* dll = reinterpret_cast<const char*>(base + descriptor->Name);
        auto* iat = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->FirstThunk);
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->OriginalFirstThunk);
        for (size_t i = 0; iat[i].u1.Function != 0; ++i) {
            if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) continue;
            auto* by_name =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            visit(dll, reinterpret_cast<const char*>(by_name->Name),
                  reinterpret_cast<DWORD*>(&iat[i].u1.Function));
        }
    }
}

void WriteImportSlot(DWORD* slot, DWORD value) {
    WriteImport(slot, value);
}

bool IsCrtImport(const char* dll) {
    return _stricmp(dll, "msvcrt.dll") == 0 || _stricmp(dll, "ucrtbase.dll") == 0 ||
           _strnicmp(dll, "api-ms-win-crt-", 15) == 0;
}

bool IsKernelImport(const char* dll) {
    return _stricmp(dll, "kernel32.dll") == 0 || _stricmp(dll, "kernelbase.dll") == 0 ||
           _strnicmp(dll, "api-ms-win-core-", 16) == 0;
}

// Goes by names alone, with no fallback to addresses as in RebindImports. `dll` must be the name
// the module itself imports from: a function reached through an API set is not found under
// "kernel32.dll". The function name is case-sensitive.
int RebindImport(HMODULE module, const char* dll, const char* function, DWORD replacement) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0 || dir.Size == 0) return 0;
    int rewritten = 0;
    auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    for (; descriptor->Name != 0; ++descriptor) {
        // The walk goes on after a match, since one DLL may have several descriptors.
        if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), dll) != 0) continue;
        if (descriptor->OriginalFirstThunk == 0) continue;  // no names to go by
        auto* iat = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->FirstThunk);
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->OriginalFirstThunk);
        for (size_t i = 0; iat[i].u1.Function != 0; ++i) {
            if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) continue;
            auto* by_name =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
            WriteImport(reinterpret_cast<DWORD*>(&iat[i].u1.Function), replacement);
            ++rewritten;
        }
    }
    return rewritten;
}

}  // namespace semhost
#endif
