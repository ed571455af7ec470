// rv_Holdmeter's pin indexes and the values of its "Mode" pin: the numbers a
// host sees. The audio side describes the pins under these indexes (the table
// in Module.h), the GUI side reads and writes them by the same ones, and the
// tests, benchmarks and the fuzz driver name them from here.
#pragma once

#include <cstdint>

namespace holdmeter {

enum Pin : int32_t {
    PIN_MOUSE_DOWN = 0,
    PIN_BOOL_INPUT = 1,
    PIN_CLICK_DURATION = 2,
    PIN_MODE = 3,
    PIN_MAXIMUM_DURATION = 4,
    PIN_OUTPUT = 5,
    PIN_DELAY = 6,
    PIN_TOTAL = 7,  // number of descriptions
};

// Values of "Mode".
enum Mode : int32_t {
    MODE_ANIMATION_POSITION = 0,  // "Output" as a fraction of the maximum
    MODE_MILLISECONDS = 1,        // "Output" in milliseconds after the delay
};

}  // namespace holdmeter
