// The platform seam: the only way module code reads the time and the Ctrl key.
//
// On Windows these are the C runtime's clock() and GetAsyncKeyState(VK_CONTROL)
// themselves, so a shipped DLL imports exactly those two and a host can rebind
// them. Natively the two functions below are left undefined in a module
// library and resolved against the program that loads or links it: the
// stand-in host and the tests provide them from their virtual clock and keys.
#pragma once

#include <cstdint>
#include <limits>

#if defined(_WIN32)
#include <ctime>
extern "C" __declspec(dllimport) short __stdcall GetAsyncKeyState(int virtual_key);
#else
extern "C" int32_t se_platform_tick_count(void);
extern "C" int16_t se_platform_ctrl_key_state(void);
#endif

enum : int32_t {
    SE_VK_CONTROL = 17,  // VK_CONTROL
};

// The tick count, read as milliseconds; wraps like a 32-bit signed value.
inline int32_t SETickCount() {
#if defined(_WIN32)
    return static_cast<int32_t>(clock());
#else
    return se_platform_tick_count();
#endif
}

// The whole 16-bit key state: the top bit is "down now", the low bit
// "pressed since the previous query". Callers treat any non-zero as held.
inline int16_t SECtrlKeyState() {
#if defined(_WIN32)
    return GetAsyncKeyState(SE_VK_CONTROL);
#else
    return se_platform_ctrl_key_state();
#endif
}

// Tick arithmetic wraps like 32-bit two's complement, computed unsigned so
// that it never overflows a signed type.
inline int32_t SETickDiff(int32_t later, int32_t earlier) {
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

inline int32_t SETickAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Truncates toward zero, defined for every float: NaN gives 0 and values
// beyond the 32-bit range saturate.
inline int32_t SETruncateToInt32(float x) {
    if (x != x) return 0;
    if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}
