// Keeps the DLL start-up code of every module away from a shared libgcc DLL
// that the host process may have loaded. Part of both framework libraries.
//
// The MinGW start-up code of a DLL registers the DLL's unwind tables when the
// DLL loads: with the shared libgcc DLL if the process has loaded one already
// (it asks GetModuleHandleA), otherwise with the libgcc linked into the DLL. A
// module links libgcc statically, and its throw searches only that copy's
// registry; in a host that loaded the shared libgcc before the module, the
// search finds no frame and the process terminates. The start-up code calls
// GetModuleHandleA through its import slot, so the module defines that slot
// itself (an object in the link takes precedence over the import library):
// the lookup of a libgcc DLL answers "not loaded" and the start-up code takes
// the module's own registry; every other lookup is what GetModuleHandleA does.
//
// A module without exceptions has nothing that unwinds, so there the binding
// keeps the start-up code from loading and pinning a foreign libgcc and
// registering tables with it, and it spares each load a lookup of a DLL by
// name (wine searches the whole DLL path for it: about 1.2 ms, as long as the
// rest of the load).
#if defined(_WIN32)

#include <windows.h>

namespace {

bool IsSharedLibgcc(LPCSTR name) {
    // The start-up code asks for its toolchain's libgcc DLL by name
    // (libgcc_s_dw2-1.dll here; other exception models have other suffixes).
    static const char kPrefix[] = "libgcc_s_";
    return name && _strnicmp(name, kPrefix, sizeof kPrefix - 1) == 0;
}

HMODULE WINAPI ModuleHandleWithoutSharedLibgcc(LPCSTR name) {
    if (IsSharedLibgcc(name)) return nullptr;
    HMODULE module = nullptr;
    // Same answer and reference count as GetModuleHandleA.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, name, &module)) {
        return nullptr;
    }
    return module;
}

}  // namespace

// The import slot's name as the linker sees it (i686 decoration).
extern "C" HMODULE(WINAPI* const se_get_module_handle_slot)(LPCSTR) __asm__(
    "__imp__GetModuleHandleA@4");
extern "C" HMODULE(WINAPI* const se_get_module_handle_slot)(LPCSTR) =
    ModuleHandleWithoutSharedLibgcc;

#endif
