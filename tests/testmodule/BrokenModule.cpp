// se_testmodule_broken: see BrokenModule.h for the planted faults.
#include "BrokenModule.h"

namespace testmodule {

BrokenModule::BrokenModule(SEHostCallback callback, void* host_handle)
    : Module(callback, host_handle) {}

int32_t BrokenModule::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    switch (static_cast<uint32_t>(opcode)) {
        case OP_OPEN:
        case OP_CLOSE:
        case OP_SET_SAMPLE_RATE:
        case OP_SET_BLOCK_SIZE:
        case OP_DESCRIBE_PIN:
        case OP_RESERVED_7:
        case OP_NOTIFY:
        case OP_RESERVED_10:
        case OP_MESSAGE:
        case OP_GET_PROCESS_INFO:
            return Module::Dispatch(opcode, index, value, ptr, opt);
        default:
            return kBrokenAnswer;  // the fault: an unknown opcode must be answered with 0
    }
}

bool BrokenModule::DescribePin(int32_t index, SEPinProperties* properties) {
    if (index != PIN_STORED) return Module::DescribePin(index, properties);
    properties->name = "Stored";
    properties->direction = DR_IN;
    properties->datatype = DT_FLOAT;
    properties->flags = IO_PATCH_STORE;  // the fault: neither private, output nor GUI pin
    return true;
}

}  // namespace testmodule
