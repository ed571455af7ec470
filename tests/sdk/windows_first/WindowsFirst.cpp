/*
 * Tells the host from the audio side that there is nothing to process, and counts idle calls on
 * the GUI side. A change of the run pin switches idle calls on or off, and each idle call then
 * reads the count from its pin and writes it back, so no count is kept in the object.
 */
#include "WindowsFirst.h"

#include "se_sdk2/SEPinTable.h"

namespace windows_first {

namespace {

// The rows are found by position, so their order must match PIN_RUN = 0 and PIN_COUNT = 1.
constexpr SEPinRow kPins[] = {
    {"Run", DR_IN, DT_BOOL, IO_UI_COMMUNICATION},
    {"Count", DR_OUT, DT_INT, IO_UI_COMMUNICATION},
};

}  // namespace

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {}

void Module::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
    SEModule_base::Open();
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    return SEDescribePinFromTable(kPins, index, properties);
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
    const int32_t count = GetPin(PIN_COUNT).GetInt();
    GetPin(PIN_COUNT).SetInt(SETickAdd(count, 1));
    return true;
}

void GuiModule::OnPinValueChanged(SEGuiPinRef* pin) {
    if (pin->index == PIN_RUN) HostCall(GHR_SET_IDLE, pin->GetInt() == 1 ? 1 : 0);
}

}  // namespace windows_first
