// The gain example's classes and its entry file, under the contract of every
// module (setest/ModuleContract.h).
#include <gtest/gtest.h>

#include "Gain.h"
#include "setest/ModuleContract.h"

extern "C" int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info);
extern "C" void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                     void* host_handle);

namespace {

struct GainRow {
    using Audio = gain::Module;
    using Gui = gain::GuiModule;
    static constexpr const char* kName = "rv_Gain";
    static constexpr SEGetModulePropertiesFn kProperties = &getModuleProperties;
    static constexpr SEMakeModuleFn kMake = &makeModule;
    static constexpr setest::PinRow kPins[] = {
        // On both sides: its audio-side value is a variable of the object.
        {gain::PIN_GAIN, "Gain", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION | IO_UI_DUAL, nullptr, true},
        {gain::PIN_GAIN_DB, "Gain (dB)", DR_OUT, DT_FLOAT, IO_UI_COMMUNICATION},
        {gain::PIN_IN, "In", DR_IN, DT_FSAMPLE, 0},
        {gain::PIN_OUT, "Out", DR_OUT, DT_FSAMPLE, 0},
    };
    static constexpr bool kGuiCloseStopsIdle = false;  // it never asks for idle calls
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Gain, ModuleContract, GainRow);
