// Every call the host makes into a module goes through these: directly, or,
// once SetMisalignedStack(true), through a trampoline that enters the module
// with a stack aligned to 4 bytes and not to 8 or 16, as a 32-bit Windows
// host may call. A module built to assume more faults there.
#pragma once

#include <cstdint>

#include "se_sdk2/se_records.h"

namespace semhost::gate {

// Process-wide; the validator's stack check turns it on in its own process.
void SetMisalignedStack(bool on);
bool MisalignedStack();

int32_t Properties(SEGetModulePropertiesFn fn, int32_t index, SEModuleInfo* info);
void* Make(SEMakeModuleFn fn, int32_t index, int32_t type, SEHostCallback callback,
           void* host_handle);
int32_t Audio(SEAudioDispatcherFn fn, SEAudioStruct* record, int32_t opcode, int32_t index,
              int32_t value, void* ptr, float opt);
int32_t Gui(SEGuiDispatcherFn fn, SEGuiStruct* record, int32_t opcode, int32_t index, int32_t value,
            void* ptr, float opt);
void Process(SEProcessFn fn, void* object, int32_t offset, int32_t count);
void Event(SEEventFn fn, void* object, SEEvent* event);

}  // namespace semhost::gate
