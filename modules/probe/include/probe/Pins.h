// se_probe's pins: one input and one output of each datatype, so a patch
// designer can wire the probe into any patch. Every input passes through to
// the output beside it: GUI pins on the GUI side, the audio pair sample by
// sample in the process function.
//
// The whole table is this one constant, in index order; DescribePin answers
// from it (SEDescribePinFromTable).
#pragma once

#include <cstdint>

#include "se_sdk2/SEPinTable.h"
#include "se_sdk2/se_records.h"

namespace probe {

// No text pins: the host contract names no datatype for text, and a pin of
// a datatype it does not name is one a host may refuse.

enum Pin : int32_t {
    PIN_BOOL_IN = 0,
    PIN_BOOL_OUT = 1,
    PIN_INT_IN = 2,
    PIN_INT_OUT = 3,
    PIN_FLOAT_IN = 4,
    PIN_FLOAT_OUT = 5,
    PIN_ENUM_IN = 6,
    PIN_ENUM_OUT = 7,
    PIN_AUDIO_IN = 8,   // audio-side pin 0
    PIN_AUDIO_OUT = 9,  // audio-side pin 1
    PIN_COUNT = 10,
};

// Audio-side indexes: only the two audio descriptions belong on the audio
// side, so the host numbers them 0 and 1 (its HR_GET_PIN_COUNT answer
// should be kAudioPinCount).
enum AudioPin : int32_t {
    AUDIO_PIN_IN = 0,
    AUDIO_PIN_OUT = 1,
    kAudioPinCount = 2,
};

inline constexpr const char* kEnumList = "Zero=0,One=1,Two=2,Three=3";

inline constexpr SEPinRow kPins[PIN_COUNT] = {
    {"Bool In", DR_IN, DT_BOOL, IO_UI_COMMUNICATION},
    {"Bool Out", DR_OUT, DT_BOOL, IO_UI_COMMUNICATION},
    {"Int In", DR_IN, DT_INT, IO_UI_COMMUNICATION},
    {"Int Out", DR_OUT, DT_INT, IO_UI_COMMUNICATION},
    {"Float In", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
    {"Float Out", DR_OUT, DT_FLOAT, IO_UI_COMMUNICATION},
    {"Enum In", DR_IN, DT_ENUM, IO_UI_COMMUNICATION, kEnumList},
    {"Enum Out", DR_OUT, DT_ENUM, IO_UI_COMMUNICATION, kEnumList},
    {"Audio In", DR_IN, DT_FSAMPLE, 0},
    {"Audio Out", DR_OUT, DT_FSAMPLE, 0},
};

// The output an input passes through to, or -1 for an output.
inline constexpr int32_t PassThroughOutput(int32_t input) {
    return (input >= 0 && input < PIN_AUDIO_IN && input % 2 == 0) ? input + 1 : -1;
}

}  // namespace probe
