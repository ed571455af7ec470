#include "Gain.h"
#include "se_sdk2/se_entry.h"

SE_MODULE_ENTRY_POINTS("rv_Gain", "https://rv-modules.example/", gain::Module, gain::GuiModule)
