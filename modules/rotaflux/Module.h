// rv_Rotaflux, audio side: the pin table and a process function with no
// audio work. All six pins are GUI pins; GuiModule does everything.
#pragma once

#include <cstdint>

#include "se_sdk2/SEModule_base.h"

namespace rotaflux {

// Pin indexes, shared by both sides: the audio side describes the pins under
// these numbers and the GUI side reads and writes them by the same numbers.
enum : int32_t {
    PIN_MOUSE_DOWN = 0,  // "Mouse Down": 1 while the control is held
    PIN_DEFLECTION = 1,  // "Animation Position" in: shuttle deflection, centre 0.5
    PIN_INCREMENT = 2,   // "Increment": the full step
    PIN_POSITION = 3,    // "Animation Position" out: the position the module moves
    PIN_MODE = 4,        // "Mode": MODE_SHUTTLE or MODE_CLICK
    PIN_INFINITE = 5,    // "Infinite ?": 0 clamps to 0..1, 1 wraps around
    PIN_COUNT = 6,
};

// Values of the "Mode" pin.
enum : int32_t {
    MODE_SHUTTLE = 0,
    MODE_CLICK = 1,
};

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, void* host_handle);

    ~Module() override;
    // Selects Process (the host hears HR_PROCESS_FUNCTION_CHANGED), then runs
    // the base Open, so the host learns of the process function first.
    void Open() override;
    // Rows 0..5 of the pin table; any other index (compared unsigned) writes
    // nothing and answers false.
    bool DescribePin(int32_t index, SEPinProperties* properties) override;

    // The process function: only tells the host there is nothing to process.
    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);
};

}  // namespace rotaflux
