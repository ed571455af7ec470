// Force-included into se_windows_first (tests/sdk/CMakeLists.txt): what a
// module's source sees when it includes the system's headers before
// the framework's. On Windows that is <windows.h> itself, which (through
// minwindef.h) defines `cdecl` to nothing: an attribute spelled `cdecl`
// would then vanish, a member process function would compile as thiscall and
// the module would call the host, and be called, in the wrong convention.
// Natively there is no <windows.h>; the same names are emptied here, which
// breaks the native build where an emptied name leaves bad syntax (a plain
// `visibility("default")`); a plain `cdecl` only the win32 build shows, as an
// undefined framework constructor at the link.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#define cdecl
#define stdcall
#define dllimport
#define dllexport
#define visibility
#endif
