// A module whose code uses exceptions, built with se_add_module(... EXCEPTIONS).
// getModuleProperties throws and catches inside the module, through a frame
// with a destructor to run, and names the module after what happened;
// makeModule lets an exception escape its body, for the framework's entry
// guard to stop. Either throw terminates the process if the module's unwinder
// cannot find the module's unwind tables.
#include <cstring>
#include <stdexcept>

#include "se_sdk2/se_entry.h"

namespace {

struct Cleanup {
    bool* ran;
    ~Cleanup() { *ran = true; }
};

[[gnu::noinline]] void ThrowThrough(bool* cleanup_ran) {
    Cleanup cleanup{cleanup_ran};
    throw std::runtime_error("thrown inside the module");
}

const char* ThrowAndCatch() {
    bool cleanup_ran = false;
    try {
        ThrowThrough(&cleanup_ran);
    } catch (const std::runtime_error& e) {
        if (std::strcmp(e.what(), "thrown inside the module") != 0) return "wrong exception";
        return cleanup_ran ? "thrown and caught" : "caught without cleanup";
    }
    return "not thrown";
}

}  // namespace

extern "C" SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info) {
    return se::GetModuleProperties(index, info, ThrowAndCatch());
}

extern "C" SE_EXPORT void* SE_CDECL makeModule(int32_t index, int32_t, SEHostCallback, void*) {
    static int object;
    return se::GuardEntry<void*>(nullptr, [&]() -> void* {
        if (index == 0) throw std::logic_error("escapes the module's code");
        return &object;
    });
}
