// The audio-side pin: one per description that belongs on the audio side,
// held in its module's m_pins array (allocated by Open, freed last pin first).
#pragma once

#include <cstdint>

#include "se_sdk2/se_records.h"

class SEModule_base;

class SEPin {
public:
    SEPin() = default;  // unbound: no module, no value, until Init
    virtual ~SEPin() = default;

    // Binds the pin. Called only by SEModule_base::Open.
    void Init(SEModule_base* module, int32_t index, int32_t datatype, void* variable);

    // Sends HR_TRANSMIT_PIN_STATUS for sampleclock (never earlier than now).
    void TransmitStatus(uint32_t sampleclock, int32_t status);
    // Sends HR_PIN_DATA with ptr and value unchanged.
    void SendPinData(void* ptr, int32_t value);
    // Sends HR_PIN_QUERY; any non-zero answer is true.
    bool QueryHost();
    // The DT_FSAMPLE pin's sample at the current sample clock.
    float GetSample();
    // Entry of ET_PIN_STATUS events: stores status, calls the module's hook;
    // status 1 is delivered once and then cleared.
    void OnStatusChange(int32_t status);

    SEModule_base* GetModule() const { return m_module; }
    // Open bound the pin to a description (an unbound pin sends nothing).
    bool IsBound() const { return m_module != nullptr; }
    // A DT_FSAMPLE pin's sample buffer: the host's answer to HR_GET_PIN_BUFFER
    // (or the address in the module's variable). A process function called
    // with (buffer_offset, sample_frames) works on elements buffer_offset ..
    // buffer_offset + sample_frames - 1. Null for any other pin, an unbound
    // one, or a host that gave no buffer.
    float* Buffer() const;
    int32_t GetIndex() const { return m_index; }
    int32_t GetStatus() const { return m_status; }
    int32_t GetDatatype() const { return m_datatype; }
    void* GetVariable() const { return m_variable; }

private:
    void* m_variable = nullptr;                  // the module's variable, m_storage, or null
    SEModule_base* m_module = nullptr;           // owner; null while unbound
    int32_t m_index = 0;                         // audio-side index, carried by every request
    int32_t m_status = 0;                        // last ET_PIN_STATUS status; 0 after Init
    int32_t m_datatype = 0;                      // DT_ code
    alignas(4) unsigned char m_storage[4] = {};  // inline value of a pin without a variable
};
