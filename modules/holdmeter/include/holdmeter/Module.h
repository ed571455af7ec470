// rv_Holdmeter, a mouse-hold timer: the pin table and the audio side.
//
// All the timing happens on the GUI side (GuiModule.h). The audio side only
// describes the seven pins and tells the host that there is nothing to
// process. Every pin is a GUI pin (IO_UI_COMMUNICATION alone), so Open binds
// no audio-side SEPin.
//
//   index  enumerator            name                     dir  datatype
//   0      PIN_MOUSE_DOWN        "Mouse Down"             out  DT_BOOL
//   1      PIN_BOOL_INPUT        "Bool input"             in   DT_BOOL
//   2      PIN_CLICK_DURATION    "Click Duration (ms)"    in   DT_FLOAT
//   3      PIN_MODE              "Mode"                   in   DT_ENUM
//   4      PIN_MAXIMUM_DURATION  "Maximum Duration (ms)"  in   DT_FLOAT
//   5      PIN_OUTPUT            "Output"                 out  DT_FLOAT
//   6      PIN_DELAY             "Delay (ms)"             in   DT_FLOAT
//
// The directions are the ones hosts already have in saved patches: "Mouse
// Down" is an output and "Click Duration (ms)" an input although the GUI
// side reads the one and writes the other. The enum text of "Mode" keeps its
// historical spelling ("Animatition") for the same reason.
#pragma once

#include <cstdint>

#include "holdmeter/Pins.h"
#include "se_sdk2/SEModule_base.h"

namespace holdmeter {

// The enum list of "Mode", character for character.
extern const char* const kModeList;  // "Animatition Position=0,MilliSeconds=1"

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, void* host_handle);
    ~Module() override;

    // Selects Process (the host hears HR_PROCESS_FUNCTION_CHANGED), then
    // runs the base Open, which binds no pin.
    void Open() override;
    // Rows 0..6 of the table above; any other index (compared unsigned, so
    // negative ones too) writes nothing and returns false. Only the name,
    // direction, datatype, flags and, for "Mode", enum_list are written.
    bool DescribePin(int32_t index, SEPinProperties* properties) override;

    // The process function: sends HR_NOTHING_TO_PROCESS and nothing else.
    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);
};

}  // namespace holdmeter
