// Import rebinding of a loaded Windows .sem (ImportRebinding.cpp).
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include "semhost/core/ModuleLibrary.h"

namespace semhost {

// Walks the image's import descriptors and points the import-address-table
// entries of clock and GetAsyncKeyState at the virtual platform, noting in
// *report which it found.
void RebindImports(HMODULE module, ImportReport* report);

// Points every import of `function` from `dll` (by name, any case of the DLL
// name) at `replacement`; returns how many entries it rewrote.
int RebindImport(HMODULE module, const char* dll, const char* function, DWORD replacement);

}  // namespace semhost
#endif
