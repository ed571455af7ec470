// Entry points of se_testmodule_audio.
#include "AudioModule.h"
#include "se_sdk2/se_entry.h"

// Builds the module's entry points from the audio and GUI classes of testmodule_audio.
SE_MODULE_ENTRY_POINTS("se_testmodule_audio", "https://rv-modules.example/",
                       testmodule_audio::Module, testmodule_audio::GuiModule)
