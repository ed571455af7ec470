// The platform seam: the two functions through which a module reads the time
// and the Ctrl key, and the key code it asks for. The framework calls them
// (se_platform.h); a host provides or rebinds them (the stand-in host's
// VirtualPlatform and ModuleLibrary). Both sides include this one header.
//
// On Windows they are the C runtime's clock() and GetAsyncKeyState(VK_CONTROL)
// themselves, so a shipped DLL imports exactly those two and a host can rebind
// them. Natively the two se_platform_ functions are left undefined in a module
// library and resolved against the program that loads or links it.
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
#endif
