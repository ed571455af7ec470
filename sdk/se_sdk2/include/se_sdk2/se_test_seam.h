// The default platform seam (se_seam.h) for a native program that links a
// module's classes without a host: a unit test of <name>_core. Library
// se_sdk2_test_seam defines se_platform_tick_count and
// se_platform_ctrl_key_state over a virtual clock and Ctrl key that stay
// where the test sets them (0 and "up" until it does). A program of the
// installed package gets it with <name>_core (se_add_module); a definition of
// the program's own takes its place.
//
// On Windows a module reads the C runtime's clock() and GetAsyncKeyState
// directly (se_seam.h), so there is no virtual time to set.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
// The tick count SETickCount() reads from now on, in milliseconds.
extern "C" void se_test_set_tick_count(int32_t milliseconds);
// The whole 16-bit Ctrl key state SECtrlKeyState() reads from now on:
// 0x8000 down now, 0x0001 pressed since the previous query.
extern "C" void se_test_set_ctrl_key_state(int16_t state);
#endif
