/*
 * Measures both texts of the changed pin before writing either length, so neither write can affect
 * a reading.
 */
#include "TextGui.h"

#include <string>
#include <vector>

void TextGui::OnPinValueChanged(SEGuiPinRef* pin) {
    const int32_t index = pin->index;
    std::vector<size_t> lengths;
    lengths.push_back(pin->GetWideText().size());
    lengths.push_back(GetPin(index).GetText().size());
    GetPin(0).SetInt(static_cast<int32_t>(lengths.front()));
    GetPin(2).SetInt(static_cast<int32_t>(lengths.back()));
}
