// The GUI-side module base and the pin handle through which GUI code reads
// and writes pin values.
//
// Lifecycle of a GUI object, as the host drives it:
//   1. makeModule(MT_GUI): constructed, record filled, nothing sent.
//   2. Opcode 0: Initialise (the modules stop idle calls and write start-up values).
//   3. Opcode 7 whenever a pin changes from outside: OnPinValueChanged.
//   4. Between GHR_SET_IDLE 1 and GHR_SET_IDLE 0: opcode 10 again and again (OnIdle).
//   5. Opcode 1: Close(), then the object deletes itself (the module's
//      destructor, then the base's); the dispatcher returns 1.
// The base itself requires no order: any opcode may come at any time.
#pragma once

#include <cstdint>
#include <string>

#include "se_sdk2/se_checks.h"
#include "se_sdk2/se_records.h"

class SEGUI_base;

// A pin handle: a pin index and the object whose HostCall carries requests.
// Each operation sends exactly one request (GetWideText two), with the
// handle's index; none checks the index.
struct SEGuiPinRef {
    int32_t index;
    SEGUI_base* module;

    int32_t GetInt();                       // GHR_GET_PIN_VALUE, buffer read as int32
    float GetFloat();                       // GHR_GET_PIN_VALUE, buffer read as float
    void SetInt(int32_t new_value);         // GHR_SET_PIN_VALUE, value = new_value, opt 0
    void SetFloat(float new_value);         // GHR_SET_PIN_VALUE, value 0, opt = new_value
    void SetText(const std::string& text);  // GHR_SET_PIN_TEXT, ptr = text
    // GHR_GET_PIN_TEXT; a copy of the host's text (empty for a null address).
    std::string GetText();
    // GHR_GET_PIN_WIDE_TEXT twice: length n, then a buffer of n characters.
    // Ends at the first zero or at n; a negative n sends no second request.
    std::u16string GetWideText();
    // Both allocate their result. Built without exceptions (every .sem by
    // default), a text that the heap cannot hold is answered as an empty one
    // and reported as the check "room for the pin text" (SEGUI_base; a
    // Release build goes on, as after every check). With exceptions the
    // failure reaches the caller as std::bad_alloc or std::length_error.
};

class SEGUI_base {
public:
    SEGUI_base(SEHostCallback callback, void* host_handle);

    // Virtual operations, in the order of their vtable entries.
    virtual ~SEGUI_base();
    virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    virtual void Initialise(bool flag);
    virtual void Close();
    virtual void OnOpcode2(int32_t index, void* ptr);
    virtual void OnOpcode3(void* ptr, float opt, SEGuiIntPair* pair);
    virtual void OnOpcode4(void* ptr, float opt, SEGuiIntPair* pair);
    virtual void OnOpcode5(void* ptr, float opt, SEGuiIntPair* pair);
    virtual void OnOpcode8(void* ptr);
    virtual void OnOpcode9(void* ptr);
    virtual bool OnIdle();
    virtual void OnOpcode11(int32_t index);
    virtual void OnOpcode12(int32_t index);
    virtual void OnOpcode6(int32_t value, int32_t index, void* ptr);
    virtual void OnPinValueChanged(SEGuiPinRef* pin);

    // The entry the record points at (cdecl; never lets an exception out).
    static int32_t SE_CDECL DispatchEntry(SEGuiStruct* record, int32_t opcode, int32_t index,
                                          int32_t value, void* ptr, float opt);

    // Sends a request; a missing callback fails the check "seaudioMaster" and
    // answers 0 without calling anything.
    int32_t HostCall(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                     float opt = 0.0f);
    int32_t HostRequest8(int32_t index, int32_t value, void* ptr);
    int32_t HostRequest18(void* ptr);
    int32_t HostRequest19(void* ptr);
    bool HostQuery20(void* ptr);

    // The library's one shared handle, re-aimed at this object's pin `index`.
    // Valid only until the next GetPin anywhere in the library: use it at once.
    SEGuiPinRef& GetPin(int32_t index);

    SEGuiStruct* GuiStruct() { return &m_gui_struct; }

protected:
    SEHostCallback seaudioMaster;  // the host callback; may be null
    SEGuiStruct m_gui_struct;      // the host record, at a fixed address for the object's life

private:
    // The one pin handle of the library, shared by every GUI object of every
    // instance; GetPin re-aims it. This is why a host drives all GUI objects
    // of one library from a single thread.
    static SEGuiPinRef s_shared_pin;
};

// The pin-value path runs on every idle call, so it is inline: a request costs
// the module no more than the host callback itself.

inline int32_t SEGUI_base::HostCall(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                    float opt) {
    // Without a callback the request cannot be made. Release builds answer 0
    // rather than end the user's host over it.
    if (!SE_CHECK(seaudioMaster, "SEGUI_base")) return 0;
    return seaudioMaster(&m_gui_struct, opcode, index, value, ptr, opt);
}

inline SEGuiPinRef& SEGUI_base::GetPin(int32_t index) {
    s_shared_pin.index = index;
    s_shared_pin.module = this;
    return s_shared_pin;
}

inline int32_t SEGuiPinRef::GetInt() {
    if (!module) return 0;
    int32_t buffer = 0;  // cleared, though the host writes all four bytes
    module->HostCall(GHR_GET_PIN_VALUE, index, 0, &buffer, 0.0f);
    return buffer;
}

inline float SEGuiPinRef::GetFloat() {
    if (!module) return 0.0f;
    float buffer = 0.0f;
    module->HostCall(GHR_GET_PIN_VALUE, index, 0, &buffer, 0.0f);
    return buffer;
}

inline void SEGuiPinRef::SetInt(int32_t new_value) {
    if (module) module->HostCall(GHR_SET_PIN_VALUE, index, new_value, nullptr, 0.0f);
}

inline void SEGuiPinRef::SetFloat(float new_value) {
    if (module) module->HostCall(GHR_SET_PIN_VALUE, index, 0, nullptr, new_value);
}
