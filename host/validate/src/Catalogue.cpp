// The catalogue: every check by name, in the order they run, with what it
// needs and what it proves. A new check gets one row here and its function in
// the file of its family.
#include <string>

#include "Checks.h"
#include "semhost/validate/Validate.h"

namespace semhost {
namespace {

using namespace validate;

// What a check needs the module to do besides answering the host. Only a
// check whose point is the module's own reading of the time needs more than
// Nothing; it is skipped (saying why) when the library reads that time through
// no import the host could bind, since the check could then prove nothing.
// Likewise a check that compares two runs of the module step by step.
// Everything else runs on every build, whatever the library imports.
enum class Needs {
    Nothing,
    Clock,     // the module reads the clock (a .sem: its import of clock was rebound)
    CtrlKey,   // the module reads the Ctrl key (a .sem: its GetAsyncKeyState was rebound)
    SameTime,  // runs are compared, which agree only if both clock and Ctrl key are virtual
};

// What a check depends on: a check that calls an entry point needs it
// exported; one that drives instances needs makeModule to give records. When
// that check does not pass, the dependent one is reported not run, so the
// root cause is reported once.
const char* const kExported = "exports";
const char* const kRecords = "make.records";

struct Entry {
    CheckInfo info;
    void (*run)(Context&);
    Needs needs;
};

// clang-format off
const Entry kCatalogue[] = {
    {{"exports", "getModuleProperties and makeModule are exported (for a .sem: those two alone)", nullptr},
     CheckExports, Needs::Nothing},
    {{"properties.index0", "getModuleProperties(0): result 1, name/id/about texts present (id the name pointer), 512, 256, 2230, static texts", kExported},
     CheckPropertiesIndex0, Needs::Nothing},
    {{"properties.other_index", "getModuleProperties(1, -1, 1000) on a pre-filled record: result 0, only offset 20 changes, to 2230", kExported},
     CheckPropertiesOtherIndex, Needs::Nothing},
    {{"make.records", "makeModule(0, MT_AUDIO) and (0, MT_GUI) return records", kExported},
     CheckMakeRecords, Needs::Nothing},
    {{"make.unknown_type", "makeModule with type 0, 3, -1 returns null", kExported},
     CheckMakeUnknownType, Needs::Nothing},
    {{"make.unknown_index", "makeModule with index 1, -1 returns null for both types", kExported},
     CheckMakeUnknownIndex, Needs::Nothing},
    {{"records.audio", "audio record: 'SEPL', version 1, host handle echoed, object and function words set, reserved words 0", kRecords},
     CheckAudioRecord, Needs::Nothing},
    {{"records.gui", "GUI record: 'SEPM', version 1, host handle echoed, object and dispatcher set, reserved words 0", kRecords},
     CheckGuiRecord, Needs::Nothing},
    {{"pins.walk", "OP_DESCRIBE_PIN 0, 1, ... ends within 1024 with 0; answers 0/1; direction, datatype known; reserved words 0", kRecords},
     CheckPinWalk, Needs::Nothing},
    {{"pins.names", "every described pin has a NUL-terminated, non-empty name", kRecords},
     CheckPinNames, Needs::Nothing},
    {{"pins.enum_lists", "every DT_ENUM pin has an enumeration list of label=int items, comma-separated", kRecords},
     CheckEnumLists, Needs::Nothing},
    {{"pins.patch_store", "IO_PATCH_STORE only on private, output or GUI-communication pins", kRecords},
     CheckPatchStore, Needs::Nothing},
    {{"pins.undescribed", "OP_DESCRIBE_PIN for -1, N, N+1, 1000, INT_MIN, INT_MAX answers 0 and leaves a pre-filled record as it was", kRecords},
     CheckUndescribed, Needs::Nothing},
    {{"pins.unbound", "host pin counts 0, -1 and more than the audio-side descriptions: no pin without a description is asked for", kRecords},
     CheckUnboundPins, Needs::Nothing},
    {{"audio.known_opcodes", "sample rate, block size, notify, message answer 0; process info: version 1, size 8, member pointer into the object, kind 1002", kRecords},
     CheckAudioKnown, Needs::Nothing},
    {{"audio.unknown_opcodes", "audio opcodes 4, 5, 9, 11, 14, 1000, -1 answer 0 and send no request", kRecords},
     CheckAudioUnknownOpcodes, Needs::Nothing},
    {{"audio.reserved_opcodes", "audio opcodes 7 and 10 answer 0 and send no request (a .sem, or with --reserved)", kRecords},
     CheckAudioReserved, Needs::Nothing},
    {{"gui.opcodes", "GUI opcodes 0-12 answer 0 (10: 0 or 1); 13, 255, -1 answer 0 and send no request", kRecords},
     CheckGuiOpcodes, Needs::Nothing},
    {{"life.audio", "OP_OPEN (process function change announced), process, OP_CLOSE answers 1; nothing from a closed record", kRecords},
     CheckAudioLifecycle, Needs::Nothing},
    {{"life.gui", "initialise, pin changes, idle calls, close while busy; nothing from a closed record", kRecords},
     CheckGuiLifecycle, Needs::Nothing},
    {{"instances.many", "--instances N instances alive at once, busy, processed, closed", kRecords},
     CheckManyInstances, Needs::Nothing},
    {{"instances.cycles", "instances created and closed in 8 cycles, busy or not", kRecords},
     CheckInstanceCycles, Needs::Nothing},
    {{"values.float", "every float pin set to NaN, +-inf, +-1e30, -1, 0, -0 while the module is busy", kRecords},
     CheckFloatValues, Needs::Nothing},
    {{"values.int", "every int, bool, enum pin set to 0, 1, 2, -1, INT_MIN, INT_MAX and each enum value +-1 while busy", kRecords},
     CheckIntValues, Needs::Nothing},
    {{"fpu.control_words", "the x87 control word and MXCSR are the same after every call into the module as before", kRecords},
     CheckFpu, Needs::Nothing},
    {{"time.binding", "the module's clock and Ctrl key are virtual (a .sem: imports rebound)", kRecords},
     CheckTimeBinding, Needs::Nothing},
    {{"ctrl.patterns", "Ctrl down, up, pressed since the last query, toggling every idle call", kRecords},
     CheckCtrl, Needs::CtrlKey},
    {{"time.wrap", "busy across the clock's signed and unsigned wrap", kRecords},
     CheckClockWrap, Needs::Clock},
    {{"random.events", "a seeded random run of pin sets, idle calls, time steps, Ctrl, processing, opens and closes", kRecords},
     CheckRandom, Needs::Nothing},
    {{"env.foreign_runtimes", "a copy loaded after the MinGW runtime DLLs (natively the shared C++ runtime): lifecycle, pin, value and random checks pass", kRecords},
     CheckForeignRuntimes, Needs::Nothing},
    {{"env.relocated", "a copy loaded with its preferred image base reserved, so relocated: lifecycle, pin, value and random checks pass", kRecords},
     CheckRelocated, Needs::Nothing},
    {{"env.load_cycles", "1000 cycles of load, instance made, busy and closed, free: memory and handles back to their start within a small slack", kRecords},
     CheckLoadCycles, Needs::Nothing},
    {{"env.two_copies", "two copies from two paths, objects of both alive at once: each step looks the same in both", kRecords},
     CheckTwoCopies, Needs::SameTime},
    {{"env.caller_fpu", "x87 at 24- and 53-bit precision, MXCSR with FTZ and DAZ set by the caller: same pin results as the default, state kept after every call", kRecords},
     CheckCallerFpu, Needs::SameTime},
    {{"env.high_pointers", "the module's and the host's heap above 2 GB, as in a large-address-aware host: the records, pin, value and random checks pass", kRecords},
     CheckHighPointers, Needs::Nothing},
    {{"env.stack_alignment", "every export and dispatcher entered on a 4-byte-aligned stack: no fault, same results", kRecords},
     CheckStackAlignment, Needs::SameTime},
    {{"env.threads", "audio objects processed on one thread while the GUI objects of the same library are driven on another: same results as one after the other", kRecords},
     CheckThreads, Needs::SameTime},
};
// clang-format on

}  // namespace

const std::vector<CheckInfo>& ValidationChecks() {
    static const std::vector<CheckInfo> infos = [] {
        std::vector<CheckInfo> list;
        for (const Entry& e : kCatalogue) list.push_back(e.info);
        return list;
    }();
    return infos;
}

bool IsValidationCheck(const std::string& name) {
    for (const Entry& e : kCatalogue)
        if (name == e.info.name) return true;
    return false;
}

bool NameMatches(const std::string& pattern, const std::string& name) {
    // Iterative match with one backtrack point for the last '*'.
    size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
            continue;
        }
        if (p < pattern.size() && pattern[p] == '[') {
            size_t close = pattern.find(']', p + 2);
            if (close != std::string::npos) {
                bool negate = pattern[p + 1] == '!';
                bool hit = false;
                for (size_t k = p + 1 + (negate ? 1 : 0); k < close; ++k) {
                    if (k + 2 < close && pattern[k + 1] == '-') {
                        hit = hit || (name[n] >= pattern[k] && name[n] <= pattern[k + 2]);
                        k += 2;
                    } else {
                        hit = hit || name[n] == pattern[k];
                    }
                }
                if (hit != negate) {
                    p = close + 1;
                    ++n;
                    continue;
                }
            } else if (name[n] == '[') {
                ++p;
                ++n;
                continue;
            }
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
            continue;
        }
        if (star == std::string::npos) return false;
        p = star + 1;
        n = ++resume;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool AnyCheckMatches(const std::string& pattern) {
    for (const Entry& e : kCatalogue)
        if (NameMatches(pattern, e.info.name)) return true;
    return false;
}

CheckResult RunCheck(const ModuleLibrary& library, const std::string& name,
                     const ValidateOptions& options, void (*step)(const char* text)) {
    for (const Entry& e : kCatalogue) {
        if (name != e.info.name) continue;
        Context context(library, options, step);
        const ImportReport& bound = library.Imports();
        if (e.needs == Needs::Clock && !bound.clock_found) {
            context.Skip(
                "not run: it needs the module to read the clock, and the library has no "
                "clock the host could make virtual (" +
                library.BindingText() + ")");
            return context.Result();
        }
        if (e.needs == Needs::CtrlKey && !bound.key_state_found) {
            context.Skip(
                "not run: it needs the module to read the Ctrl key, and the library has "
                "no GetAsyncKeyState the host could make virtual (" +
                library.BindingText() + ")");
            return context.Result();
        }
        if (e.needs == Needs::SameTime && !(bound.clock_found && bound.key_state_found)) {
            context.Skip(
                "not run: it compares runs of the module, which agree only when its clock and "
                "Ctrl key are virtual (" +
                library.BindingText() + ")");
            return context.Result();
        }
        e.run(context);
        return context.Result();
    }
    CheckResult unknown;
    unknown.status = CheckStatus::Failed;
    unknown.message = "no check named " + name;
    return unknown;
}

}  // namespace semhost
