// Entry points of the faulty modules whose fault is in the entry points or in
// start-up code; SE_FAULT (set per target in CMakeLists.txt) picks it:
//   garbage_make      makeModule returns an address that is no record
//   null_make         makeModule returns null for every type
//   properties_zero   getModuleProperties(0) answers 0 and writes nothing
//   properties_hang   getModuleProperties never returns
//   static_crash      a static constructor writes through a null pointer, so
//                     loading the library crashes (native build only)
//   static_hang       a static constructor never returns, so loading hangs
//   init_fails        DllMain answers FALSE to the process attach, so Windows
//                     refuses the load (Windows build only)
// Everything not named is se_testmodule's, its name included, so its
// scenario scripts run on these too.
#include <cstdint>

#include "FaultyModules.h"
#include "se_sdk2/se_entry.h"

#define SE_FAULT_GARBAGE_MAKE 1
#define SE_FAULT_NULL_MAKE 2
#define SE_FAULT_PROPERTIES_ZERO 3
#define SE_FAULT_PROPERTIES_HANG 4
#define SE_FAULT_STATIC_CRASH 5
#define SE_FAULT_STATIC_HANG 6
#define SE_FAULT_INIT_FAILS 7

namespace {

// Volatile, so the compiler keeps each fault where it is written.
int* volatile g_nowhere = nullptr;
volatile uint32_t g_spins = 0;

#if SE_FAULT == SE_FAULT_STATIC_CRASH
struct CrashOnLoad {
    CrashOnLoad() { *g_nowhere = 1; }
};
CrashOnLoad g_crash_on_load;
#elif SE_FAULT == SE_FAULT_STATIC_HANG
struct HangOnLoad {
    HangOnLoad() {
        for (;;) g_spins = g_spins + 1;
    }
};
HangOnLoad g_hang_on_load;
#endif

}  // namespace

#if SE_FAULT == SE_FAULT_INIT_FAILS
// Called by the C runtime's DLL start-up code after its own initialisation
// (1 is DLL_PROCESS_ATTACH); the detach that follows a refusal is answered.
extern "C" int SE_STDCALL DllMain(void* /*module*/, unsigned long reason, void* /*reserved*/) {
    return reason != 1;
}
#endif

extern "C" SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info) {
#if SE_FAULT == SE_FAULT_PROPERTIES_ZERO
    (void)index;
    (void)info;
    return 0;
#elif SE_FAULT == SE_FAULT_PROPERTIES_HANG
    (void)index;
    (void)info;
    for (;;) g_spins = g_spins + 1;
#else
    return se::GetModuleProperties(index, info, "se_testmodule", "https://rv-modules.example/");
#endif
}

extern "C" SE_EXPORT void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                               void* host_handle) {
#if SE_FAULT == SE_FAULT_GARBAGE_MAKE
    (void)index;
    (void)callback;
    (void)host_handle;
    // An odd address in the first page: no record, and reading it faults.
    return type == MT_AUDIO || type == MT_GUI ? reinterpret_cast<void*>(uintptr_t{0x11}) : nullptr;
#elif SE_FAULT == SE_FAULT_NULL_MAKE
    (void)index;
    (void)type;
    (void)callback;
    (void)host_handle;
    return nullptr;
#else
    return se::MakeModule<testmodule::Module, testmodule::GuiModule>(index, type, callback,
                                                                     host_handle);
#endif
}
