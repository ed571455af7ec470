// Entry points of the se_testmodule_fault_* modules (see RowFaults.h). The
// target defines SE_FAULT_<NAME> for its fault: a pair of classes, or a fault
// of the entry points themselves:
//   EXPORTS        a third export beside the two
//   PROPERTY_A     getModuleProperties(0) gives property_a 511
//   PROPERTY_NAME  getModuleProperties(1) writes the name word
//   MAKE_TYPE      makeModule(0, 3) gives a record
//   MAKE_INDEX     makeModule(1, ...) and (-1, ...) give index 0's records
//   AUDIO_RECORD   the audio record's reserved word at offset 40 is 7
//   GUI_RECORD     the GUI record's reserved word at offset 24 is 7
//   INSTANCES      no more than 40 audio objects alive at once
//   CYCLES         beyond 10 alive, no more audio objects than were once
//                  alive at the same time, once one of them has gone (a pool
//                  that stops growing once it has freed an object, until the
//                  last one goes)
//   RELOCATED      makeModule gives nothing unless the library sits at its
//                  preferred base (it takes its own address for a constant;
//                  Windows only)
//   RUNTIMES       makeModule gives nothing once the cross compiler's shared
//                  C++ runtime DLL is in the process (Windows only)
//   EXPORTS        (Windows only: a .so's exports are not checked)
#include <cstdint>

#include "RowFaults.h"
#include "se_sdk2/se_entry.h"

namespace {

using testmodule::GuiModule;
using testmodule::Module;

#if defined(SE_FAULT_PIN_WALK)
using Audio = testmodule::ReservedWordPinModule;
#elif defined(SE_FAULT_PIN_NAME)
using Audio = testmodule::EmptyNameModule;
#elif defined(SE_FAULT_ENUM_LIST)
using Audio = testmodule::BadEnumListModule;
#elif defined(SE_FAULT_PATCH_STORE)
using Audio = testmodule::PatchStoreInputModule;
#elif defined(SE_FAULT_UNDESCRIBED)
using Audio = testmodule::NegativeIndexModule;
#elif defined(SE_FAULT_UNBOUND)
using Audio = testmodule::UnboundQueryModule;
#elif defined(SE_FAULT_KNOWN_OPCODE)
using Audio = testmodule::NotifyAnswerModule;
#elif defined(SE_FAULT_AUDIO_OPCODE)
using Audio = testmodule::UnknownOpcodeModule;
#elif defined(SE_FAULT_RESERVED_OPCODE)
using Audio = testmodule::ReservedOpcodeModule;
#elif defined(SE_FAULT_AUDIO_LIFE)
using Audio = testmodule::SilentOpenModule;
#elif defined(SE_FAULT_INSTANCES) || defined(SE_FAULT_CYCLES)
using Audio = testmodule::CountedModule;
#elif defined(SE_FAULT_THREADS)
using Audio = testmodule::ThreadBoundModule;
#else
using Audio = Module;
#endif

#if defined(SE_FAULT_GUI_OPCODE)
using Gui = testmodule::LoudGuiModule;
#elif defined(SE_FAULT_GUI_LIFE)
using Gui = testmodule::BusyCloseGuiModule;
#elif defined(SE_FAULT_TWO_COPIES)
using Gui = testmodule::ProcessCountGuiModule;
#elif defined(SE_FAULT_FLOAT_VALUE)
using Gui = testmodule::NanInputGuiModule;
#elif defined(SE_FAULT_INT_VALUE)
using Gui = testmodule::NearChoiceGuiModule;
#elif defined(SE_FAULT_RANDOM)
using Gui = testmodule::FarChoiceGuiModule;
#elif defined(SE_FAULT_CTRL)
using Gui = testmodule::PressedRunGuiModule;
#elif defined(SE_FAULT_CLOCK_WRAP)
using Gui = testmodule::SignedWrapGuiModule;
#else
using Gui = GuiModule;
#endif

enum : int32_t {
    kMaxLive = 40,   // INSTANCES: fewer than validate's default 64 instances
    kFixedLive = 10  // CYCLES: the objects beyond this come from the pool
};

#if defined(SE_FAULT_CYCLES)
int32_t g_most_live = 0;   // the most audio objects alive at once
bool g_freed_one = false;  // an object has gone since
#endif

#if defined(SE_FAULT_RELOCATED)
extern "C" char __ImageBase;
#elif defined(SE_FAULT_RUNTIMES)
extern "C" SE_DLLIMPORT void* SE_STDCALL GetModuleHandleA(const char* name);
#endif

// Whether makeModule refuses to make an audio object now (the fault of
// INSTANCES, CYCLES, RELOCATED and RUNTIMES).
bool Refused(int32_t type) {
    if (type != MT_AUDIO) return false;
#if defined(SE_FAULT_INSTANCES)
    return testmodule::CountedModule::Live() >= kMaxLive;
#elif defined(SE_FAULT_CYCLES)
    const int32_t live = testmodule::CountedModule::Live();
    if (live == 0) {  // the pool goes with the last object
        g_most_live = 0;
        g_freed_one = false;
    }
    if (live < g_most_live) g_freed_one = true;
    if (live >= kFixedLive && g_freed_one && live >= g_most_live) return true;
    if (live + 1 > g_most_live) g_most_live = live + 1;
    return false;
#elif defined(SE_FAULT_RELOCATED)
    return reinterpret_cast<uintptr_t>(&__ImageBase) != SE_FAULT_PREFERRED_BASE;
#elif defined(SE_FAULT_RUNTIMES)
    return GetModuleHandleA("libstdc++-6.dll") != nullptr;
#else
    return false;
#endif
}

}  // namespace

#if defined(SE_FAULT_EXPORTS)
// Exported by its attribute (the .def file names the two entry points).
extern "C" __declspec(dllexport) int32_t SE_CDECL stray_entry(void) {
    return 0;
}
#endif

extern "C" SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info) {
    int32_t result =
        se::GetModuleProperties(index, info, "se_testmodule", "https://rv-modules.example/");
#if defined(SE_FAULT_PROPERTY_A)
    if (index == 0) info->property_a = 511;
#elif defined(SE_FAULT_PROPERTY_NAME)
    if (index != 0) info->name = "stray";
#endif
    return result;
}

extern "C" SE_EXPORT void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                               void* host_handle) {
#if defined(SE_FAULT_MAKE_TYPE)
    static SEAudioStruct stray{};
    if (type == 3) return &stray;
#elif defined(SE_FAULT_MAKE_INDEX)
    index = 0;
#endif
    if (Refused(type)) return nullptr;
    void* record = se::MakeModule<Audio, Gui>(index, type, callback, host_handle);
#if defined(SE_FAULT_AUDIO_RECORD)
    if (record && type == MT_AUDIO) static_cast<SEAudioStruct*>(record)->reserved1[2] = 7;
#elif defined(SE_FAULT_GUI_RECORD)
    if (record && type == MT_GUI) static_cast<SEGuiStruct*>(record)->reserved[1] = 7;
#endif
    return record;
}
