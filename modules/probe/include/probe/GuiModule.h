// se_probe, GUI side: passes every GUI input to the output beside it, keeps
// idle calls on to time them, and notes the order of the host's opcodes.
#pragma once

#include <cstdint>

#include "se_sdk2/SEGUI_base.h"

namespace probe {

class GuiModule : public SEGUI_base {
public:
    GuiModule(SEHostCallback callback, void* host_handle);
    ~GuiModule() override;

    // Starts idle calls and passes every input through once.
    void Initialise(bool flag) override;
    bool OnIdle() override;
    void OnPinValueChanged(SEGuiPinRef* pin) override;

    // The record's dispatcher: notes the call, then the base's entry.
    static int32_t SE_CDECL Dispatcher(SEGuiStruct* record, int32_t opcode, int32_t index,
                                       int32_t value, void* ptr, float opt);

private:
    void PassThrough(int32_t input);
    // GHR_GET_PIN_VALUE into a buffer filled with a pattern first, so a
    // host that writes fewer than four bytes of a bool or enum pin shows.
    int32_t ReadValue(int32_t pin);

    bool m_initialised = false;
    bool m_idle_on = false;
    bool m_idle_seen = false;  // an idle call since idle calls were switched on
    int32_t m_last_idle_ms = 0;
    int m_depth = 0;  // calls into this object now running
};

}  // namespace probe
