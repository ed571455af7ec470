// Turns bytes into a sequence of host events through the stand-in host, and
// checks what the module does with them.
//
// The same interpreter serves the libFuzzer target (fuzz_modules.cpp) and the
// replay program (replay.cpp), which runs corpus entries against a linked
// module or a library file and prints the request log, normalised so that two
// builds can be compared byte for byte.
//
// Input layout: byte 0 picks the module for the fuzz target (even:
// rv_Rotaflux, odd: rv_Holdmeter), byte 1 the idle interval (1..16 ms),
// byte 2 the host's pin count (0..3); then one operation per opcode byte,
// each followed by its argument bytes. A missing byte reads as 0, and the run
// ends when the input does.
//
// With `audio` (the audio modules' targets), byte 2 % 5 is the pin count
// (4: the host's own answer, the number of audio pins) and two more
// operations follow the others: filling an audio buffer with samples, and
// setting the block size. Without it the operations and their codes are as
// above, so the module corpus keeps its meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "semhost/core/Host.h"
#include "semhost/core/ModuleLibrary.h"

namespace sefuzz {

enum class ModuleKind { Rotaflux, Holdmeter, Other };

// What the first byte of an input picks.
ModuleKind PickedModule(const uint8_t* data, size_t size);
// The module's name ("" for Other), and the kind of a module name (Other for
// a module whose own invariants the driver does not know).
const char* ModuleName(ModuleKind kind);
ModuleKind KindOf(const std::string& name);

struct DriveResult {
    std::vector<std::string> violations;  // broken invariants, one line each
    std::string log;                      // the normalised request log, if asked for
};

// Installs the check reporter that Drive inspects (once per process).
void InstallCheckReporter();

// Runs one input. `kind` says which invariants apply (Other: only the
// module-independent ones). With want_log the normalised log is returned.
DriveResult Drive(const semhost::ModuleLibrary& library, ModuleKind kind, const uint8_t* data,
                  size_t size, bool want_log, bool audio = false);

// For a fuzz target: prints the broken invariants, each after the module's
// name, and aborts (so libFuzzer keeps the input); does nothing without any.
void AbortOnViolations(const char* module, const DriveResult& result);

// One log entry as text, without addresses: the record becomes the instance
// id, a pointer argument "p" or "0", an address result "a", floats their bits.
std::string NormaliseEntry(const semhost::LogEntry& entry);

}  // namespace sefuzz
