// The gain example's GUI side with one change: besides the decibels as a
// value, it shows them as a text on "Gain (dB)" (SetText). Each variant
// source of this folder defines Text, the one thing the variants differ in,
// so the example itself (sdk/se_sdk2/gain) stays as authors copy it. Built
// only to be measured (gain_size.sh, docs/writing-a-module.md section 8).
#pragma once

#include <string>

#include "Gain.h"

namespace gain_size {

// "-6.0 dB" for -6.02: the decibels to one decimal, as the variant formats them.
std::string Text(float db);

class TextGui : public gain::GuiModule {
public:
    using gain::GuiModule::GuiModule;
    void Initialise(bool flag) override;
    void OnPinValueChanged(SEGuiPinRef* pin) override;

private:
    void ShowText();
};

}  // namespace gain_size
