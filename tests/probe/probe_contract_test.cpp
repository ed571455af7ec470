// se_probe's classes and exports linked into the program, under the contract
// of every module (setest/ModuleContract.h). The probe's reports of these
// objects go to SE_PROBE_DIR, which the test sets.
#include <gtest/gtest.h>

#include "probe/GuiModule.h"
#include "probe/Module.h"
#include "probe/Pins.h"
#include "setest/ModuleContract.h"

extern "C" int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info);
extern "C" void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                     void* host_handle);

namespace {

constexpr int32_t kGuiPin = IO_UI_COMMUNICATION;
constexpr int32_t kAudioPin = 0;

struct ProbeRow {
    using Audio = probe::Module;
    using Gui = probe::GuiModule;
    static constexpr const char* kName = "se_probe";
    static constexpr SEGetModulePropertiesFn kProperties = &getModuleProperties;
    static constexpr SEMakeModuleFn kMake = &makeModule;
    static constexpr setest::PinRow kPins[] = {
        {probe::PIN_BOOL_IN, "Bool In", DR_IN, DT_BOOL, kGuiPin},
        {probe::PIN_BOOL_OUT, "Bool Out", DR_OUT, DT_BOOL, kGuiPin},
        {probe::PIN_INT_IN, "Int In", DR_IN, DT_INT, kGuiPin},
        {probe::PIN_INT_OUT, "Int Out", DR_OUT, DT_INT, kGuiPin},
        {probe::PIN_FLOAT_IN, "Float In", DR_IN, DT_FLOAT, kGuiPin},
        {probe::PIN_FLOAT_OUT, "Float Out", DR_OUT, DT_FLOAT, kGuiPin},
        {probe::PIN_ENUM_IN, "Enum In", DR_IN, DT_ENUM, kGuiPin, "Zero=0,One=1,Two=2,Three=3"},
        {probe::PIN_ENUM_OUT, "Enum Out", DR_OUT, DT_ENUM, kGuiPin, "Zero=0,One=1,Two=2,Three=3"},
        {probe::PIN_AUDIO_IN, "Audio In", DR_IN, DT_FSAMPLE, kAudioPin},
        {probe::PIN_AUDIO_OUT, "Audio Out", DR_OUT, DT_FSAMPLE, kAudioPin},
    };
    // Its GUI object stops idle calls on close only when it had started them.
    static constexpr bool kGuiCloseStopsIdle = false;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Probe, ModuleContract, ProbeRow);
