// se_windows_first: a module whose sources include the system's headers
// (SystemHeadersFirst.h: <windows.h> on Windows) before every framework
// header. It is not shipped. It links, passes its binary check and validates
// only if the framework's ABI spelling (se_abi.h) survives those headers.
//
//   index  name     direction  datatype  flags
//   0      "Run"    in         bool      ui-communication
//   1      "Count"  out        int       ui-communication
//
// Audio side: Open selects Process (a cdecl member, the convention a macro
// would take away), then runs the base Open; Process sends
// HR_NOTHING_TO_PROCESS, which reaches the host only if `this` arrived where
// a cdecl call puts it. GUI side: while "Run" is 1, each idle call adds 1 to
// "Count".
#pragma once

#include "SystemHeadersFirst.h"
// The framework's headers come after the system's, deliberately.
#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"
#include "se_sdk2/se_platform.h"

namespace windows_first {

enum : int32_t { PIN_RUN = 0, PIN_COUNT = 1 };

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

}  // namespace windows_first
