// A module whose code uses exceptions, built with se_add_module(... EXCEPTIONS).
// getModuleProperties throws and catches inside the module, through a frame
// with a destructor to run, and names the module after what happened;
// makeModule lets an exception escape its body, for the framework's entry
// guard to stop. Either throw terminates the process if the module's unwinder
// cannot find the module's unwind tables.
#include <stdexcept>

#include "Thrower.h"
#include "se_sdk2/se_entry.h"

extern "C" SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info) {
    return se::GetModuleProperties(index, info, ThrowAndCatch(), "https://rv-modules.example/");
}

extern "C" SE_EXPORT void* SE_CDECL makeModule(int32_t index, int32_t, SEHostCallback, void*) {
    static int object;
    return se::GuardEntry<void*>(nullptr, [&]() -> void* {
        if (index == 0) throw std::logic_error("escapes the module's code");
        return &object;
    });
}
