// rv_Example: the smallest useful module on the framework. While "Run" is 1
// it counts idle calls into "Count".
//
//   index  name     direction  datatype
//   0      "Run"    in         bool
//   1      "Count"  out        int
#pragma once

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"

namespace example {

enum { PIN_RUN = 0, PIN_COUNT = 1 };

// The audio side only describes the pins; it has nothing to process.
class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, void* host_handle);
    void Open() override;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
    void SE_CDECL Process(int32_t buffer_offset, int32_t sample_frames);
};

class GuiModule : public SEGUI_base {
public:
    GuiModule(SEHostCallback callback, void* host_handle);
    ~GuiModule() override;
    void Initialise(bool flag) override;
    bool OnIdle() override;
    void OnPinValueChanged(SEGuiPinRef* pin) override;
};

}  // namespace example
