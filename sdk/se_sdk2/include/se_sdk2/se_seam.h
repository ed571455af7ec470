// The platform seam: the two functions through which a module reads the time
// and the Ctrl key, and the key code it asks for. The framework calls them
// (se_platform.h); a host provides or rebinds them (the stand-in host's
// VirtualPlatform and ModuleLibrary). Both sides include this one header.
//
// On Windows they are the C runtime's clock() and GetAsyncKeyState(VK_CONTROL)
// themselves, so a shipped DLL imports exactly those two and a host can rebind
// them. Natively the two se_platform_ functions are left undefined in a module
// library and resolved against the program that loads or links it, and so is
// the optional check-report hook below.
#pragma once

#include <cstdint>

#include "se_sdk2/se_abi.h"

enum : int32_t {
    SE_VK_CONTROL = 17,  // VK_CONTROL: the one key a module asks for
};

#if defined(_WIN32)
#include <ctime>
extern "C" SE_DLLIMPORT short SE_STDCALL GetAsyncKeyState(int virtual_key);
#else
// The tick count in milliseconds, wrapping like a 32-bit signed value.
extern "C" int32_t se_platform_tick_count(void);
// The 16-bit key state of Ctrl: top bit "down now", low bit "pressed since
// the previous query".
extern "C" int16_t se_platform_ctrl_key_state(void);
// The host's hook for the framework's failed checks (se_checks.h): the
// default reporter offers each report here first, so a program that loads a
// module library hears the checks of the framework copy inside it. A weak
// reference: a library built with it loads into any program, and where the
// program defines (and exports) no hook it is null and the default reporter
// works as it always did. `origin` is an address inside the reporting library
// (dladdr tells which). A nonzero answer takes the report; 0 leaves it to the
// default reporter (the assertion in a Debug build, stderr in Release).
// A check may fail in the process function, so the hook may run on the audio
// thread, in the middle of the module's real-time work: a host's hook there
// must not allocate, lock or wait (a unit test's may). Windows has none: its
// default reporter writes to the debugger output, which a host captures.
extern "C" __attribute__((weak, visibility("default"))) int se_platform_check_report(
    const char* expression, const char* source_file, const void* origin);
#endif
