/*
 * Both callbacks append each request to g_host.requests before answering it, so a test can check
 * order and arguments. The GUI side also reads and writes g_host.pins, which SetFloatPin and
 * FloatPin reach directly, while the two seam functions return g_ticks and g_ctrl_state.
 */
#include "RecordingHost.h"

#include <cstring>

#include "se_sdk2/se_platform.h"

namespace hmtest {

HostState g_host;
int32_t g_ticks = 0;
int16_t g_ctrl_state = 0;

void ResetHost() {
    g_host = HostState{};
    g_ticks = 0;
    g_ctrl_state = 0;
}

int32_t SE_CDECL AudioHost(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                           float opt) {
    g_host.requests.push_back({record, opcode, index, value, ptr, opt});
    return opcode == HR_GET_PIN_COUNT ? g_host.pin_count : 0;
}

namespace {
bool IsFloatPin(int32_t index) {
    return index == 2 || index == 4 || index == 5 || index == 6;
}
bool IsStoredPin(int32_t index) {
    return index >= 0 && index < 8;
}
}  // namespace

int32_t SE_CDECL GuiHost(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                         float opt) {
    g_host.requests.push_back({record, opcode, index, value, ptr, opt});
    // An index outside 0 to 7 is still logged above, but gets 0 and leaves the store untouched.
    if (!IsStoredPin(index)) return 0;
    if (opcode == GHR_GET_PIN_VALUE && ptr != nullptr) {
        std::memcpy(ptr, &g_host.pins[index], 4);
    } else if (opcode == GHR_SET_PIN_VALUE) {
        if (IsFloatPin(index)) {
            // Keeps the bit pattern, so 1.0f is stored as 0x3F800000, not as the integer 1.
            std::memcpy(&g_host.pins[index], &opt, 4);
        } else {
            g_host.pins[index] = static_cast<uint32_t>(value);
        }
    }
    return 0;
}

// The caller must keep index within 0 to 7; no request is logged.
void SetFloatPin(int32_t index, float value) {
    std::memcpy(&g_host.pins[index], &value, 4);
}

float FloatPin(int32_t index) {
    float value;
    std::memcpy(&value, &g_host.pins[index], 4);
    return value;
}

}  // namespace hmtest

// The platform seam of the module code linked into this program.
extern "C" int32_t se_platform_tick_count(void) {
    return hmtest::g_ticks;
}
extern "C" int16_t se_platform_ctrl_key_state(void) {
    return hmtest::g_ctrl_state;
}
