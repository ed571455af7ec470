#include "TextGui.h"

#include <cmath>

namespace gain_size {

void TextGui::Initialise(bool flag) {
    gain::GuiModule::Initialise(flag);
    ShowText();
}

void TextGui::OnPinValueChanged(SEGuiPinRef* pin) {
    gain::GuiModule::OnPinValueChanged(pin);
    if (pin->index == gain::PIN_GAIN) ShowText();
}

void TextGui::ShowText() {
    // Each GetPin re-aims the library's one shared handle: read before writing.
    const float amount = GetPin(gain::PIN_GAIN).GetFloat();
    GetPin(gain::PIN_GAIN_DB).SetText(Text(20.0f * std::log10(std::fabs(amount))));
}

}  // namespace gain_size
