#include "rotaflux/Module.h"

namespace rotaflux {

namespace {

struct PinRow {
    const char* name;
    int32_t direction;
    int32_t datatype;
    const char* enum_list;  // written only for the DT_ENUM rows
    int32_t flags;
};

// Pins 1 and 3 share a name; the direction tells them apart. "Mouse Down" is
// an output although the module only reads it.
constexpr PinRow kPins[PIN_COUNT] = {
    {"Mouse Down", DR_OUT, DT_BOOL, nullptr, IO_UI_COMMUNICATION},
    {"Animation Position", DR_IN, DT_FLOAT, nullptr, IO_UI_COMMUNICATION},
    {"Increment", DR_IN, DT_FLOAT, nullptr, IO_UI_COMMUNICATION},
    {"Animation Position", DR_OUT, DT_FLOAT, nullptr, IO_UI_COMMUNICATION},
    {"Mode", DR_IN, DT_ENUM, "Shuttle=0,Click-up Ctrl-Click-down=1", IO_UI_COMMUNICATION},
    {"Infinite ?", DR_IN, DT_ENUM, "No=0,Yes=1", IO_UI_COMMUNICATION},
};

}  // namespace

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {}

Module::~Module() = default;

void Module::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
    SEModule_base::Open();
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(PIN_COUNT) || properties == nullptr) {
        return false;
    }
    const PinRow& row = kPins[index];
    properties->name = row.name;
    properties->direction = row.direction;
    properties->datatype = row.datatype;
    if (row.datatype == DT_ENUM) properties->enum_list = row.enum_list;
    properties->flags = row.flags;
    return true;
}

void SE_CDECL Module::Process(int32_t /*buffer_offset*/, int32_t /*sample_frames*/) {
    HostCall(HR_NOTHING_TO_PROCESS, 0, 0, nullptr, 0.0f);
}

}  // namespace rotaflux
