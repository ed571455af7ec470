// Names of request codes, datatypes and pin flags, for logs, flags, scripts
// and reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "semhost/core/Host.h"

namespace semhost {

// Names of requests come from the host's table of the requests it answers
// (HostRequests.cpp), so a code has a name exactly when the host knows it.
const char* AudioRequestName(int32_t opcode);  // "HR_..." or null
const char* GuiRequestName(int32_t opcode);    // "GHR_..." or null

// A request the host knows, found by its name.
struct KnownRequest {
    Side side;
    int32_t code;
};
// The request named `name` ("HR_QUEUE_EVENT", "GHR_SET_IDLE"), whichever
// its side; none for a name the host does not know. What a script may name.
std::optional<KnownRequest> FindRequestByName(const std::string& name);

// The name of a request of that side, or "request N" for a code without one.
std::string RequestName(Side side, int32_t opcode);
std::string DataTypeName(int32_t datatype);  // "float", "bool", ... or "datatype N"
std::string FlagWords(int32_t flags);        // "ui-communication, patch-store" or "none"

}  // namespace semhost
