// Import rebinding of a loaded Windows .sem (ImportRebinding.cpp).
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <functional>

#include "semhost/core/ModuleLibrary.h"

namespace semhost {

// Walks the image's import descriptors and points the import-address-table
// entries of clock and GetAsyncKeyState at the virtual platform, noting in
// *report which it found.
void RebindImports(HMODULE module, ImportReport* report);

// Points every import of `function` from `dll` (by name, any case of the DLL
// name) at `replacement`; returns how many entries it rewrote.
int RebindImport(HMODULE module, const char* dll, const char* function, DWORD replacement);

// Calls `visit` with the DLL name, function name and import-address-table
// entry of every import by name.
void ForEachNamedImport(
    HMODULE module,
    const std::function<void(const char* dll, const char* name, DWORD* slot)>& visit);

// Writes an import-address-table entry, whatever the page's protection.
void WriteImportSlot(DWORD* slot, DWORD value);

// The C runtime's DLLs (msvcrt, ucrtbase, the api-ms-win-crt- sets), and
// kernel32's (kernel32, kernelbase, the api-ms-win-core- sets).
bool IsCrtImport(const char* dll);
bool IsKernelImport(const char* dll);

}  // namespace semhost
#endif
