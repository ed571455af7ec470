// rv_Rotaflux, audio side: the pin table and a process function with no
// audio work. All six pins are GUI pins; GuiModule does everything.
#pragma once

#include <cstdint>

#include "rotaflux/Pins.h"
#include "se_sdk2/SEModule_base.h"

namespace rotaflux {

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
