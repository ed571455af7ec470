#include "semhost/core/VirtualPlatform.h"

#include <algorithm>
#include <cstring>

#include "se_sdk2/se_seam.h"

namespace semhost {
namespace {

// Process-wide, like the real clock and keyboard.
uint32_t g_time = 0;
CtrlState g_ctrl = CtrlState::Up;
int32_t g_ctrl_queries = 0;

// Ctrl as GetAsyncKeyState knows it: either key (SE_VK_CONTROL), or the left
// or right one alone.
constexpr int kVkLControl = 0xA2;
constexpr int kVkRControl = 0xA3;

}  // namespace

void VirtualPlatform::Reset() {
    g_time = 0;
    g_ctrl = CtrlState::Up;
    g_ctrl_queries = 0;
}

int32_t VirtualPlatform::Time() {
    return static_cast<int32_t>(g_time);
}
void VirtualPlatform::SetTime(int32_t ms) {
    g_time = static_cast<uint32_t>(ms);
}

CtrlState VirtualPlatform::Ctrl() {
    return g_ctrl;
}
void VirtualPlatform::SetCtrl(CtrlState state) {
    g_ctrl = state;
}

int16_t VirtualPlatform::QueryCtrl() {
    ++g_ctrl_queries;
    switch (g_ctrl) {
        case CtrlState::Down:
            return SE_KEY_DOWN;
        case CtrlState::Pressed:
            g_ctrl = CtrlState::Up;
            return SE_KEY_PRESSED_SINCE;
        case CtrlState::Up:
            break;
    }
    return 0;
}

int32_t VirtualPlatform::CtrlQueries() {
    return g_ctrl_queries;
}

namespace {
// Bounded, so a module that writes in a loop cannot run the host out of memory.
enum : size_t { kDebugOutputMax = 64 * 1024 };
std::string g_debug_output;
}  // namespace

void VirtualPlatform::DebugStringImport(const char* text) {
    if (!text) return;
    size_t room = kDebugOutputMax - std::min(g_debug_output.size(), size_t{kDebugOutputMax});
    g_debug_output.append(text, strnlen(text, room));
}

std::string VirtualPlatform::TakeDebugOutput() {
    std::string text;
    text.swap(g_debug_output);
    return text;
}

long VirtualPlatform::ClockImport() {
    return static_cast<long>(Time());
}

short VirtualPlatform::KeyStateImport(int virtual_key) {
    if (virtual_key == SE_VK_CONTROL || virtual_key == kVkLControl || virtual_key == kVkRControl) {
        return QueryCtrl();
    }
    return 0;
}

}  // namespace semhost

#if !defined(_WIN32)
// The platform seam of a native module: a module .so leaves these undefined
// and the loading program provides them. An executable that dlopens modules
// links with ENABLE_EXPORTS so the dynamic linker finds them here; programs
// that link a module's _core library resolve them statically. They live in
// this file because every host uses VirtualPlatform, so the linker always
// pulls this object in.
extern "C" SE_EXPORT int32_t se_platform_tick_count(void) {
    return semhost::VirtualPlatform::Time();
}

extern "C" SE_EXPORT int16_t se_platform_ctrl_key_state(void) {
    return semhost::VirtualPlatform::QueryCtrl();
}
#endif
