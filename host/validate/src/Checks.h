// Every check of the catalogue (Catalogue.cpp), one file per name prefix
// (Checks<Prefix>.cpp), with the constants that both a check and its
// catalogue description use. Each runs over a Context, fails it for what the
// contract forbids, and leaves it passed, warned, failed or skipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Session.h"

namespace semhost::validate {

// The rows of the catalogue; the isolation sizes its result slots from it.
constexpr size_t kCatalogueRows = 43;

// Which checks a check runs again in another setting (a row flag each).
enum RerunSet : uint32_t {
    kRerunNowhere = 0,
    kRerunInLoadedCopy = 1u << 0,   // env.foreign_runtimes, env.relocated
    kRerunInCallerState = 1u << 1,  // env.high_pointers, env.stack_alignment
};
// The names of the rows flagged with `set`, in catalogue order.
std::vector<const char*> RerunNames(RerunSet set);

// RunCheck, and in *reruns the failures of the checks it reran when every
// failure it has is one of those (ValidateRunner says such a check once).
CheckResult RunCheckReruns(const ModuleLibrary& library, const std::string& name,
                           const ValidateOptions& options, void (*step)(const char* text),
                           std::vector<RerunFailure>* reruns);

// "4, 5, 9": the numbers as a description and a check list them.
std::string ListText(std::span<const int32_t> numbers);

// exports (ChecksExports.cpp).
void CheckExports(Context& c);

// properties.* (ChecksProperties.cpp).
inline constexpr int32_t kOtherPropertyIndices[] = {1, -1, 1000};
void CheckPropertiesIndex0(Context& c);
void CheckPropertiesOtherIndex(Context& c);

// make.* (ChecksMake.cpp): each unknown index or type asked for with
// index 0, or for both types.
inline constexpr int32_t kUnknownModuleTypes[] = {0, 3, -1};
inline constexpr int32_t kUnknownModuleIndices[] = {1, -1};
void CheckMakeRecords(Context& c);
void CheckMakeUnknownType(Context& c);
void CheckMakeUnknownIndex(Context& c);

// records.* (ChecksRecords.cpp).
void CheckAudioRecord(Context& c);
void CheckGuiRecord(Context& c);

// pins.* (ChecksPins.cpp). pins.undescribed asks for indices around the
// walk's end, this one and the edges of int32.
enum : int32_t { kFarPinIndex = 1000 };
void CheckPinWalk(Context& c);
void CheckPinNames(Context& c);
void CheckEnumLists(Context& c);
void CheckPatchStore(Context& c);
void CheckUndescribed(Context& c);
void CheckUnboundPins(Context& c);

// audio.* (ChecksAudio.cpp).
inline constexpr int32_t kUnknownAudioOpcodes[] = {4, 5, 9, 11, 14, 1000, -1};
void CheckAudioKnown(Context& c);
void CheckAudioUnknownOpcodes(Context& c);
void CheckAudioReserved(Context& c);

// block.* (ChecksBlock.cpp): the process function driven with the host's
// pin count at the audio-side descriptions and every sample pin's buffer.
inline constexpr int32_t kBlockSizes[] = {1, 2, 3, 64, 1000, SE_MAX_BLOCK_SIZE};
inline constexpr int32_t kSampleRates[] = {22050, 44100, 48000, 88200, 96000, 176400, 192000};
enum : int32_t { kDenormalSlowdown = 10 };  // a denormal sample this many times slower warns
void CheckBlockSizes(Context& c);
void CheckSampleRates(Context& c);
void CheckBlockInvariance(Context& c);
void CheckInputValues(Context& c);
void CheckDenormalTime(Context& c);

// gui.* (ChecksGui.cpp): the served opcodes GOP_INITIALISE..GOP_LAST, then these.
inline constexpr int32_t kUnknownGuiOpcodes[] = {13, 255, -1};
void CheckGuiOpcodes(Context& c);

// life.* (ChecksLife.cpp).
void CheckAudioLifecycle(Context& c);
void CheckGuiLifecycle(Context& c);

// instances.* (ChecksInstances.cpp): instances.cycles makes a quarter of
// --instances in each cycle.
enum : int32_t {
    kInstanceCycles = 8,
    kInstanceCycleShare = 4,
};
void CheckManyInstances(Context& c);
void CheckInstanceCycles(Context& c);

// values.* (ChecksValues.cpp).
void CheckFloatValues(Context& c);
void CheckIntValues(Context& c);

// fpu.* (ChecksFpu.cpp).
void CheckFpu(Context& c);

// time.* (ChecksTime.cpp).
void CheckTimeBinding(Context& c);
void CheckClockWrap(Context& c);

// ctrl.* (ChecksCtrl.cpp).
void CheckCtrl(Context& c);

// random.* (ChecksRandom.cpp).
void CheckRandom(Context& c);

// env.* (ChecksEnv.cpp): the module loaded and called as a real host's
// process may load and call it.
enum : int32_t {
    kLoadCycles = SE_VALIDATE_LOAD_CYCLES,    // the default; --load-cycles asks for others
    kWarmupCycles = SE_VALIDATE_LOAD_WARMUP,  // the loader's and the C runtime's caches settle
};
void CheckForeignRuntimes(Context& c);
void CheckRelocated(Context& c);
void CheckLoadCycles(Context& c);
void CheckTwoCopies(Context& c);
void CheckCallerFpu(Context& c);
void CheckHighPointers(Context& c);
void CheckStackAlignment(Context& c);
void CheckThreads(Context& c);

// rt.* (ChecksRt.cpp): the blocks processed after each step of the run.
enum : int32_t { kAudioCallBlocks = 4 };
void CheckAudioCalls(Context& c);

}  // namespace semhost::validate
