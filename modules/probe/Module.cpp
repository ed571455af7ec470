#include "probe/Module.h"

#include <cstring>

#include "probe/Pins.h"
#include "probe/Record.h"

namespace probe {

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {
    m_audio_struct.dispatcher = &Module::Dispatcher;
    m_audio_struct.event_function = &Module::EventEntry;
    // Process from the start, in the record and the member pointer alike, so
    // a host that processes before OP_OPEN reaches the probe's check instead
    // of a function that does nothing.
    m_process_function = static_cast<SEProcessFunction>(&Module::Process);
    m_audio_struct.process_function =
        reinterpret_cast<SEProcessFn>(static_cast<uintptr_t>(SEMemberCodeWord(m_process_function)));
    NoteObjectMade();
}

Module::~Module() {
    NoteObjectGone();
}

void Module::Open() {
    // The function is selected already (see the constructor), so
    // SetProcessFunction would stay silent; the host hears of it on open as
    // it does from every module.
    HostCall(HR_PROCESS_FUNCTION_CHANGED);
    // Asked here too (a read), because the base Open keeps its answer to itself.
    const int32_t count = HostCall(HR_GET_PIN_COUNT);
    TheRecord().pin_counts.Note(static_cast<uint32_t>(count));
    if (count != kAudioPinCount) {
        NoteBreak(BREAK_PIN_COUNT, "answered %d, the module describes %d audio-side pins",
                  static_cast<int>(count), static_cast<int>(kAudioPinCount));
    }
    SEModule_base::Open();
    // The base asks again, and its answer is the one that counts: the pins
    // it allocated (none when it answered 0 or the array could not be had)
    // and, of those, the ones it bound. Any other pin keeps a null buffer,
    // which Process skips.
    for (int32_t pin = 0; pin < kAudioPinCount; ++pin) {
        m_buffers[pin] = nullptr;
        if (pin >= PinCount()) continue;
        const SEPin* bound = GetPin(pin);
        // A bound DT_FSAMPLE pin keeps its buffer's address in its own storage.
        if (!bound || !bound->IsBound() || !bound->GetVariable()) continue;
        std::memcpy(&m_buffers[pin], bound->GetVariable(), sizeof m_buffers[pin]);
        NoteAddress(ADDRESS_BUFFERS, m_buffers[pin]);
    }
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    return SEDescribePinFromTable(kPins, index, properties);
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

void SE_CDECL Module::Process(int32_t buffer_offset, int32_t sample_frames) {
    SE_PROBE_ENTRY(ENTRY_PROCESS);
    if (!m_opened)
        NoteBreak(BREAK_PROCESS_BEFORE_OPEN, "%d frames at offset %d",
                  static_cast<int>(sample_frames), static_cast<int>(buffer_offset));
    if (m_depth++ != 0) NoteBreak(BREAK_OBJECT_REENTERED, "process function inside another call");
    NoteProcess(SampleClock(), buffer_offset, sample_frames);
    float* in = m_buffers[AUDIO_PIN_IN];
    float* out = m_buffers[AUDIO_PIN_OUT];
    if (in && out && buffer_offset >= 0 && sample_frames > 0) {
        // memmove: a host may hand one buffer for both pins.
        std::memmove(out + buffer_offset, in + buffer_offset,
                     static_cast<size_t>(sample_frames) * sizeof(float));
    }
    --m_depth;
}

int32_t SE_CDECL Module::Dispatcher(SEAudioStruct* record, int32_t opcode, int32_t index,
                                    int32_t value, void* ptr, float opt) {
    SE_PROBE_ENTRY(ENTRY_AUDIO_DISPATCH);
    Record& r = TheRecord();
    if (static_cast<uint32_t>(opcode) < 16) {
        r.audio_opcodes[opcode].Add();
    } else {
        r.audio_opcodes_other.Add();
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
    // No report here: a dispatcher call may come on the audio thread, and
    // the periodic report is written from the GUI idle call.
    return result;
}

void SE_CDECL Module::EventEntry(void* object, SEEvent* e) {
    SE_PROBE_ENTRY(ENTRY_EVENT);
    if (!object) return;
    auto* self = static_cast<Module*>(static_cast<SEModule_base*>(object));
    if (self->m_depth++ != 0) NoteBreak(BREAK_OBJECT_REENTERED, "event entry inside another call");
    // Only noted: the probe queues no events, so none is its to act on.
    NoteAddress(ADDRESS_RECORDS, e);
    if (e) NoteEvent(self->SampleClock(), e->time_stamp, e->event_type);
    --self->m_depth;
}

}  // namespace probe
