// What validate's LIB... arguments name: libraries, folders and patterns,
// expanded by the tool itself (so a quoted pattern works, and one given to
// the Windows build under wine).
#pragma once

#include <string>
#include <vector>

namespace semhost::tool {

// The suffix of a module library in a folder: ".sem" on Windows, ".so"
// natively.
const char* ModuleSuffix();

// The libraries the inputs name, in order: a folder gives its module files
// (ModuleSuffix(), sorted by name, not its subfolders); a path with `*`, `?`
// or `[` that names no file is a pattern whose matches (sorted, hidden names
// only for a pattern starting with '.') are taken; anything else is taken as
// it is. Empty, with *error naming the input, when a folder holds no module
// or a pattern matches nothing.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs, std::string* error);

}  // namespace semhost::tool
