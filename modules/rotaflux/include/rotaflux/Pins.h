// rv_Rotaflux's pin indexes and the values of its "Mode" pin: the numbers a
// host sees. The audio side describes the pins under these indexes, the GUI
// side reads and writes them by the same ones, and the tests, benchmarks and
// the fuzz driver name them from here.
#pragma once

#include <cstdint>

namespace rotaflux {

enum Pin : int32_t {
    PIN_MOUSE_DOWN = 0,  // "Mouse Down": 1 while the control is held
    PIN_DEFLECTION = 1,  // "Animation Position" in: shuttle deflection, centre 0.5
    PIN_INCREMENT = 2,   // "Increment": the full step
    PIN_POSITION = 3,    // "Animation Position" out: the position the module moves
    PIN_MODE = 4,        // "Mode": MODE_SHUTTLE or MODE_CLICK
    PIN_INFINITE = 5,    // "Infinite ?": INFINITE_CLAMP or INFINITE_WRAP
    PIN_COUNT = 6,
};

// Values of "Mode".
enum Mode : int32_t {
    MODE_SHUTTLE = 0,
    MODE_CLICK = 1,
};

// Values of "Infinite ?" that limit the position; any other passes it unchanged.
enum Infinite : int32_t {
    INFINITE_CLAMP = 0,  // clamps to 0..1
    INFINITE_WRAP = 1,   // wraps around once each way
};

}  // namespace rotaflux
