// The pin store as the outside changes it, and the GUI notifications of those
// changes, queued until the outermost call into the module has returned.
#include <algorithm>

#include "HostRecords.h"
#include "semhost/core/Host.h"
#include "semhost/core/Text.h"

namespace semhost {

using detail::Describe;

void Host::SetPin(Instance& instance, int32_t index, uint32_t bits, bool notify) {
    if (!instance.HasPin(index)) {
        Raise(Describe(instance, Side::Gui) + ": no pin " + std::to_string(index) + " to set");
        return;
    }
    instance.m_bits[static_cast<size_t>(index)] = bits;
    if (notify && instance.m_initialised && !instance.m_gui_closed) {
        m_pending.push_back(Pending{&instance, index});
    }
    if (m_depth == 0) {
        DeliverPending();
        if (m_observer) m_observer(instance);
    }
}

void Host::SetPinFloat(Instance& instance, int32_t index, float value, bool notify) {
    SetPin(instance, index, FloatBits(value), notify);
}

void Host::SetPinInt(Instance& instance, int32_t index, int32_t value, bool notify) {
    SetPin(instance, index, static_cast<uint32_t>(value), notify);
}

void Host::SetPinText(Instance& instance, int32_t index, const std::string& text) {
    if (instance.HasPin(index)) instance.m_pins[static_cast<size_t>(index)].text = text;
}

void Host::Notify(Instance& instance, int32_t index) {
    // The GUI object hears of nothing before opcode 0: a host that would send
    // opcode 7 earlier is flagged, and the call is not made.
    if (!instance.m_initialised && !instance.m_gui_closed) {
        Raise(Describe(instance, Side::Gui) + ": GUI opcode 7 before opcode 0 (not sent)");
        return;
    }
    if (!instance.m_gui_closed) m_pending.push_back(Pending{&instance, index});
    if (m_depth == 0) DeliverPending();
}

void Host::DeliverPending() {
    // One delivery loop at a time; a notification queued while one is being
    // delivered waits its turn instead of nesting.
    if (m_delivering || m_depth > 0) return;
    m_delivering = true;
    while (!m_pending.empty()) {
        Pending next = m_pending.front();
        m_pending.pop_front();
        // Close drops the pending notifications of its instance, so the
        // slot is alive here.
        if (!next.slot->m_gui_closed) {
            GuiCall(*next.slot, GOP_PIN_CHANGED, next.pin, 0, nullptr, 0.0f);
        }
    }
    m_delivering = false;
}

}  // namespace semhost
