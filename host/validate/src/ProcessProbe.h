// What the process holds, measured for env.load_cycles, and temporary copies
// of a library file (a second path for the same module), for the env.* checks.
#pragma once

#include <cstdint>
#include <string>

namespace semhost::validate {

struct ProcessUse {
    int64_t memory = 0;   // bytes: see ProcessUseText
    int64_t handles = 0;  // open handles (Windows) or file descriptors
};

ProcessUse MeasureProcess();
// What MeasureProcess counts on this build, for messages.
const char* ProcessUseText();

// Copies the file at `path` into the temporary directory under a name of its
// own (the process id, `tag`, then the original file name). Returns the new
// path, or "" with *error set.
std::string CopyToTemp(const std::string& path, const std::string& tag, std::string* error);
void RemoveFile(const std::string& path);

}  // namespace semhost::validate
