/*
 * Connects an audio module object to its host through a record that holds the object's address and
 * three entry points: dispatcher, process function and event function. Requests enter by
 * DispatchEntry and go to Dispatch; timed events enter by EventEntry and go to HandleEvent; calls
 * the other way leave through HostCall. The pin array exists only after OP_OPEN has run Open,
 * which matches the host's pin count with the module's own descriptions. Events a module queues
 * with AddEvent are handled by HandleEvent when their time stamp equals the sample clock.
 */
#include "se_sdk2/SEModule_base.h"

#include <limits>
#include <new>

#include "se_sdk2/se_checks.h"
#include "se_sdk2/se_entry.h"

namespace {

constexpr const char* kSource = "SEModule_base";

// One record for the whole library: each OP_GET_PROCESS_INFO overwrites it,
// and the host reads it before it sends the next.
SEProcessInfo g_process_info;

// Keeps only the code word of the member pointer, widened to a pointer the host can call; a this
// adjustment is not carried along.
SEProcessFn CodeAddress(SEProcessFunction function) {
    return reinterpret_cast<SEProcessFn>(static_cast<uintptr_t>(SEMemberCodeWord(function)));
}

}  // namespace

SEModule_base::SEModule_base(SEHostCallback callback, void* host_handle)
    : seaudioMaster(callback),
      m_sample_rate(44100.0f),
      m_block_size(1024),
      m_pins(nullptr),
      m_process_function(&SEModule_base::DefaultProcess) {
    std::memset(&m_audio_struct, 0, sizeof m_audio_struct);
    m_audio_struct.magic = SE_MAGIC_AUDIO;
    m_audio_struct.version = SE_RECORD_VERSION;
    m_audio_struct.host_handle = host_handle;
    m_audio_struct.object = this;
    m_audio_struct.dispatcher = &SEModule_base::DispatchEntry;
    // Must agree with m_process_function from the start, because SetProcessFunction returns early
    // when asked for the function that field already holds.
    m_audio_struct.process_function = CodeAddress(m_process_function);
    m_audio_struct.event_function = &SEModule_base::EventEntry;
}

// delete[] destroys the pins from the last to the first.
SEModule_base::~SEModule_base() {
    delete[] m_pins;
}

void SEModule_base::OnPinStatusChange(SEPin*) {}

void SEModule_base::HandleEvent(SEEvent* e) {
    if (!e) return;
    // An event counts only at its exact sample: one stamped 500 that arrives when the clock reads
    // 501 is reported and dropped.
    if (!SE_CHECK(e->time_stamp == SampleClock(), kSource)) return;
    switch (e->event_type) {
        case ET_PIN_STATUS: {
            // The pointer field carries the pin's number here, not an address.
            const auto pin_index = static_cast<int32_t>(reinterpret_cast<uintptr_t>(e->ptr_value));
            SEPin* pin = GetPin(pin_index);
            // GetPin checks only that the array exists, so the range is tested here: with 3 pins,
            // a status for pin 3 is ignored.
            if (pin && pin_index >= 0 && pin_index < m_pin_count) pin->OnStatusChange(e->int_value);
            break;
        }
        case ET_DATA:
            // Keeps the low 16 bits and reads them as signed, so 0x1FFFF arrives as -1.
            OnDataEvent(e->time_stamp, e->int_value, static_cast<int16_t>(e->int_value2 & 0xFFFF));
            break;
        case ET_CALL_FUNCTION: {
            // Rebuild the member pointer from its code word with adjustment 0;
            // an odd word names a vtable entry, so the module's override runs.
            const uint32_t words[2] = {
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->ptr_value)), 0};
            if (words[0] == 0) break;  // names no function: ignored (SEModule_base.h)
            // The copy reads sizeof function bytes from the two words above, so a member pointer
            // may be at most 8 bytes long.
            SEEventFunction function;
            std::memcpy(&function, words, sizeof function);
            (this->*function)();
            break;
        }
        default:
            break;
    }
}

