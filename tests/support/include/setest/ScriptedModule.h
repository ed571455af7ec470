// A module written by hand against the records alone (no framework), whose
// every answer a test can script: what each dispatcher call does is a hook,
// so a test can make the module send any request from inside any call.
// (Namespace scripted: the se_probe module of modules/probe is another one.)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "se_sdk2/se_records.h"

namespace scripted {

struct Object {
    SEHostCallback callback;
    void* record;
};

struct ProcessCall {
    int32_t offset;
    int32_t count;
    uint32_t clock;  // HR_GET_SAMPLE_CLOCK inside the call
};

struct Delivery {
    uint32_t stamp;
    uint32_t clock;  // HR_GET_SAMPLE_CLOCK inside the event entry
    int32_t value;
    int32_t type;
    uintptr_t ptr;  // ptr_value: the audio pin of ET_PIN_STATUS
};

// Everything the module does and saw; reset by Reset().
struct State {
    std::vector<SEPinProperties> pins;
    std::function<int32_t(Object&, int32_t, int32_t, int32_t, void*, float)> audio_hook;
    std::function<int32_t(Object&, int32_t, int32_t, int32_t, void*, float)> gui_hook;
    // Runs inside the process function, after the call is recorded.
    std::function<void(Object&, int32_t offset, int32_t count)> process_hook;
    std::vector<ProcessCall> processes;
    std::vector<Delivery> deliveries;
    std::vector<int32_t> gui_opcodes;  // every GUI dispatcher opcode, in order
    bool in_gui_call = false;
    bool reentered = false;  // a GUI call arrived while another one ran
    int live_objects = 0;
};

State& Module();
void Reset();

// Sends a request as the object would.
int32_t Send(Object& object, int32_t opcode, int32_t index = 0, int32_t value = 0,
             void* ptr = nullptr, float opt = 0.0f);

SEPinProperties Pin(const char* name, int32_t direction, int32_t datatype);

int32_t SE_CDECL GetModuleProperties(int32_t index, SEModuleInfo* info);
void* SE_CDECL MakeModule(int32_t index, int32_t type, SEHostCallback callback, void* host_handle);

}  // namespace scripted
