// The audio-side module base: owns the SEAudioStruct the host holds, turns
// the host's dispatcher calls into virtual operations, binds the pins on
// open, and publishes the current process function in the record.
//
// Lifecycle of an audio object, as the host drives it:
//   1. makeModule(MT_AUDIO): constructed; no request is sent; process function
//      DefaultProcess, sample rate 44100, block size 1024, no pins.
//   2. Any time: OP_SET_SAMPLE_RATE, OP_SET_BLOCK_SIZE, OP_DESCRIBE_PIN.
//   3. OP_OPEN, once: the module's Open selects its process function (the host
//      hears HR_PROCESS_FUNCTION_CHANGED), then the base Open asks
//      HR_GET_PIN_COUNT and binds pins from DescribePin.
//   4. From then on: the host calls process_function and delivers events
//      through event_function when the sample clock reaches their stamp.
//   5. OP_CLOSE: Close(), the object deletes itself (pins last to first);
//      the dispatcher returns 1 and the record is gone.
#pragma once

#include <cstdint>
#include <cstring>

#include "se_sdk2/SEPin.h"
#include "se_sdk2/se_records.h"

class SEModule_base;

// The process-function type: a non-virtual cdecl member of the module's own
// class, called by the host through the record's process_function word with
// the object first. Both arguments are as audio hosts pass them.
typedef void (SE_CDECL SEModule_base::*SEProcessFunction)(int32_t buffer_offset,
                                                          int32_t sample_frames);
// A member function that an ET_CALL_FUNCTION event calls.
typedef void (SEModule_base::*SEEventFunction)();

static_assert(sizeof(SEProcessFunction) == SE_MEMBER_POINTER_SIZE,
              "the host reads an 8-byte member-function pointer");
static_assert(sizeof(SEEventFunction) == SE_MEMBER_POINTER_SIZE);

// The code word of a member-function pointer: the function's address, or for
// a virtual function 1 plus its byte offset in the vtable.
template <typename MemberFunction>
inline uint32_t SEMemberCodeWord(MemberFunction function) {
    static_assert(sizeof(MemberFunction) == SE_MEMBER_POINTER_SIZE);
    uint32_t words[2];
    std::memcpy(words, &function, sizeof words);
    return words[0];
}

class SEModule_base {
public:
    SEModule_base(SEHostCallback callback, void* host_handle);

    // Virtual operations, in the order of their vtable entries.
    virtual ~SEModule_base();
    virtual void OnPinStatusChange(SEPin* pin);
    // An event the host delivers at its stamp (checked: "e->time_stamp ==
    // SampleClock()"): ET_PIN_STATUS goes to the pin, ET_DATA to OnDataEvent,
    // ET_CALL_FUNCTION calls the member its code word names. A code word of 0
    // names no function: that event is ignored, with no call and no report.
    // Every other type does nothing.
    virtual void HandleEvent(SEEvent* e);
    virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    virtual void Open();
    virtual void Close();
    virtual void SetSampleRate(float rate);
    virtual void SetBlockSize(int32_t size);
    virtual float SampleRate();
    virtual int32_t BlockSize();
    virtual bool DescribePin(int32_t index, SEPinProperties* properties);
    virtual void OnNotify();
    virtual void OnNotifyIndex(int32_t index);
    virtual void OnDataEvent(uint32_t time_stamp, int32_t data, int16_t extra);
    virtual void OnMessage(int32_t value, int32_t index, void* ptr);

    // Entries the record points at (cdecl; never let an exception out).
    static int32_t SE_CDECL DispatchEntry(SEAudioStruct* record, int32_t opcode, int32_t index,
                                          int32_t value, void* ptr, float opt);
    static void SE_CDECL EventEntry(void* object, SEEvent* e);

    // Sends a request to the host; 0 when there is no callback.
    int32_t HostCall(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                     float opt = 0.0f);
    // The host's sample clock, asked afresh on every call.
    uint32_t SampleClock();
    // The pin at index (checked: "m_pins != 0"); the index is not range-checked.
    // Audio-side pins are numbered among the descriptions that belong on the
    // audio side only (SEBelongsOnAudioSide): a GUI-only description before a
    // pin shifts its audio-side index down by one.
    SEPin* GetPin(int32_t index);
    // The number of audio-side pins Open allocated: the host's HR_GET_PIN_COUNT
    // answer (0 before Open, for an answer of 0 or less, or when allocation
    // failed). Which of them Open bound, each pin's IsBound() tells.
    int32_t PinCount() const { return m_pin_count; }
    // Zeroes *properties, then returns DescribePin(index, properties).
    bool GetPinProperties(int32_t index, SEPinProperties* properties);
    // Selects the process function; tells the host only on a real change.
    void SetProcessFunction(SEProcessFunction function);
    SEProcessFunction ProcessFunction() const { return m_process_function; }

    // Queues an event with the host for now or later ("p_time_stamp >= SampleClock()").
    void AddEvent(uint32_t p_time_stamp, int32_t event_type, int32_t int_value, int32_t int_value2,
                  void* ptr_value);
    // Queues an ET_CALL_FUNCTION event carrying function's code word (0 for a
    // null function, which HandleEvent then ignores).
    void AddFunctionEvent(uint32_t p_time_stamp, SEEventFunction function);

    SEAudioStruct* AudioStruct() { return &m_audio_struct; }

    // The process function of a fresh object: does nothing.
    void SE_CDECL DefaultProcess(int32_t buffer_offset, int32_t sample_frames);

protected:
    SEHostCallback seaudioMaster;  // the host callback; may be null
    SEAudioStruct m_audio_struct;  // the host record, at a fixed address for the object's life
    float m_sample_rate;
    int32_t m_block_size;
    SEPin* m_pins;                         // audio-side pins, allocated by Open
    SEProcessFunction m_process_function;  // the current process function

private:
    // Elements of m_pins. Pin events carry an index chosen by the host; one
    // beyond the array is ignored instead of written out of bounds.
    int32_t m_pin_count = 0;
};
