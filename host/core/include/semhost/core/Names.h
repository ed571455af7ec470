// Names of request codes, datatypes and pin flags, for logs, flags, scripts
// and reports.
#pragma once

#include <cstdint>
#include <string>

#include "semhost/core/Host.h"

namespace semhost {

const char* AudioRequestName(int32_t opcode);  // "HR_..." or null
const char* GuiRequestName(int32_t opcode);    // "GHR_..." or null
// The name of a request of that side, or "request N" for a code without one.
std::string RequestName(Side side, int32_t opcode);
std::string DataTypeName(int32_t datatype);  // "float", "bool", ... or "datatype N"
std::string FlagWords(int32_t flags);        // "ui-communication, patch-store" or "none"

}  // namespace semhost
