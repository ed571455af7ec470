// The request side of the host: the one host callback every object gets,
// and the table of the requests it answers, one row per request code.
#include <algorithm>
#include <array>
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
using detail::RequestRow;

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
            if (const RequestRow* row = detail::FindRequestRow(side, opcode)) {
                result = row->answer(
                    detail::RequestCall{*this, *instance, *row, index, value, ptr, opt});
            } else {
                Raise(Describe(*instance, side) + ": unknown request " + std::to_string(opcode) +
                      " (answered 0)");
            }
        }
    }
    entry.result = result;
    m_log.push_back(entry);
    if (m_log_observer) m_log_observer(m_log.back());
    return result;
}

namespace detail {

// The host's answers, one for each row of the table below. A friend of Host
// and Instance, so an answer reads and changes what the request concerns.
struct RequestAnswers {
    // For codes that are logged and have no answer the modules use.
    static int32_t Logged(const RequestCall&) { return 0; }

    // The audio side.
    static int32_t PinCount(const RequestCall& c) { return c.instance.m_pin_count; }
    static int32_t SampleClock(const RequestCall& c) {
        return static_cast<int32_t>(c.host.m_sample_clock);
    }
    static int32_t PinBuffer(const RequestCall& c) {
        float* buffer = c.instance.PinBuffer(c.index);
        if (!buffer) return OutsideAudioPins(c);
        return static_cast<int32_t>(reinterpret_cast<intptr_t>(buffer));
    }
    static int32_t BufferClock(const RequestCall& c) {
        if (c.index < 0 || c.index >= c.instance.m_pin_count) return OutsideAudioPins(c);
        return static_cast<int32_t>(c.instance.m_buffer_clock);
    }
    static int32_t QueueEvent(const RequestCall& c) {
        Host& host = c.host;
        if (!c.ptr) {
            host.Raise(Describe(c.instance, Side::Audio) + ": " + c.row.name +
                       " with a null event");
            return 0;
        }
        SEEvent event;
        std::memcpy(&event, c.ptr, sizeof event);
        // A stamp behind the clock can never be delivered "when the clock
        // reaches it"; neither can one inside a span already processed.
        uint32_t behind = host.m_sample_clock - event.time_stamp;
        if (behind != 0 && behind < 0x80000000u) {
            host.Raise(Describe(c.instance, Side::Audio) + ": event for sample " +
                       std::to_string(event.time_stamp) + " queued at sample " +
                       std::to_string(host.m_sample_clock) + " (dropped)");
            return 0;
        }
        c.instance.m_events.push_back(Instance::QueuedEvent{event, host.m_event_order++});
        return 0;
    }

