// A small recording host for rv_Holdmeter's unit tests: two plain cdecl
// callbacks (audio and GUI side, whose request codes overlap), a pin store of
// raw 4-byte values, and the platform seam driven by two variables.
#pragma once

#include <cstdint>
#include <vector>

#include "se_sdk2/se_records.h"

namespace hmtest {

struct Request {
    void* record;
    int32_t opcode;
    int32_t index;
    int32_t value;
    void* ptr;
    float opt;
};

struct HostState {
    std::vector<Request> requests;  // every request, in order
    int32_t pin_count = 0;          // answer to HR_GET_PIN_COUNT
    uint32_t pins[8] = {};          // raw pin values by index; floats by bit pattern
};

extern HostState g_host;
extern int32_t g_ticks;       // the tick count the seam reports
extern int16_t g_ctrl_state;  // the Ctrl key state the seam reports

// Clears everything above.
void ResetHost();

int32_t SE_CDECL AudioHost(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                           float opt);
// Float pins (2, 4, 5, 6) store opt, the others value.
int32_t SE_CDECL GuiHost(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                         float opt);

void SetFloatPin(int32_t index, float value);
float FloatPin(int32_t index);

}  // namespace hmtest
