// Virtual time and keys: the one clock and the one Ctrl key that every module
// loaded or linked into this process reads.
//
// A module reads the time and the Ctrl key only through the platform seam
// (se_platform_tick_count / se_platform_ctrl_key_state natively; the imports
// of clock and GetAsyncKeyState of a Windows .sem, which the loader rebinds).
// Both land here, so everything a module sees of time is what the host says.
// There is one virtual platform per process, as there is one real clock.
#pragma once

#include <cstdint>
#include <string>

#include "se_sdk2/se_abi.h"

namespace semhost {

// The key states a script can give the virtual Ctrl key.
enum class CtrlState {
    Up,       // every query answers 0
    Down,     // every query answers SE_KEY_DOWN
    Pressed,  // pressed and released since the last query: the next query answers
              // SE_KEY_PRESSED_SINCE, later ones 0 (the key is up again)
};

enum : int16_t {
    // The top bit alone: "down now". We leave the low bit clear so a test sees
    // exactly one meaning per answer.
    SE_KEY_DOWN = static_cast<int16_t>(0x8000),
    SE_KEY_PRESSED_SINCE = 0x0001,  // "pressed since the previous query"
};

class VirtualPlatform {
public:
    // Back to the start: clock 0, Ctrl up, no queries counted.
    static void Reset();

    // The tick count in milliseconds. Signed 32-bit, wrapping like the real
    // clock(): every change is computed in uint32_t, never overflowing.
    static int32_t Time();
    static void SetTime(int32_t ms);

    static CtrlState Ctrl();
    static void SetCtrl(CtrlState state);
    // What GetAsyncKeyState(VK_CONTROL) answers now; consumes a Pressed state.
    static int16_t QueryCtrl();
    // Number of Ctrl queries since Reset, for tests that check a module asked.
    static int32_t CtrlQueries();

    // The replacements bound into a Windows .sem in place of its imports.
    // Their conventions are those of the functions they replace: clock is
    // cdecl returning clock_t (32-bit long), GetAsyncKeyState is stdcall.
    static long SE_CDECL ClockImport();
    static short SE_STDCALL KeyStateImport(int virtual_key);
    // Bound in place of OutputDebugStringA (stdcall): the module's check
    // reports are kept for the host to show, not lost to a debugger.
    static void SE_STDCALL DebugStringImport(const char* text);
    // What the module wrote through DebugStringImport since the last call.
    static std::string TakeDebugOutput();
};

}  // namespace semhost