    // The GUI side.
    static int32_t GetPinValue(const RequestCall& c) {
        PinSlot* slot = DescribedPin(c);
        if (!c.ptr) {
            c.host.Raise(Describe(c.instance, Side::Gui) + ": " + c.row.name +
                         " with a null buffer");
            return 0;
        }
        // All four bytes, whatever the datatype: a module reads bool and enum
        // pins as 32-bit integers.
        uint32_t bits = slot ? c.instance.m_bits[static_cast<size_t>(c.index)] : 0;
        std::memcpy(c.ptr, &bits, sizeof bits);
        return 0;
    }
    static int32_t SetPinValue(const RequestCall& c) {
        PinSlot* slot = DescribedPin(c);
        if (!slot) return 0;
        // An audio pin's value is its sample buffer, which only the audio
        // side writes, inside its process function.
        if (slot->info.datatype == DT_FSAMPLE) {
            c.host.Raise(Describe(c.instance, Side::Gui) + ": " + c.row.name + " on pin " +
                         std::to_string(c.index) + " \"" + slot->info.name +
                         "\", an audio (fsample) pin the GUI side may not write (not stored)");
            return 0;
        }
        // Not notified back: the GUI object made this change itself.
        const uint32_t bits =
            slot->info.datatype == DT_FLOAT ? FloatBits(c.opt) : static_cast<uint32_t>(c.value);
        c.instance.m_bits[static_cast<size_t>(c.index)] = bits;
        // A pin on both sides: the audio object hears of it at the next block.
        if ((slot->info.flags & IO_UI_DUAL) != 0)
            c.host.QueuePinWrite(c.instance, c.index, bits, c.host.m_sample_clock);
        return 0;
    }
    static int32_t SetPinText(const RequestCall& c) {
        PinSlot* slot = DescribedPin(c);
        if (!slot) return 0;
        if (!c.ptr) {
            c.host.Raise(Describe(c.instance, Side::Gui) + ": " + c.row.name + " with a null text");
            return 0;
        }
        const char* text = static_cast<const char*>(c.ptr);
        slot->text.assign(text, strnlen(text, kMaxTextLength));
        return 0;
    }
    static int32_t GetPinText(const RequestCall& c) {
        PinSlot* slot = DescribedPin(c);
        return static_cast<int32_t>(
            reinterpret_cast<intptr_t>(c.host.ReplyText(slot ? slot->text : "")));
    }
    static int32_t GetPinWideText(const RequestCall& c);
    static int32_t SetIdle(const RequestCall& c);

private:
    // Flags an audio-side pin index outside the pin count.
    static int32_t OutsideAudioPins(const RequestCall& c) {
        c.host.Raise(Describe(c.instance, Side::Audio) + ": " + c.row.name + " for pin " +
                     std::to_string(c.index) + ", outside 0.." +
                     std::to_string(c.instance.m_pin_count - 1) + " (answered 0)");
        return 0;
    }
    // The described pin the request names, or null (flagged).
    static PinSlot* DescribedPin(const RequestCall& c) {
        if (c.instance.HasPin(c.index)) return &c.instance.m_pins[static_cast<size_t>(c.index)];
        c.host.Raise(Describe(c.instance, Side::Gui) + ": " + c.row.name + " for pin " +
                     std::to_string(c.index) + ", which the module does not describe (answered 0)");
        return nullptr;
    }
};

int32_t RequestAnswers::GetPinWideText(const RequestCall& c) {
    PinSlot* slot = DescribedPin(c);
    // Each byte of the stored text is one 16-bit character: the texts a
    // script can give are ASCII.
    std::u16string wide;
    if (slot) {
        for (unsigned char ch : slot->text) wide.push_back(static_cast<char16_t>(ch));
    }
    if (!c.ptr) return static_cast<int32_t>(wide.size());
    if (c.value < 0) {
        c.host.Raise(Describe(c.instance, Side::Gui) + ": " + c.row.name +
                     " with a negative capacity");
        return 0;
    }
    size_t capacity = static_cast<size_t>(c.value);
    size_t copied = std::min(capacity, wide.size());
    auto* out = static_cast<char16_t*>(c.ptr);
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(copied), out);
    if (copied < capacity) out[copied] = 0;
    return static_cast<int32_t>(copied);
}

int32_t RequestAnswers::SetIdle(const RequestCall& c) {
    Instance& instance = c.instance;
    if (c.index == 1) {
        if (!instance.m_idle_on) {
            instance.m_idle_on = true;
            instance.m_next_idle =
                static_cast<int32_t>(static_cast<uint32_t>(VirtualPlatform::Time()) +
                                     static_cast<uint32_t>(c.host.m_idle_interval));
        }
    } else if (c.index == 0) {
        instance.m_idle_on = false;
    } else {
        c.host.Raise(Describe(instance, Side::Gui) + ": " + c.row.name + " with index " +
                     std::to_string(c.index) + " (only 0 and 1 are defined; ignored)");
    }
    return 0;
}

