// The default platform seam of a unit test (se_sdk2/se_test_seam.h). Its two
// seam functions are weak, so a test program that defines them itself (or
// links a host that does) keeps its own and links without a clash.
#include "se_sdk2/se_test_seam.h"

#if !defined(_WIN32)
#include "se_sdk2/se_seam.h"

namespace {
int32_t g_tick_count = 0;
int16_t g_ctrl_key_state = 0;
}  // namespace

extern "C" void se_test_set_tick_count(int32_t milliseconds) {
    g_tick_count = milliseconds;
}

extern "C" void se_test_set_ctrl_key_state(int16_t state) {
    g_ctrl_key_state = state;
}

extern "C" __attribute__((weak)) int32_t se_platform_tick_count(void) {
    return g_tick_count;
}

extern "C" __attribute__((weak)) int16_t se_platform_ctrl_key_state(void) {
    return g_ctrl_key_state;
}
#endif
