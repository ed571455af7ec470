// Every check of the catalogue (Catalogue.cpp), by family. Each runs over a
// Context, fails it for what the contract forbids, and leaves it passed,
// warned, failed or skipped.
#pragma once

#include "Session.h"

namespace semhost::validate {

// Entry points and the properties record (ChecksEntry.cpp).
void CheckExports(Context& c);
void CheckPropertiesIndex0(Context& c);
void CheckPropertiesOtherIndex(Context& c);
void CheckMakeRecords(Context& c);
void CheckMakeUnknownType(Context& c);
void CheckMakeUnknownIndex(Context& c);

// The records makeModule gives (ChecksRecords.cpp).
void CheckAudioRecord(Context& c);
void CheckGuiRecord(Context& c);

// Pin descriptions (ChecksPins.cpp).
void CheckPinWalk(Context& c);
void CheckPinNames(Context& c);
void CheckEnumLists(Context& c);
void CheckPatchStore(Context& c);
void CheckUndescribed(Context& c);
void CheckUnboundPins(Context& c);

// The audio dispatcher (ChecksAudio.cpp).
void CheckAudioKnown(Context& c);
void CheckAudioUnknownOpcodes(Context& c);
void CheckAudioReserved(Context& c);

// The GUI dispatcher and the lifecycles (ChecksLifecycle.cpp).
void CheckGuiOpcodes(Context& c);
void CheckAudioLifecycle(Context& c);
void CheckGuiLifecycle(Context& c);

// Many instances (ChecksInstances.cpp).
void CheckManyInstances(Context& c);
void CheckInstanceCycles(Context& c);

// Values the host may hold (ChecksValues.cpp).
void CheckFloatValues(Context& c);
void CheckIntValues(Context& c);

// The FPU control words (ChecksFpu.cpp).
void CheckFpu(Context& c);

// Virtual time (ChecksTime.cpp).
void CheckTimeBinding(Context& c);
void CheckCtrl(Context& c);
void CheckClockWrap(Context& c);

// The randomised pass (ChecksRandom.cpp).
void CheckRandom(Context& c);

// The module loaded as a real host's process may load it (ChecksLoading.cpp).
void CheckForeignRuntimes(Context& c);
void CheckRelocated(Context& c);
void CheckLoadCycles(Context& c);
void CheckTwoCopies(Context& c);

// The module called as a real host may call it (ChecksCaller.cpp).
void CheckCallerFpu(Context& c);
void CheckHighPointers(Context& c);
void CheckStackAlignment(Context& c);
void CheckThreads(Context& c);

}  // namespace semhost::validate
