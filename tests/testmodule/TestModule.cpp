// se_testmodule: see TestModule.h for the pin table and the behaviour.
#include "TestModule.h"

#include "se_sdk2/SEPinTable.h"
#include "se_sdk2/se_platform.h"

namespace testmodule {

const char* const kChoiceList = "Off=0,Slow=1,Fast=2";

namespace {

const SEPinRow kPins[PIN_TOTAL] = {
    {"Run", DR_IN, DT_BOOL, IO_UI_COMMUNICATION},
    {"Input", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
    {"Output", DR_OUT, DT_FLOAT, IO_UI_COMMUNICATION},
    {"Count", DR_OUT, DT_INT, IO_UI_COMMUNICATION},
    {"Ctrl", DR_OUT, DT_INT, IO_UI_COMMUNICATION},
    {"Ticks", DR_OUT, DT_INT, IO_UI_COMMUNICATION},
    {"Choice", DR_IN, DT_ENUM, IO_UI_COMMUNICATION, kChoiceList},
};

}  // namespace

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {}

Module::~Module() = default;

void Module::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
    SEModule_base::Open();
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    return SEDescribePinFromTable(kPins, index, properties);
}

void Module::OnMessage(int32_t value, int32_t, void*) {
    if (value == 1) AddFunctionEvent(SampleClock(), static_cast<SEEventFunction>(&Module::Mark));
}

void SE_CDECL Module::Process(int32_t, int32_t) {
    HostCall(HR_NOTHING_TO_PROCESS);
}

void Module::Mark() {
    HostCall(HR_PIN_DATA, kMarkIndex, kMarkValue);
}

GuiModule::GuiModule(SEHostCallback callback, void* host_handle)
    : SEGUI_base(callback, host_handle) {}

GuiModule::~GuiModule() {
    HostCall(GHR_SET_IDLE, 0);
}

void GuiModule::Initialise(bool) {
    HostCall(GHR_SET_IDLE, 0);
    GetPin(PIN_COUNT).SetInt(0);
}

void GuiModule::OnPinValueChanged(SEGuiPinRef* pin) {
    if (pin->index != PIN_RUN) return;
    HostCall(GHR_SET_IDLE, pin->GetInt() != 0 ? 1 : 0);
}

bool GuiModule::OnIdle() {
    // One GetPin per access: the handle is shared, so each read finishes first.
    // The add wraps: a host may hand back any int, and the count must not overflow.
    const int32_t count = GetPin(PIN_COUNT).GetInt();
    GetPin(PIN_COUNT).SetInt(SETickAdd(count, 1));
    const float input = GetPin(PIN_INPUT).GetFloat();
    GetPin(PIN_OUTPUT).SetFloat(2.0f * input);
    GetPin(PIN_CTRL).SetInt(SECtrlKeyState());
    GetPin(PIN_TICKS).SetInt(SETickCount());
    return true;
}

}  // namespace testmodule
