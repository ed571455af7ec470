// The catalogue: every check by name, in the order they run, one row each
// with what it needs, its time budget, whether a rerun repeats it, its
// description (built from the constants the check itself uses) and the
// planted fault that must fail it. A new check gets one row here and its
// function in the file of its name prefix.
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/validate/Validate.h"

namespace semhost {
namespace {

using namespace validate;

// What a check needs the module to do besides answering the host. A module
// reads the clock and the Ctrl key only through its imports of them, and
// every such import is rebound to the virtual platform; one it lacks is one it
// does not read. Only a check of a time that a module which reads no such
// time cannot have (its Ctrl patterns, its clock's wrap) is skipped then,
// saying so. A check that compares runs of the module runs whatever the
// library imports: runs agree unless the module reads something the host does
// not control, and where the library's time is not all virtual a difference
// says that. Everything else runs on every build, whatever the library imports.
enum class Needs {
    Nothing,
    Clock,     // the module reads the clock (a .sem: its import of clock was rebound)
    CtrlKey,   // the module reads the Ctrl key (a .sem: its GetAsyncKeyState was rebound)
    SameTime,  // runs are compared: a difference names what the host does not control
};

// What a check depends on: a check that calls an entry point needs it
// exported; one that drives instances needs makeModule to give records. When
// that check does not pass, the dependent one is reported not run, so the
// root cause is reported once.
const char* const kExported = "exports";
const char* const kRecords = "make.records";

const TimeBudget kNoExtra{};
// instances.many makes --instances instances; instances.cycles makes
// kInstanceCycles cycles of a kInstanceCycleShare-th of them.
const TimeBudget kPerInstance{1, 0};
const TimeBudget kPerCycledInstance{kInstanceCycles / kInstanceCycleShare, 0};
// env.load_cycles loads the library once per warm-up cycle and once per
// cycle --load-cycles asks for.
const TimeBudget kPerLoad{0, kWarmupCycles, 1};

const uint32_t kLoadedAndCalled = kRerunInLoadedCopy | kRerunInCallerState;

std::string Num(int64_t number) {
    return std::to_string(number);
}

struct Row {
    const char* name;
    std::string description;
    const char* depends;
    void (*run)(Context&);
    Needs needs;
    TimeBudget budget;
    uint32_t reruns;    // RerunSet bits: the settings that run this check again
    const char* fault;  // the planted fault (a test module) that must fail it
};

// clang-format off
const Row kCatalogue[] = {
    {"exports", "getModuleProperties and makeModule are exported (for a .sem: those two alone)", nullptr,
     CheckExports, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_exports"},
    {"properties.index0", "getModuleProperties(0): result 1, name/id/about texts present (id the name pointer), " +
         Num(SE_PROPERTY_A) + ", " + Num(SE_PROPERTY_B) + ", " + Num(SE_SDK_VERSION) + ", static texts", kExported,
     CheckPropertiesIndex0, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_property_a"},
    {"properties.other_index", "getModuleProperties(" + ListText(kOtherPropertyIndices) +
         ") on a pre-filled record: result 0, only offset " + Num(offsetof(SEModuleInfo, sdk_version)) +
         " changes, to " + Num(SE_SDK_VERSION), kExported,
     CheckPropertiesOtherIndex, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_property_name"},
    {"make.records", "makeModule(0, MT_AUDIO) and (0, MT_GUI) return records", kExported,
     CheckMakeRecords, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_null_make"},
    {"make.unknown_type", "makeModule with type " + ListText(kUnknownModuleTypes) + " returns null", kExported,
     CheckMakeUnknownType, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_make_type"},
    {"make.unknown_index", "makeModule with index " + ListText(kUnknownModuleIndices) + " returns null for both types", kExported,
     CheckMakeUnknownIndex, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_make_index"},
    {"records.audio", "audio record: 'SEPL', version 1, host handle echoed, object and function words set, reserved words 0", kRecords,
     CheckAudioRecord, Needs::Nothing, kNoExtra, kRerunInCallerState, "se_testmodule_fault_audio_record"},
    {"records.gui", "GUI record: 'SEPM', version 1, host handle echoed, object and dispatcher set, reserved words 0", kRecords,
     CheckGuiRecord, Needs::Nothing, kNoExtra, kRerunInCallerState, "se_testmodule_fault_gui_record"},
    {"pins.walk", "OP_DESCRIBE_PIN 0, 1, ... ends within " + Num(kMaxDescriptions) +
         " with 0; answers 0/1; direction, datatype known; reserved words 0", kRecords,
     CheckPinWalk, Needs::Nothing, kNoExtra, kLoadedAndCalled, "se_testmodule_fault_pin_walk"},
    {"pins.names", "every described pin has a NUL-terminated, non-empty name", kRecords,
     CheckPinNames, Needs::Nothing, kNoExtra, kRerunInLoadedCopy, "se_testmodule_fault_pin_name"},
    {"pins.enum_lists", "every DT_ENUM pin has an enumeration list of label=int items, comma-separated", kRecords,
     CheckEnumLists, Needs::Nothing, kNoExtra, kRerunInLoadedCopy, "se_testmodule_fault_enum_list"},
    {"pins.patch_store", "IO_PATCH_STORE only on private, output or GUI-communication pins", kRecords,
     CheckPatchStore, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_patch_store"},
    {"pins.undescribed", "OP_DESCRIBE_PIN for -1, N, N+1, " + Num(kFarPinIndex) +
         ", INT_MIN, INT_MAX answers 0 and leaves a pre-filled record as it was", kRecords,
     CheckUndescribed, Needs::Nothing, kNoExtra, kRerunInLoadedCopy, "se_testmodule_fault_undescribed"},
    {"pins.unbound", "host pin counts 0, -1 and more than the audio-side descriptions: no pin without a description is asked for", kRecords,
     CheckUnboundPins, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_unbound"},
    {"audio.known_opcodes", "sample rate, block size, notify, message answer 0; process info: version " +
         Num(SE_PROCESS_INFO_VERSION) + ", size " + Num(SE_MEMBER_POINTER_SIZE) +
         ", member pointer into the object, kind " + Num(SE_PROCESS_INFO_KIND), kRecords,
     CheckAudioKnown, Needs::Nothing, kNoExtra, kRerunInCallerState, "se_testmodule_fault_known_opcode"},
    {"audio.unknown_opcodes", "audio opcodes " + ListText(kUnknownAudioOpcodes) + " answer 0 and send no request", kRecords,
     CheckAudioUnknownOpcodes, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_audio_opcode"},
    {"audio.reserved_opcodes", "audio opcodes " + Num(OP_RESERVED_7) + " and " + Num(OP_RESERVED_10) +
         " answer 0 and send no request (a .sem, or with --reserved)", kRecords,
     CheckAudioReserved, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_reserved_opcode"},
    {"block.sizes", "blocks of " + ListText(kBlockSizes) + " samples (OP_SET_BLOCK_SIZE, then the process function), the host pin count at the audio-side descriptions: pin requests name audio pins only, output finite", kRecords,
     CheckBlockSizes, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_audio_pin"},
    {"block.sample_rates", "OP_SET_SAMPLE_RATE " + ListText(kSampleRates) + " answers 0; blocks processed at each: output finite for finite input", kRecords,
     CheckSampleRates, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_rate_limit"},
    {"block.invariance", "the same input, events and pin changes cut into blocks of 64 and into blocks of odd sizes: bit-identical output (the first sample that differs is named)", kRecords,
     CheckBlockInvariance, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_block_split"},
    {"block.input_values", "input of silence, denormals, NaN, +Inf, -Inf and all mixed: no fault, no host flag; finite output for finite input", kRecords,
     CheckInputValues, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_nonfinite"},
    {"block.denormal_time", "process time per sample of denormal input against normal input, the caller's FTZ and DAZ off: more than " + Num(kDenormalSlowdown) + " times slower warns", kRecords,
     CheckDenormalTime, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_denormal_slow"},
    {"gui.opcodes", "GUI opcodes " + Num(GOP_INITIALISE) + "-" + Num(GOP_LAST) + " answer 0 (" + Num(GOP_IDLE) +
         ": 0 or 1); " + ListText(kUnknownGuiOpcodes) + " answer 0 and send no request", kRecords,
     CheckGuiOpcodes, Needs::Nothing, kNoExtra, kRerunInCallerState, "se_testmodule_fault_gui_opcode"},
    {"life.audio", "OP_OPEN (process function change announced), process, OP_CLOSE answers 1; nothing from a closed record", kRecords,
     CheckAudioLifecycle, Needs::Nothing, kNoExtra, kLoadedAndCalled, "se_testmodule_fault_audio_life"},
    {"life.gui", "initialise, pin changes, idle calls, close while busy; nothing from a closed record", kRecords,
     CheckGuiLifecycle, Needs::Nothing, kNoExtra, kLoadedAndCalled, "se_testmodule_fault_gui_life"},
    {"instances.many", "--instances N instances alive at once, busy, processed, closed", kRecords,
     CheckManyInstances, Needs::Nothing, kPerInstance, kRerunInCallerState, "se_testmodule_fault_instances"},
    {"instances.cycles", "instances created and closed in " + Num(kInstanceCycles) + " cycles, busy or not", kRecords,
     CheckInstanceCycles, Needs::Nothing, kPerCycledInstance, kRerunNowhere, "se_testmodule_fault_cycles"},
    {"values.float", "every float pin set to " + std::string(kFloatValuesText) + " while the module is busy", kRecords,
     CheckFloatValues, Needs::Nothing, kNoExtra, kLoadedAndCalled, "se_testmodule_fault_float_value"},
    {"values.int", "every int, bool, enum pin set to " + std::string(kIntValuesText) + " while busy", kRecords,
     CheckIntValues, Needs::Nothing, kNoExtra, kLoadedAndCalled, "se_testmodule_fault_int_value"},
    {"fpu.control_words", "the x87 control word and MXCSR are the same after every call into the module as before", kRecords,
     CheckFpu, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fpu"},
    {"time.binding", "the module's clock and Ctrl key are virtual (a .sem: imports rebound)", kRecords,
     CheckTimeBinding, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_untimed"},
    {"ctrl.patterns", "Ctrl down, up, pressed since the last query, toggling every idle call", kRecords,
     CheckCtrl, Needs::CtrlKey, kNoExtra, kRerunNowhere, "se_testmodule_fault_ctrl"},
    {"time.wrap", "busy across the clock's signed and unsigned wrap", kRecords,
     CheckClockWrap, Needs::Clock, kNoExtra, kRerunNowhere, "se_testmodule_fault_clock_wrap"},
    {"random.events", "a seeded random run of pin sets, idle calls, time steps, Ctrl, processing, opens and closes", kRecords,
     CheckRandom, Needs::Nothing, kNoExtra, kLoadedAndCalled, "se_testmodule_fault_random"},
    // Before the env. checks: env.high_pointers points the module's heap
    // imports at a heap of its own for the rest of the child.
    {"rt.audio_calls", "no heap allocation, lock or wait, file or console I/O, sleep, thread creation or debugger output from the process function or the event entry, counted over " + Num(kAudioCallBlocks) + "-block runs around pin sets and busy time (a warning; a failure with --strict)", kRecords,
     CheckAudioCalls, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_rt_alloc"},
    {"env.foreign_runtimes", "a copy loaded after the MinGW runtime DLLs (natively the shared C++ runtime): lifecycle, pin, value and random checks pass", kRecords,
     CheckForeignRuntimes, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_runtimes"},
    {"env.relocated", "a copy loaded with its preferred image base reserved, so relocated: lifecycle, pin, value and random checks pass", kRecords,
     CheckRelocated, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_fault_relocated"},
    {"env.load_cycles", Num(kLoadCycles) + " cycles (--load-cycles N) of load, instance made, busy and closed, free: memory and handles back to their start within a small slack", kRecords,
     CheckLoadCycles, Needs::Nothing, kPerLoad, kRerunNowhere, "se_testmodule_leaky"},
    {"env.two_copies", "two copies from two paths, objects of both alive at once: each step looks the same in both", kRecords,
     CheckTwoCopies, Needs::SameTime, kNoExtra, kRerunNowhere, "se_testmodule_fault_two_copies"},
    {"env.caller_fpu", "x87 at 24- and 53-bit precision, MXCSR with FTZ and DAZ set by the caller: same pin results as the default, state kept after every call", kRecords,
     CheckCallerFpu, Needs::SameTime, kNoExtra, kRerunNowhere, "se_testmodule_fpu"},
    {"env.high_pointers", "the module's and the host's heap above 2 GB, as in a large-address-aware host: the records, pin, value and random checks pass", kRecords,
     CheckHighPointers, Needs::Nothing, kNoExtra, kRerunNowhere, "se_testmodule_signed"},
    {"env.stack_alignment", "every export and dispatcher entered on a 4-byte-aligned stack: no fault, same results", kRecords,
     CheckStackAlignment, Needs::SameTime, kNoExtra, kRerunNowhere, "se_testmodule_misaligned"},
    {"env.threads", "audio objects processed on one thread while the GUI objects of the same library are driven on another: same results as one after the other", kRecords,
     CheckThreads, Needs::SameTime, kNoExtra, kRerunNowhere, "se_testmodule_fault_threads"},
};
// clang-format on

static_assert(sizeof kCatalogue / sizeof kCatalogue[0] == kCatalogueRows,
              "kCatalogueRows (Checks.h) counts the rows of the catalogue");

}  // namespace

const std::vector<CheckInfo>& ValidationChecks() {
    static const std::vector<CheckInfo> infos = [] {
        std::vector<CheckInfo> list;
        for (const Row& row : kCatalogue)
            list.push_back({row.name, row.description.c_str(), row.depends, row.budget, row.fault});
        return list;
    }();
    return infos;
}

bool IsValidationCheck(const std::string& name) {
    for (const Row& row : kCatalogue)
        if (name == row.name) return true;
    return false;
}

namespace validate {

std::vector<const char*> RerunNames(RerunSet set) {
    std::vector<const char*> names;
    for (const Row& row : kCatalogue)
        if ((row.reruns & set) != 0) names.push_back(row.name);
    return names;
}

}  // namespace validate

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
    for (const Row& row : kCatalogue)
        if (NameMatches(pattern, row.name)) return true;
    return false;
}

std::vector<int32_t> ShuffledOrder(uint64_t seed, int run) {
    // A random topological order: each draw picks among the checks whose
    // dependency is placed already. The seeding (std::seed_seq), the
    // generator and the draw (a modulo, not a distribution of the library)
    // give the same order on every build.
    const std::vector<CheckInfo>& checks = ValidationChecks();
    const size_t count = checks.size();
    std::vector<size_t> dependency(count, count);  // count: none
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < count && checks[i].depends; ++j)
            if (std::strcmp(checks[j].name, checks[i].depends) == 0) dependency[i] = j;
    std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                           static_cast<uint32_t>(run)};
    std::mt19937_64 random(sequence);
    std::vector<bool> placed(count, false);
    std::vector<int32_t> order, ready;
    while (order.size() < count) {
        ready.clear();
        for (size_t i = 0; i < count; ++i)
            if (!placed[i] && (dependency[i] == count || placed[dependency[i]]))
                ready.push_back(static_cast<int32_t>(i));
        if (ready.empty()) return {};  // a dependency cycle: the catalogue's order
        const int32_t pick = ready[static_cast<size_t>(random() % ready.size())];
        placed[static_cast<size_t>(pick)] = true;
        order.push_back(pick);
    }
    return order;
}

CheckResult RunCheck(const ModuleLibrary& library, const std::string& name,
                     const ValidateOptions& options, void (*step)(const char* text)) {
    return validate::RunCheckReruns(library, name, options, step, nullptr);
}

namespace validate {

CheckResult RunCheckReruns(const ModuleLibrary& library, const std::string& name,
                           const ValidateOptions& options, void (*step)(const char* text),
                           std::vector<RerunFailure>* reruns) {
    for (const Row& e : kCatalogue) {
        if (name != e.name) continue;
        Context context(library, options, step);
        const ImportReport& bound = library.Imports();
        if (e.needs == Needs::Clock && !bound.clock_found) {
            context.Skip(
                "not run: the library has no clock the host could make virtual, so the module "
                "reads no clock and has no wrap of it to check (" +
                library.BindingText() + ")");
            return context.Result();
        }
        if (e.needs == Needs::CtrlKey && !bound.key_state_found) {
            context.Skip(
                "not run: the library has no GetAsyncKeyState the host could make virtual, so "
                "the module reads no Ctrl key and has no Ctrl patterns to check (" +
                library.BindingText() + ")");
            return context.Result();
        }
        if (e.needs == Needs::SameTime && library.Binding() == TimeBinding::NotRebound)
            context.SetUncontrolled(
                "; the module reads something the host does not control: runs of a module that "
                "reads the time only through the host agree, and this library's time is " +
                library.BindingText());
        e.run(context);
        if (reruns) *reruns = context.Reruns();
        return context.Result();
    }
    CheckResult unknown;
    unknown.status = CheckStatus::Failed;
    unknown.message = "no check named " + name;
    return unknown;
}

}  // namespace validate

}  // namespace semhost
