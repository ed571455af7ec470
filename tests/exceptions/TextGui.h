#pragma once

#include "se_sdk2/SEGUI_base.h"

// A GUI object built without exceptions (the default) whose pin-change
// handler uses the framework's pin texts and a standard container, so that
// the library links whatever of the C++ runtime those need. On every change
// it reads pin `index`'s wide text and text and writes the wide text's length
// to pin 0 and the text's length to pin 2, for the host to see what it got.
class TextGui : public SEGUI_base {
public:
    using SEGUI_base::SEGUI_base;
    void OnPinValueChanged(SEGuiPinRef* pin) override;
};