int32_t SEModule_base::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                float opt) {
    switch (static_cast<uint32_t>(opcode)) {
        case OP_OPEN:
            Open();
            return 0;
        case OP_CLOSE:
            Close();
            // Close has run while the object was still whole; the destructor then frees the pins,
            // and nothing may use a member after this.
            delete this;
            return 1;
        case OP_SET_SAMPLE_RATE:
            SetSampleRate(opt);
            return 0;
        case OP_SET_BLOCK_SIZE:
            SetBlockSize(value);
            return 0;
        case OP_DESCRIBE_PIN: {
            if (!ptr) return 0;  // nowhere to describe the pin to
            const bool described = DescribePin(index, static_cast<SEPinProperties*>(ptr));
            const auto* pin = static_cast<const SEPinProperties*>(ptr);
            // Tested even when DescribePin refused the index. SEReportCheck returns false, so a
            // broken rule is reported and the host gets 0.
            if (!SEPatchStoreAllowed(pin->flags, pin->direction) &&
                !SEReportCheck(SE_PATCH_STORE_RULE_TEXT, kSource))
                return 0;
            return described ? 1 : 0;
        }
        case OP_RESERVED_7:
        case OP_RESERVED_10:
            SE_CHECK(false, kSource);  // outside the protocol the host speaks to us
            return 0;
        case OP_NOTIFY:
            OnNotify();
            if (index > 0) OnNotifyIndex(index);
            return 0;
        case OP_MESSAGE:
            OnMessage(value, index, ptr);
            return 0;
        case OP_GET_PROCESS_INFO:
            g_process_info.version = SE_PROCESS_INFO_VERSION;
            g_process_info.pointer_size = SE_MEMBER_POINTER_SIZE;
            // Points at the live field, so a later SetProcessFunction shows through it, but only
            // while this object exists.
            g_process_info.member_pointer = &m_process_function;
            g_process_info.kind = SE_PROCESS_INFO_KIND;
            return static_cast<int32_t>(reinterpret_cast<uintptr_t>(&g_process_info));
        default:
            return 0;
    }
}

void SEModule_base::Open() {
    const int32_t n = HostCall(HR_GET_PIN_COUNT);
    // A second OP_OPEN would otherwise leak the first array.
    delete[] m_pins;
    m_pins = nullptr;
    m_pin_count = 0;
    const int32_t pin_count = n > 0 ? n : 0;
    if (pin_count > 0) m_pins = new (std::nothrow) SEPin[pin_count];
    // The count follows the allocation: if new returns null, the module has 0 pins and both
    // binding loops below are skipped.
    m_pin_count = m_pins ? pin_count : 0;
    const int32_t bindable = m_pin_count;

    SEPinProperties properties;
    int32_t d = 0;  // description index
    int32_t p = 0;  // audio-side pin index: counts only descriptions bound here
    // The two indexes part when a description is not for the audio side. With descriptions audio,
    // other, audio and 2 host pins, description 0 binds pin 0, 1 is skipped and 2 binds pin 1.
    while (GetPinProperties(d, &properties) && p < bindable) {
        if (SEBelongsOnAudioSide(properties)) {
            m_pins[p].Init(this, p, properties.datatype, properties.variable_address);
            ++p;
        }
        if (d == std::numeric_limits<int32_t>::max()) break;  // a walk that never ends
        ++d;
    }

    // The description before the one that stopped the walk (-1 when the very
    // first was refused) repeats for every remaining pin if it says so.
    GetPinProperties(d - 1, &properties);
    // With 5 host pins and 3 audio descriptions, the walk stops at d = 3, description 2 is read
    // again, and pins 3 and 4 take its datatype. They get a null variable so that each uses its
    // own storage instead of sharing one. A refused first description asks for index -1; the
    // cleared record then has no repeat flag.
    if (SEBelongsOnAudioSide(properties) && (properties.flags & IO_AUTO_REPEAT) != 0) {
        for (; p < bindable; ++p) m_pins[p].Init(this, p, properties.datatype, nullptr);
    }
}

