#include "Example.h"

#include "se_sdk2/SEPinTable.h"

namespace example {

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {}

void Module::Open() {
    // The process function is a non-virtual cdecl member of this class.
    SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
    SEModule_base::Open();
}

// Row i is pin i. GUI pins only (IO_UI_COMMUNICATION): no SEPin on the audio side.
constexpr SEPinRow kPins[] = {
    {"Run", DR_IN, DT_BOOL, IO_UI_COMMUNICATION},
    {"Count", DR_OUT, DT_INT, IO_UI_COMMUNICATION},
};

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    return SEDescribePinFromTable(kPins, index, properties);  // false past the end of the list
}

void SE_CDECL Module::Process(int32_t, int32_t) {
    HostCall(HR_NOTHING_TO_PROCESS);
}

GuiModule::GuiModule(SEHostCallback callback, void* host_handle)
    : SEGUI_base(callback, host_handle) {}

GuiModule::~GuiModule() {
    HostCall(GHR_SET_IDLE, 0);
}

void GuiModule::Initialise(bool flag) {
    HostCall(GHR_SET_IDLE, 0);
    SEGUI_base::Initialise(flag);
}

bool GuiModule::OnIdle() {
    // Each GetPin re-aims the library's one shared handle: use it at once.
    const int32_t count = GetPin(PIN_COUNT).GetInt();
    // Wraps like the host's 32-bit integer instead of overflowing.
    GetPin(PIN_COUNT).SetInt(static_cast<int32_t>(static_cast<uint32_t>(count) + 1u));
    return true;
}

void GuiModule::OnPinValueChanged(SEGuiPinRef* pin) {
    if (pin->index == PIN_RUN) HostCall(GHR_SET_IDLE, pin->GetInt() == 1 ? 1 : 0);
}

}  // namespace example
