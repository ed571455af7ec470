// rv_Holdmeter audio side: see Module.h.
#include "holdmeter/Module.h"

namespace holdmeter {

const char* const kModeList = "Animatition Position=0,MilliSeconds=1";

namespace {

struct PinRow {
    const char* name;
    int32_t direction;
    int32_t datatype;
    const char* enum_list;  // written only when not null
};

const PinRow kPins[PIN_TOTAL] = {
    {"Mouse Down", DR_OUT, DT_BOOL, nullptr},
    {"Bool input", DR_IN, DT_BOOL, nullptr},
    {"Click Duration (ms)", DR_IN, DT_FLOAT, nullptr},
    {"Mode", DR_IN, DT_ENUM, kModeList},
    {"Maximum Duration (ms)", DR_IN, DT_FLOAT, nullptr},
    {"Output", DR_OUT, DT_FLOAT, nullptr},
    {"Delay (ms)", DR_IN, DT_FLOAT, nullptr},
};

}  // namespace

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {}

Module::~Module() = default;

void Module::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
    SEModule_base::Open();
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    // Unsigned, so that a negative index is past the end like any other.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(PIN_TOTAL)) return false;
    if (properties == nullptr) return false;  // nothing to fill
    const PinRow& row = kPins[index];
    properties->name = row.name;
    properties->direction = row.direction;
    properties->datatype = row.datatype;
    if (row.enum_list != nullptr) properties->enum_list = row.enum_list;
    properties->flags = IO_UI_COMMUNICATION;
    return true;
}

void SE_CDECL Module::Process(int32_t, int32_t) {
    HostCall(HR_NOTHING_TO_PROCESS, 0, 0, nullptr, 0.0f);
}

}  // namespace holdmeter
