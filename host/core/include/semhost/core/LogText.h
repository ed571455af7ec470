// Log entries as text, in the two forms the tools print.
#pragma once

#include <string>

#include "semhost/core/Host.h"

namespace semhost {

// A call of the host into the module, for validation steps and failures:
// "GUI opcode 10 to instance 1 (index 0, value 0, ptr null, opt 0) at 10 ms",
// "process function of instance 1 (offset 0, 64 samples)", "event entry of ...".
std::string CallText(const LogEntry& call);

// A request as a report names it: "HR_GET_PIN_BUFFER(index 2, value 0)";
// a code without a name is "request N(...)".
std::string RequestLine(const LogEntry& request);

// A request as a scenario script writes it: "GHR_SET_IDLE(index=1 value=0 opt=0)";
// a code without a name is its number, which a script may write too.
std::string ScriptRequestText(const LogEntry& request);

}  // namespace semhost
