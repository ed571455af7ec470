// The request side of the host: the one host callback every object gets,
// and the answers to each request code.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "HostRecords.h"
#include "semhost/core/Host.h"
#include "semhost/core/Names.h"
#include "semhost/core/Text.h"
#include "semhost/core/VirtualPlatform.h"

namespace semhost {

using detail::Describe;
using detail::g_called;
using detail::g_calling_host;
using detail::LiveHosts;
using detail::RecordEntry;
using detail::Records;

namespace {

enum : int32_t {
    kMaxTextLength = 65536,  // longest pin text taken from a module
};

}  // namespace

const char* Host::ReplyText(const std::string& text) {
    m_reply_text = text;
    return m_reply_text.c_str();
}

int32_t SE_CDECL Host::Callback(void* record, int32_t opcode, int32_t index, int32_t value,
                                void* ptr, float opt) {
    // Nearly every request comes from the instance being called. While its
    // record is open and the table's entry for it is its own, that entry says
    // just this, so the lookup (a bucket and a node, far apart among
    // thousands of records) is skipped; any other record is looked up.
    if (Instance* called = g_called) {
        if (record == called->m_gui && called->m_gui_own && !called->m_gui_closed)
            return called->m_host->Request(called, Side::Gui, false, record, opcode, index, value,
                                           ptr, opt);
        if (record == called->m_audio && called->m_audio_own && !called->m_audio_closed)
            return called->m_host->Request(called, Side::Audio, false, record, opcode, index, value,
                                           ptr, opt);
    }
    auto found = Records().find(record);
    if (found == Records().end()) {
        Host* host =
            g_calling_host ? g_calling_host : (LiveHosts().empty() ? nullptr : LiveHosts().back());
        if (host)
            return host->Request(nullptr, Side::Audio, false, record, opcode, index, value, ptr,
                                 opt);
        return 0;
    }
    const RecordEntry& entry = found->second;
    return entry.host->Request(entry.slot, entry.side, entry.closed, record, opcode, index, value,
                               ptr, opt);
}

int32_t Host::Request(Instance* instance, Side side, bool closed, void* record, int32_t opcode,
                      int32_t index, int32_t value, void* ptr, float opt) {
    LogEntry entry = NewEntry(LogKind::Request, side, instance ? instance->m_id : -1, record,
                              opcode, index, value, ptr, opt);

    int32_t result = 0;
    if (!instance) {
        char address[32];
        std::snprintf(address, sizeof address, "%p", record);
        Raise("request " + std::to_string(opcode) + " from record " + address +
              ", which this host does not know (answered 0)");
    } else {
        if (closed) {
            Raise(Describe(*instance, side) + ": " + RequestName(side, opcode) +
                  " from a closed record (answered 0)");
        } else {
            void* handle = side == Side::Audio ? static_cast<SEAudioStruct*>(record)->host_handle
                                               : static_cast<SEGuiStruct*>(record)->host_handle;
            if (handle != static_cast<void*>(instance)) {
                Raise(Describe(*instance, side) + ": the record's host handle was changed");
            }
            if (m_depth == 0) {
                Raise(Describe(*instance, side) + ": " + RequestName(side, opcode) +
                      " outside any call of the host");
            }
            result = side == Side::Audio ? AudioRequest(*instance, opcode, index, value, ptr, opt)
                                         : GuiRequest(*instance, opcode, index, value, ptr, opt);
        }
    }
    entry.result = result;
    m_log.push_back(entry);
    if (m_log_observer) m_log_observer(m_log.back());
    return result;
}

int32_t Host::AudioRequest(Instance& instance, int32_t opcode, int32_t index, int32_t /*value*/,
                           void* ptr, float /*opt*/) {
    auto bad_pin = [&]() {
        Raise(Describe(instance, Side::Audio) + ": " + RequestName(Side::Audio, opcode) +
              " for pin " + std::to_string(index) + ", outside 0.." +
              std::to_string(instance.m_pin_count - 1) + " (answered 0)");
        return 0;
    };
    switch (opcode) {
        case HR_GET_PIN_COUNT:
            return instance.m_pin_count;
        case HR_GET_SAMPLE_CLOCK:
            return static_cast<int32_t>(m_sample_clock);
        case HR_GET_PIN_BUFFER: {
            float* buffer = instance.PinBuffer(index);
            if (!buffer) return bad_pin();
            return static_cast<int32_t>(reinterpret_cast<intptr_t>(buffer));
        }
        case HR_GET_BUFFER_CLOCK:
            if (index < 0 || index >= instance.m_pin_count) return bad_pin();
            return static_cast<int32_t>(instance.m_buffer_clock);
        case HR_QUEUE_EVENT: {
            if (!ptr) {
                Raise(Describe(instance, Side::Audio) + ": HR_QUEUE_EVENT with a null event");
                return 0;
            }
            SEEvent event;
            std::memcpy(&event, ptr, sizeof event);
            // A stamp behind the clock can never be delivered "when the clock
            // reaches it"; neither can one inside a span already processed.
            uint32_t behind = m_sample_clock - event.time_stamp;
            if (behind != 0 && behind < 0x80000000u) {
                Raise(Describe(instance, Side::Audio) + ": event for sample " +
                      std::to_string(event.time_stamp) + " queued at sample " +
                      std::to_string(m_sample_clock) + " (dropped)");
                return 0;
            }
            instance.m_events.push_back(Instance::QueuedEvent{event, m_event_order++});
            return 0;
        }
        case HR_PIN_DATA:
        case HR_PIN_QUERY:
        case HR_TRANSMIT_PIN_STATUS:
        case HR_NOTHING_TO_PROCESS:
        case HR_PROCESS_FUNCTION_CHANGED:
            return 0;  // logged; no answer the modules use
        default:
            Raise(Describe(instance, Side::Audio) + ": unknown request " + std::to_string(opcode) +
                  " (answered 0)");
            return 0;
    }
}

int32_t Host::GuiRequest(Instance& instance, int32_t opcode, int32_t index, int32_t value,
                         void* ptr, float opt) {
    auto pin = [&]() -> PinSlot* {
        if (instance.HasPin(index)) return &instance.m_pins[static_cast<size_t>(index)];
        Raise(Describe(instance, Side::Gui) + ": " + RequestName(Side::Gui, opcode) + " for pin " +
              std::to_string(index) + ", which the module does not describe (answered 0)");
        return nullptr;
    };
    switch (opcode) {
        case GHR_GET_PIN_VALUE: {
            PinSlot* slot = pin();
            if (!ptr) {
                Raise(Describe(instance, Side::Gui) + ": GHR_GET_PIN_VALUE with a null buffer");
                return 0;
            }
            // All four bytes, whatever the datatype: a module reads bool and enum
            // pins as 32-bit integers.
            uint32_t bits = slot ? instance.m_bits[static_cast<size_t>(index)] : 0;
            std::memcpy(ptr, &bits, sizeof bits);
            return 0;
        }
        case GHR_SET_PIN_VALUE: {
            PinSlot* slot = pin();
            if (!slot) return 0;
            // Not notified back: the GUI object made this change itself.
            instance.m_bits[static_cast<size_t>(index)] =
                slot->info.datatype == DT_FLOAT ? FloatBits(opt) : static_cast<uint32_t>(value);
            return 0;
        }
        case GHR_SET_PIN_TEXT: {
            PinSlot* slot = pin();
            if (!slot) return 0;
            if (!ptr) {
                Raise(Describe(instance, Side::Gui) + ": GHR_SET_PIN_TEXT with a null text");
                return 0;
            }
            const char* text = static_cast<const char*>(ptr);
            slot->text.assign(text, strnlen(text, kMaxTextLength));
            return 0;
        }
        case GHR_GET_PIN_TEXT: {
            PinSlot* slot = pin();
            return static_cast<int32_t>(
                reinterpret_cast<intptr_t>(ReplyText(slot ? slot->text : "")));
        }
        case GHR_GET_PIN_WIDE_TEXT: {
            PinSlot* slot = pin();
            // Each byte of the stored text is one 16-bit character: the texts a
            // script can give are ASCII.
            std::u16string wide;
            if (slot) {
                for (unsigned char c : slot->text) wide.push_back(static_cast<char16_t>(c));
            }
            if (!ptr) return static_cast<int32_t>(wide.size());
            if (value < 0) {
                Raise(Describe(instance, Side::Gui) +
                      ": GHR_GET_PIN_WIDE_TEXT with a negative capacity");
                return 0;
            }
            size_t capacity = static_cast<size_t>(value);
            size_t copied = std::min(capacity, wide.size());
            auto* out = static_cast<char16_t*>(ptr);
            std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(copied), out);
            if (copied < capacity) out[copied] = 0;
            return static_cast<int32_t>(copied);
        }
        case GHR_SET_IDLE:
            if (index == 1) {
                if (!instance.m_idle_on) {
                    instance.m_idle_on = true;
                    instance.m_next_idle =
                        static_cast<int32_t>(static_cast<uint32_t>(VirtualPlatform::Time()) +
                                             static_cast<uint32_t>(m_idle_interval));
                }
            } else if (index == 0) {
                instance.m_idle_on = false;
            } else {
                Raise(Describe(instance, Side::Gui) + ": GHR_SET_IDLE with index " +
                      std::to_string(index) + " (only 0 and 1 are defined; ignored)");
            }
            return 0;
        case GHR_REQUEST_8:
        case GHR_REQUEST_18:
        case GHR_REQUEST_19:
        case GHR_QUERY_20:
            return 0;  // logged; no meaning the modules rely on
        default:
            Raise(Describe(instance, Side::Gui) + ": unknown request " + std::to_string(opcode) +
                  " (answered 0)");
            return 0;
    }
}

}  // namespace semhost
