#include "FaultyModules.h"

namespace testmodule {
namespace {

// Volatile, so the compiler keeps the fault where it is written.
int* volatile g_nowhere = nullptr;
volatile uint32_t g_spins = 0;

}  // namespace

CrashGuiModule::CrashGuiModule(SEHostCallback callback, void* host_handle)
    : GuiModule(callback, host_handle) {}

void CrashGuiModule::OnPinValueChanged(SEGuiPinRef* pin) {
    if (pin->index == PIN_INPUT) *g_nowhere = 1;  // the fault
    GuiModule::OnPinValueChanged(pin);
}

HangGuiModule::HangGuiModule(SEHostCallback callback, void* host_handle)
    : GuiModule(callback, host_handle) {}

bool HangGuiModule::OnIdle() {
    for (;;) g_spins = g_spins + 1;  // the fault: never returns
}

}  // namespace testmodule
