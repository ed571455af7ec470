// Deliberately faulty variants of se_testmodule, for proving that the
// validator survives a module that crashes or hangs and names the step:
//   - se_testmodule_crash: GUI opcode 7 for pin 1 ("Input") writes through a
//     null pointer. Everything else is se_testmodule.
//   - se_testmodule_hang: the first idle call (GUI opcode 10) never returns.
// Their audio sides and pin tables are se_testmodule's.
#pragma once

#include "TestModule.h"

namespace testmodule {

class CrashGuiModule : public GuiModule {
public:
    CrashGuiModule(SEHostCallback callback, void* host_handle);
    void OnPinValueChanged(SEGuiPinRef* pin) override;
};

class HangGuiModule : public GuiModule {
public:
    HangGuiModule(SEHostCallback callback, void* host_handle);
    bool OnIdle() override;
};

}  // namespace testmodule
