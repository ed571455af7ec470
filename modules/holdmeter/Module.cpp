// rv_Holdmeter audio side: see Module.h.
#include "holdmeter/Module.h"

#include "se_sdk2/SEPinTable.h"

namespace holdmeter {

// The number after each name is the value the Mode pin carries, and the GUI side picks its output
// formula by that value, so renumbering an entry changes what is computed.
const char* const kModeList = "Animatition Position=0,MilliSeconds=1";

namespace {

// Row i is pin i (Pins.h).
const SEPinRow kPins[PIN_TOTAL] = {
    {"Mouse Down", DR_OUT, DT_BOOL, IO_UI_COMMUNICATION},
    {"Bool input", DR_IN, DT_BOOL, IO_UI_COMMUNICATION},
    {"Click Duration (ms)", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
    {"Mode", DR_IN, DT_ENUM, IO_UI_COMMUNICATION, kModeList},
    {"Maximum Duration (ms)", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
    {"Output", DR_OUT, DT_FLOAT, IO_UI_COMMUNICATION},
    {"Delay (ms)", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
};

}  // namespace

Module::Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {}

Module::~Module() = default;

void Module::Open() {
    // The cast turns a pointer to a Module member into the base's member pointer type; it may be
    // called only on a Module.
    SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
    SEModule_base::Open();
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    return SEDescribePinFromTable(kPins, index, properties);
}

// Both arguments go unused: the GUI side computes the output, so each call only tells the host
// there is nothing to process.
void SE_CDECL Module::Process(int32_t, int32_t) {
    HostCall(HR_NOTHING_TO_PROCESS, 0, 0, nullptr, 0.0f);
}

}  // namespace holdmeter
