// Entry points of the se_testmodule_fault_* modules of the block.* checks
// (AudioFaults.h): SE_AUDIO_FAULT_<NAME> picks the class.
#include "AudioFaults.h"
#include "se_sdk2/se_entry.h"

#if defined(SE_AUDIO_FAULT_AUDIO_PIN)
using Audio = audiofault::WrongPinModule;
#elif defined(SE_AUDIO_FAULT_RATE_LIMIT)
using Audio = audiofault::RateLimitModule;
#elif defined(SE_AUDIO_FAULT_BLOCK_SPLIT)
using Audio = audiofault::BlockStepModule;
#elif defined(SE_AUDIO_FAULT_NONFINITE)
using Audio = audiofault::DenormalInfModule;
#elif defined(SE_AUDIO_FAULT_DENORMAL_SLOW)
using Audio = audiofault::DenormalSlowModule;
#endif

SE_MODULE_ENTRY_POINTS("se_testmodule_audio_fault", "https://rv-modules.example/", Audio,
                       audiofault::GuiModule)
