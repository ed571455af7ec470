// The framework's side of the platform seam (se_seam.h): the only way module
// code reads the time and the Ctrl key, and the tick arithmetic over it.
#pragma once

#include <cstdint>
#include <limits>

#include "se_sdk2/se_seam.h"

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