namespace {

using A = RequestAnswers;

// Every request the host answers. A new request code is its constant in the
// framework (se_records.h) and one row here; its name in logs, flags and
// scripts is the constant's own spelling.
#define SE_REQUEST(code, side, answer) \
    { code, side, #code, answer }
constexpr RequestRow kRequests[] = {
    SE_REQUEST(HR_PIN_DATA, Side::Audio, &A::Logged),
    SE_REQUEST(HR_PIN_QUERY, Side::Audio, &A::Logged),
    SE_REQUEST(HR_GET_SAMPLE_CLOCK, Side::Audio, &A::SampleClock),
    SE_REQUEST(HR_TRANSMIT_PIN_STATUS, Side::Audio, &A::Logged),
    SE_REQUEST(HR_GET_PIN_BUFFER, Side::Audio, &A::PinBuffer),
    SE_REQUEST(HR_GET_BUFFER_CLOCK, Side::Audio, &A::BufferClock),
    SE_REQUEST(HR_NOTHING_TO_PROCESS, Side::Audio, &A::Logged),
    SE_REQUEST(HR_GET_PIN_COUNT, Side::Audio, &A::PinCount),
    SE_REQUEST(HR_QUEUE_EVENT, Side::Audio, &A::QueueEvent),
    SE_REQUEST(HR_PROCESS_FUNCTION_CHANGED, Side::Audio, &A::Logged),
    SE_REQUEST(GHR_SET_PIN_TEXT, Side::Gui, &A::SetPinText),
    SE_REQUEST(GHR_GET_PIN_TEXT, Side::Gui, &A::GetPinText),
    SE_REQUEST(GHR_REQUEST_8, Side::Gui, &A::Logged),
    SE_REQUEST(GHR_GET_PIN_VALUE, Side::Gui, &A::GetPinValue),
    SE_REQUEST(GHR_SET_PIN_VALUE, Side::Gui, &A::SetPinValue),
    SE_REQUEST(GHR_GET_PIN_WIDE_TEXT, Side::Gui, &A::GetPinWideText),
    SE_REQUEST(GHR_REQUEST_18, Side::Gui, &A::Logged),
    SE_REQUEST(GHR_REQUEST_19, Side::Gui, &A::Logged),
    SE_REQUEST(GHR_QUERY_20, Side::Gui, &A::Logged),
    SE_REQUEST(GHR_SET_IDLE, Side::Gui, &A::SetIdle),
};
#undef SE_REQUEST

constexpr bool kOneRowPerCode = [] {
    for (size_t i = 0; i < std::size(kRequests); ++i) {
        for (size_t j = i + 1; j < std::size(kRequests); ++j) {
            if (kRequests[i].side == kRequests[j].side && kRequests[i].code == kRequests[j].code)
                return false;
        }
    }
    return true;
}();
static_assert(kOneRowPerCode, "two rows of the request table share a side and a code");

// Rows by side and code, so answering a request is one indexed load.
constexpr int32_t kCodeEnd = [] {
    int32_t end = 0;
    for (const RequestRow& row : kRequests) end = std::max(end, row.code + 1);
    return end;
}();
using CodeIndex = std::array<int8_t, kCodeEnd>;  // row number, or -1
constexpr int kSides = 2;
constexpr std::array<CodeIndex, kSides> kRowOfCode = [] {
    std::array<CodeIndex, kSides> index{};
    for (CodeIndex& side : index) side.fill(-1);
    for (size_t i = 0; i < std::size(kRequests); ++i)
        index[static_cast<size_t>(kRequests[i].side)][static_cast<size_t>(kRequests[i].code)] =
            static_cast<int8_t>(i);
    return index;
}();

}  // namespace

const RequestRow* FindRequestRow(Side side, int32_t code) {
    if (code < 0 || code >= kCodeEnd) return nullptr;
    int8_t row = kRowOfCode[static_cast<size_t>(side)][static_cast<size_t>(code)];
    return row < 0 ? nullptr : &kRequests[row];
}

std::span<const RequestRow> RequestRows() {
    return kRequests;
}

}  // namespace detail

}  // namespace semhost
