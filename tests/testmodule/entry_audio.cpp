// Entry points of se_testmodule_audio.
#include "AudioModule.h"
#include "se_sdk2/se_entry.h"

SE_MODULE_ENTRY_POINTS("se_testmodule_audio", testmodule_audio::Module, testmodule_audio::GuiModule)
