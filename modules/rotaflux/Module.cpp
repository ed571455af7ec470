#include "rotaflux/Module.h"

#include "se_sdk2/SEPinTable.h"

namespace rotaflux {

namespace {

// Row i is pin i (Pins.h). Pins 1 and 3 share a name; the direction tells
// them apart. "Mouse Down" is an output although the module only reads it.
constexpr SEPinRow kPins[PIN_COUNT] = {
    {"Mouse Down", DR_OUT, DT_BOOL, IO_UI_COMMUNICATION},
    {"Animation Position", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
    {"Increment", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
    {"Animation Position", DR_OUT, DT_FLOAT, IO_UI_COMMUNICATION},
    {"Mode", DR_IN, DT_ENUM, IO_UI_COMMUNICATION, "Shuttle=0,Click-up Ctrl-Click-down=1"},
    {"Infinite ?", DR_IN, DT_ENUM, IO_UI_COMMUNICATION, "No=0,Yes=1"},
};

}  // namespace

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {}

Module::~Module() = default;

void Module::Open() {
    SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
    SEModule_base::Open();
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    return SEDescribePinFromTable(kPins, index, properties);
}

void SE_CDECL Module::Process(int32_t /*buffer_offset*/, int32_t /*sample_frames*/) {
    HostCall(HR_NOTHING_TO_PROCESS, 0, 0, nullptr, 0.0f);
}

}  // namespace rotaflux
