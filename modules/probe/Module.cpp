#include "probe/Module.h"

#include <cstring>

#include "probe/Pins.h"
#include "probe/Record.h"

namespace probe {

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {
    m_audio_struct.dispatcher = &Module::Dispatcher;
    m_audio_struct.event_function = &Module::EventEntry;
    // The record names Process from the start (the object's selected function
    // stays DefaultProcess until Open), so a host that processes before
    // OP_OPEN reaches the probe's check instead of a function that does nothing.
    m_audio_struct.process_function = reinterpret_cast<SEProcessFn>(
        static_cast<uintptr_t>(SEMemberCodeWord(static_cast<SEProcessFunction>(&Module::Process))));
    NoteObjectMade();
}

Module::~Module() {
    NoteObjectGone();
}

void Module::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
    // Asked here too (a read), because the base Open keeps its answer to itself.
    const int32_t count = HostCall(HR_GET_PIN_COUNT);
    TheRecord().pin_counts.Note(static_cast<uint32_t>(count));
    if (count != kAudioPinCount) {
        NoteBreak(BREAK_PIN_COUNT, "answered %d, the module describes %d audio-side pins",
                  static_cast<int>(count), static_cast<int>(kAudioPinCount));
    }
    SEModule_base::Open();
    // A bound DT_FSAMPLE pin keeps its buffer's address in its own storage.
    auto buffer = [&](int32_t pin) -> float* {
        if (pin >= count) return nullptr;
        float* address = nullptr;
        std::memcpy(&address, GetPin(pin)->GetVariable(), sizeof address);
        NoteAddress(ADDRESS_BUFFERS, address);
        return address;
    };
    m_in = buffer(AUDIO_PIN_IN);
    m_out = buffer(AUDIO_PIN_OUT);
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(PIN_COUNT) || properties == nullptr) {
        return false;
    }
    const PinRow& row = kPins[index];
    properties->name = row.name;
    properties->direction = row.direction;
    properties->datatype = row.datatype;
    if (row.datatype == DT_ENUM) properties->enum_list = row.enum_list;
    properties->flags = row.flags;
    return true;
}

void Module::SetSampleRate(float rate) {
    uint32_t bits;
    std::memcpy(&bits, &rate, sizeof bits);
    TheRecord().sample_rates.Note(bits);
    SEModule_base::SetSampleRate(rate);
}

void Module::SetBlockSize(int32_t size) {
    TheRecord().block_sizes.Note(static_cast<uint32_t>(size));
    SEModule_base::SetBlockSize(size);
}

void Module::HandleEvent(SEEvent* e) {
    NoteAddress(ADDRESS_RECORDS, e);
    if (e) NoteEvent(SampleClock(), e->time_stamp, e->event_type);
}

void SE_CDECL Module::Process(int32_t buffer_offset, int32_t sample_frames) {
    SE_PROBE_ENTRY(ENTRY_PROCESS);
    if (!m_opened)
        NoteBreak(BREAK_PROCESS_BEFORE_OPEN, "%d frames at offset %d",
                  static_cast<int>(sample_frames), static_cast<int>(buffer_offset));
    if (m_depth++ != 0) NoteBreak(BREAK_OBJECT_REENTERED, "process function inside another call");
    NoteProcess(SampleClock(), buffer_offset, sample_frames);
    if (m_in && m_out && buffer_offset >= 0 && sample_frames > 0) {
        // memmove: a host may hand one buffer for both pins.
        std::memmove(m_out + buffer_offset, m_in + buffer_offset,
                     static_cast<size_t>(sample_frames) * sizeof(float));
    }
    --m_depth;
}

int32_t SE_CDECL Module::Dispatcher(SEAudioStruct* record, int32_t opcode, int32_t index,
                                    int32_t value, void* ptr, float opt) {
    SE_PROBE_ENTRY(ENTRY_AUDIO_DISPATCH);
    Record& r = TheRecord();
    if (static_cast<uint32_t>(opcode) < 16) {
        ++r.audio_opcodes[opcode];
    } else {
        ++r.audio_opcodes_other;
    }
    if (!record || !record->object) return 0;
    auto* self = static_cast<Module*>(static_cast<SEModule_base*>(record->object));
    if (opcode == OP_RESERVED_7 || opcode == OP_RESERVED_10) {
        // The framework would fail a check on these; the probe only counts them.
        NoteBreak(BREAK_AUDIO_OPCODE_NEVER_SENT, "audio opcode %d (index %d, value %d)",
                  static_cast<int>(opcode), static_cast<int>(index), static_cast<int>(value));
        return 0;
    }
    if (opcode == OP_OPEN) {
        if (self->m_opened) NoteBreak(BREAK_OPEN_TWICE, "OP_OPEN again");
        self->m_opened = true;
    }
    if (opcode == OP_DESCRIBE_PIN) NoteAddress(ADDRESS_RECORDS, ptr);
    if (self->m_depth++ != 0) {
        NoteBreak(BREAK_OBJECT_REENTERED, "audio opcode %d inside another call",
                  static_cast<int>(opcode));
    }
    const int32_t result = SEModule_base::DispatchEntry(record, opcode, index, value, ptr, opt);
    if (opcode == OP_CLOSE) return result;  // the object is gone
    --self->m_depth;
    MaybeWritePeriodicReport();
    return result;
}

void SE_CDECL Module::EventEntry(void* object, SEEvent* e) {
    SE_PROBE_ENTRY(ENTRY_EVENT);
    if (!object) return;
    auto* self = static_cast<Module*>(static_cast<SEModule_base*>(object));
    if (self->m_depth++ != 0) NoteBreak(BREAK_OBJECT_REENTERED, "event entry inside another call");
    SEModule_base::EventEntry(object, e);
    --self->m_depth;
}

}  // namespace probe
