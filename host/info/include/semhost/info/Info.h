// What a module library declares: its properties record and pin table, as
// `semhost info` shows them (text with a stable layout, or JSON); and the
// JSON a command writes when it cannot use the library.
#pragma once

#include <string>
#include <vector>

#include "semhost/core/Host.h"
#include "semhost/core/ModuleLibrary.h"
#include "semhost/core/Names.h"
#include "semhost/core/Text.h"

namespace semhost {

struct ModuleDescription {
    std::string library;  // the library's label (path)
    std::string name, id, about;
    int32_t property_a = 0, property_b = 0, sdk_version = 0;
    std::string binding;             // ModuleLibrary::BindingText()
    bool time_rebound = false;       // false: the tools warn that timing is not virtual
    std::vector<PinInfo> pins;       // from OP_DESCRIBE_PIN on a fresh audio object
    std::vector<std::string> flags;  // anything the host flagged while asking
};

// Reads the properties and describes the pins (one instance is created and
// closed for it). False with *error when the library has no module at index 0.
bool DescribeModule(const ModuleLibrary& library, ModuleDescription* description,
                    std::string* error);

std::string InfoText(const ModuleDescription& description);
std::string InfoJson(const ModuleDescription& description);

// {"error": ..., "library": ..., "status": ...}: what `info --json` and
// `validate --json` write when the library cannot be used (status "unusable",
// "crashed", "hung", or "usage" for validate's usage errors).
std::string ErrorJson(const std::string& library, const std::string& status,
                      const std::string& error);

}  // namespace semhost
