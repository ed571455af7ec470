// se_testmodule: a small module for testing the framework and the stand-in
// host. It is not shipped. Its name text (and id) is "se_testmodule".
//
// Pins (description index = the index the GUI side uses; all DR_ as listed,
// all flags IO_UI_COMMUNICATION alone, so the audio side binds none):
//   0 PIN_RUN     "Run"     DT_BOOL  in   a change starts (1) or stops (0) idle calls
//   1 PIN_INPUT   "Input"   DT_FLOAT in   read on every idle call
//   2 PIN_OUTPUT  "Output"  DT_FLOAT out  each idle call writes 2 x Input
//   3 PIN_COUNT   "Count"   DT_INT   out  each idle call adds 1
//   4 PIN_CTRL    "Ctrl"    DT_INT   out  each idle call writes SECtrlKeyState()
//   5 PIN_TICKS   "Ticks"   DT_INT   out  each idle call writes SETickCount()
//   6 PIN_CHOICE  "Choice"  DT_ENUM  in   enum list "Off=0,Slow=1,Fast=2"; not used
//
// Audio side:
//   - Open selects Process (cdecl, non-virtual), so the host hears
//     HR_PROCESS_FUNCTION_CHANGED, then runs the base Open.
//   - Process sends HR_NOTHING_TO_PROCESS and nothing else.
//   - Mark() is a virtual member of Module for ET_CALL_FUNCTION events: it
//     sends HR_PIN_DATA with index -1 and value kMarkValue (0x7E570001), so a
//     host sees that it ran. Its code word with GCC is 65 (1 + byte offset 64
//     in the vtable: two destructor entries, the base's fourteen virtual
//     operations, then Mark).
//   - OP_MESSAGE with value 1 queues an ET_CALL_FUNCTION event for Mark at the
//     current sample clock (AddFunctionEvent): the host learns the code word
//     from HR_QUEUE_EVENT and can deliver it back. Other values do nothing.
//
// GUI side:
//   - Initialise: GHR_SET_IDLE 0, and Count = 0.
//   - Opcode 7 for PIN_RUN: reads the pin through the received handle and
//     sends GHR_SET_IDLE 1 when it is non-zero, GHR_SET_IDLE 0 when it is 0.
//     Changes of other pins are ignored.
//   - Opcode 10 (OnIdle), in this order: Count += 1; Output = 2 x Input;
//     Ctrl = SECtrlKeyState(); Ticks = SETickCount(). Returns true.
//   - Destructor: GHR_SET_IDLE 0.
//
// se_testmodule_broken (BrokenModule.h) breaks host-contract rules on purpose.
#pragma once

#include <cstdint>

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"

namespace testmodule {

enum : int32_t {
    PIN_RUN = 0,
    PIN_INPUT = 1,
    PIN_OUTPUT = 2,
    PIN_COUNT = 3,
    PIN_CTRL = 4,
    PIN_TICKS = 5,
    PIN_CHOICE = 6,
    PIN_TOTAL = 7,  // number of descriptions
};

// The value Mark sends with HR_PIN_DATA (index -1).
enum : int32_t { kMarkIndex = -1, kMarkValue = 0x7E570001 };

extern const char* const kChoiceList;  // "Off=0,Slow=1,Fast=2"

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, void* host_handle);
    ~Module() override;

    void Open() override;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
    void OnMessage(int32_t value, int32_t index, void* ptr) override;

    // The process function: sends HR_NOTHING_TO_PROCESS.
    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);
    // Named by ET_CALL_FUNCTION events: sends HR_PIN_DATA(kMarkIndex, kMarkValue).
    virtual void Mark();
};

class GuiModule : public SEGUI_base {
public:
    GuiModule(SEHostCallback callback, void* host_handle);
    ~GuiModule() override;

    void Initialise(bool flag) override;
    void OnPinValueChanged(SEGuiPinRef* pin) override;
    bool OnIdle() override;
};

}  // namespace testmodule
