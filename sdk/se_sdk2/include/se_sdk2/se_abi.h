// The ABI spelling of the host interface, kept in one place.
//
// Everything the host calls, and everything we call of the host, is cdecl
// (caller cleans the stack). MinGW's default for member functions on i686 is
// thiscall (`this` in ECX), so every function whose address crosses the
// boundary, the process function included, is declared with SE_CDECL.
// Linux i386 passes `this` on the stack anyway and cannot show a mistake
// here; only the Windows build run under wine can.
#pragma once

#if !defined(__GNUC__)
#error \
    "se_sdk2 needs GCC or Clang: the host fixes the member-function pointer at 8 bytes \
(code word, adjustment; a virtual function is 1 plus its vtable offset), which is the \
GCC/Clang layout and not MSVC's."
#endif

#if !defined(__i386__)
#error "se_sdk2 targets x86 32-bit only (build with -m32 or the MinGW i686 toolchain)."
#endif

// Every attribute is spelled in its reserved form (__cdecl__, not cdecl):
// no header may define such a name as a macro, while <windows.h> defines
// `cdecl` to nothing, which would quietly turn a cdecl member into thiscall
// in a source that includes it first (tests/sdk/windows_first shows both
// builds with it first).
#define SE_CDECL __attribute__((__cdecl__))
#if defined(_WIN32)
// The Windows API's own convention (callee cleans the stack), for the few
// system functions we declare or stand in for (GetAsyncKeyState,
// OutputDebugStringA). Natively nothing crosses in it, so it is empty there.
#define SE_STDCALL __attribute__((__stdcall__))
#define SE_DLLIMPORT __attribute__((__dllimport__))
// The export list of a module DLL comes from the .def file that se_add_module
// writes, so the entry points need no dllexport of their own.
#define SE_EXPORT
#else
#define SE_STDCALL
#define SE_DLLIMPORT
#define SE_EXPORT __attribute__((__visibility__("default")))
#endif

// The names of the two entry points a module library exports, undecorated
// (se_entry.h defines them), as a host looks them up and a check of the
// export table expects them.
#define SE_ENTRY_NAME_GET_MODULE_PROPERTIES "getModuleProperties"
#define SE_ENTRY_NAME_MAKE_MODULE "makeModule"
