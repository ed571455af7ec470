// se_testmodule_broken: se_testmodule with two host-contract faults planted on
// purpose, for the validator to find. Its name text is "se_testmodule_broken".
//   - Description 7, "Stored", DT_FLOAT DR_IN with IO_PATCH_STORE alone: a pin
//     stored with the patch that is neither private, an output nor a GUI pin.
//     OP_DESCRIBE_PIN for it fails the framework's patch-store check.
//     (Being an audio-side description, Open binds it to audio pin 0 when the
//     host reports a pin.) Descriptions 0..6 are those of se_testmodule.
//   - Dispatch answers opcodes that the framework does not serve (4, 5, 9, 11,
//     14 and above, negative ones) with kBrokenAnswer instead of 0.
// The GUI side is se_testmodule's.
#pragma once

#include "TestModule.h"

namespace testmodule {

enum : int32_t {
    PIN_STORED = 7,
    kBrokenAnswer = 0x0BAD,
};

class BrokenModule : public Module {
public:
    BrokenModule(SEHostCallback callback, void* host_handle);

    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
};

}  // namespace testmodule
