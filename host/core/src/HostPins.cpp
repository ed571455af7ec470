// The pin store as the outside changes it, the GUI notifications of those
// changes, queued until the outermost call into the module has returned, and
// the changes of pins on the audio side, queued for the audio object.
#include <algorithm>
#include <cstring>

#include "HostRecords.h"
#include "semhost/core/Host.h"
#include "semhost/core/Text.h"

namespace semhost {

using detail::Describe;

void Host::SetPin(Instance& instance, int32_t index, uint32_t bits, bool notify) {
    StorePin(instance, index, bits, notify, m_sample_clock);
}

void Host::SetPinAt(Instance& instance, int32_t index, uint32_t bits, uint32_t sample) {
    uint32_t behind = m_sample_clock - sample;
    if (behind != 0 && behind < 0x80000000u) {
        Raise(Describe(instance, Side::Audio) + ": pin " + std::to_string(index) +
              " changed for sample " + std::to_string(sample) + " at sample " +
              std::to_string(m_sample_clock) + " (not set)");
        return;
    }
    StorePin(instance, index, bits, true, sample);
}

void Host::StorePin(Instance& instance, int32_t index, uint32_t bits, bool notify,
                    uint32_t sample) {
    if (!instance.HasPin(index)) {
        Raise(Describe(instance, Side::Gui) + ": no pin " + std::to_string(index) + " to set");
        return;
    }
    instance.m_bits[static_cast<size_t>(index)] = bits;
    if (notify) QueuePinWrite(instance, index, bits, sample);
    if (notify && instance.m_initialised && !instance.m_gui_closed) {
        m_pending.push_back(Pending{&instance, index});
    }
    if (m_depth == 0) {
        DeliverPending();
        if (m_observer) m_observer(instance);
    }
}

void Host::QueuePinWrite(Instance& instance, int32_t index, uint32_t bits, uint32_t sample) {
    const PinSlot& slot = instance.m_pins[static_cast<size_t>(index)];
    // Samples are not values, and a pin the module did not bind (outside the
    // pin count) has nobody to tell.
    if (slot.audio_index < 0 || slot.audio_index >= instance.m_pin_count ||
        slot.info.datatype == DT_FSAMPLE || instance.m_audio_closed)
        return;
    // A later change of the pin for the same sample replaces the queued one:
    // the module would see only the last, and the queue stays as long as the
    // pins, however often a pin is set between two blocks.
    for (Instance::QueuedEvent& queued : instance.m_events) {
        if (queued.write_pin == index && queued.event.time_stamp == sample) {
            queued.bits = bits;
            return;
        }
    }
    SEEvent event{};
    event.time_stamp = sample;
    event.event_type = ET_PIN_STATUS;
    event.int_value = SE_PIN_STATUS_CHANGED;
    event.ptr_value =
        reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(slot.audio_index)));
    instance.m_events.push_back(Instance::QueuedEvent{event, m_event_order++, index, bits});
}

void Host::WritePin(Instance& instance, const Instance::QueuedEvent& write) {
    const PinSlot& slot = instance.m_pins[static_cast<size_t>(write.write_pin)];
    if (!slot.variable) return;
    // The size the framework's inline storage gives the datatype, which is
    // the size of the module's variable for it.
    size_t size = 0;
    switch (slot.info.datatype) {
        case DT_ENUM:
            size = sizeof(int16_t);
            break;
        case DT_BOOL:
            size = 1;
            break;
        case DT_FLOAT:
        case DT_INT:
            size = sizeof(uint32_t);
            break;
        default:
            return;
    }
    if (size == sizeof(int16_t)) {
        const auto item = static_cast<int16_t>(static_cast<int32_t>(write.bits));
        std::memcpy(slot.variable, &item, size);
    } else if (size == 1) {
        const auto byte = static_cast<unsigned char>(write.bits != 0 ? 1 : 0);
        std::memcpy(slot.variable, &byte, size);
    } else {
        std::memcpy(slot.variable, &write.bits, size);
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