void SEModule_base::Close() {}
void SEModule_base::SetSampleRate(float rate) {
    m_sample_rate = rate;
}
void SEModule_base::SetBlockSize(int32_t size) {
    m_block_size = size;
}
float SEModule_base::SampleRate() {
    return m_sample_rate;
}
int32_t SEModule_base::BlockSize() {
    return m_block_size;
}
// Refuses each index, so a module that does not override this gets no pins bound in Open.
bool SEModule_base::DescribePin(int32_t, SEPinProperties*) {
    return false;
}
void SEModule_base::OnNotify() {}
void SEModule_base::OnNotifyIndex(int32_t) {}
void SEModule_base::OnDataEvent(uint32_t, int32_t, int16_t) {}
void SEModule_base::OnMessage(int32_t, int32_t, void*) {}

int32_t SE_CDECL SEModule_base::DispatchEntry(SEAudioStruct* record, int32_t opcode, int32_t index,
                                              int32_t value, void* ptr, float opt) {
    if (!record || !record->object) return 0;
    return se::GuardEntry<int32_t>(0, [&] {
        return static_cast<SEModule_base*>(record->object)
            ->Dispatch(opcode, index, value, ptr, opt);
    });
}

// Receives the object itself, where DispatchEntry receives the record.
void SE_CDECL SEModule_base::EventEntry(void* object, SEEvent* e) {
    if (!object) return;
    se::GuardEntry<int>(0, [&] {
        static_cast<SEModule_base*>(object)->HandleEvent(e);
        return 0;
    });
}

int32_t SEModule_base::HostCall(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                float opt) {
    // Without a callback each request answers 0, so Open finds no pins and SampleClock stays at 0.
    if (!seaudioMaster) return 0;
    return seaudioMaster(&m_audio_struct, opcode, index, value, ptr, opt);
}

uint32_t SEModule_base::SampleClock() {
    return static_cast<uint32_t>(HostCall(HR_GET_SAMPLE_CLOCK));
}

// The caller must keep index from 0 to m_pin_count - 1. Before Open there is no array, and the
// check answers null.
SEPin* SEModule_base::GetPin(int32_t index) {
    if (!SE_CHECK(m_pins != 0, kSource)) return nullptr;
    return &m_pins[index];
}

bool SEModule_base::GetPinProperties(int32_t index, SEPinProperties* properties) {
    // Cleared first, so fields the module leaves unset, or a refused description, never show
    // values from the previous pin.
    std::memset(properties, 0, sizeof *properties);
    return DescribePin(index, properties);
}

void SEModule_base::SetProcessFunction(SEProcessFunction function) {
    if (function == m_process_function) return;
    m_process_function = function;
    m_audio_struct.process_function = CodeAddress(function);
    // Sent last, so that the record already holds the new address when the host hears of the
    // change.
    HostCall(HR_PROCESS_FUNCTION_CHANGED);
}

void SEModule_base::AddEvent(uint32_t p_time_stamp, int32_t event_type, int32_t int_value,
                             int32_t int_value2, void* ptr_value) {
    // The present sample is still allowed: at clock 1000, a stamp of 1000 is queued and 999 is
    // reported and dropped.
    if (!SE_CHECK(p_time_stamp >= SampleClock(), kSource)) return;
    SEEvent event = {p_time_stamp, event_type, int_value, int_value2, ptr_value, 0};
    HostCall(HR_QUEUE_EVENT, 0, 0, &event);  // the host copies it during the call
}

// Only the code word travels, in ptr_value, and HandleEvent rebuilds the pointer with adjustment
// 0, so a function that needs a this adjustment cannot be sent this way.
void SEModule_base::AddFunctionEvent(uint32_t p_time_stamp, SEEventFunction function) {
    AddEvent(p_time_stamp, ET_CALL_FUNCTION, 0, 0,
             reinterpret_cast<void*>(static_cast<uintptr_t>(SEMemberCodeWord(function))));
}

void SE_CDECL SEModule_base::DefaultProcess(int32_t, int32_t) {}
