// What several check families use: texts of module data, the values a host
// may hold, and the steps that drive a session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "semhost/core/ModuleLibrary.h"

#include "Checks.h"
#include "Session.h"

namespace semhost::validate {

enum : int32_t {
    kMaxDescriptions = SE_MAX_PIN_DESCRIPTIONS,  // a pin walk must end before this
    kMaxText = 4096,                             // a module text must end within this
    kBusyMs = 200,                               // idle time while a module is busy
    kFill = 0xA5,                                // the pattern records are pre-filled with
};

// A module text: "\"...\"", or why it cannot be read.
bool TextOk(const char* text, std::string* shown);
// prefix + number, built by appending: GCC 12 warns (-Wrestrict, wrongly) on
// "literal" + std::to_string(n) at -O3.
std::string Named(const char* prefix, int64_t number);
void FillPattern(void* record, size_t size);
// "opcode 4 (index 0, value 0, opt 0)", a dispatcher call as a failure names it.
std::string OpText(int32_t opcode, int32_t index, int32_t value, float opt);

// Float values no module may choke on, and how a description lists them.
extern const float kFloatValues[8];
extern const char* const kFloatValuesText;
// Integer values for a pin: the edges of int32 and, for an enum, each value
// +-1; and how a description lists them.
std::vector<int32_t> IntValues(const PinInfo& pin);
extern const char* const kIntValuesText;

void SetEveryPin(Context& c, Session& s, Instance& instance, int32_t int_value, float float_value);
void SetBoolPins(Context& c, Session& s, Instance& instance, int32_t value);
void Advance(Context& c, Session& s, uint32_t ms);

// Runs the checks of the catalogue flagged with `set` over `library` (steps
// announced as c's) and fails c for each of theirs, prefixed with `where`; a
// check that could not run there is a warning.
void Rerun(Context& c, const ModuleLibrary& library, RerunSet set, const std::string& where);

// The module's file copied to a temporary path of its own and loaded from
// there with `options`; the copy is freed and removed on destruction. Null
// (and c skipped or failed) when there is no file or it cannot be loaded.
class LoadedCopy {
public:
    LoadedCopy(Context& c, const std::string& tag, const LoadOptions& options = LoadOptions());
    ~LoadedCopy();
    LoadedCopy(const LoadedCopy&) = delete;
    LoadedCopy& operator=(const LoadedCopy&) = delete;
    ModuleLibrary* get() const { return m_library.get(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::unique_ptr<ModuleLibrary> m_library;
};
// The file the context's library came from, or "" (and c skipped) when it is
// linked into this program.
std::string LibraryFile(Context& c);

// What an instance shows after each step of a fixed script: the requests
// its module sent (opcode, index, value, opt) and every pin's bits, one text
// per step. Two runs that should agree give equal vectors.
using StepTexts = std::vector<std::string>;
// Steps 0..count-1 of the script on `instance`, appended to *texts. Step 0
// opens and initialises; each step sets the clock to 10 ms per step, sets
// every pin, processes two blocks and makes one idle call.
void ScriptSteps(Context& c, Host& host, Instance& instance, int first, int count,
                 StepTexts* texts);
enum : int32_t { kScriptSteps = 24 };
// "" when equal, else the first difference, naming the step.
std::string StepDifference(const StepTexts& seen, const StepTexts& expected);

}  // namespace semhost::validate
