// Entry points of rv_Holdmeter.
#include "holdmeter/GuiModule.h"
#include "holdmeter/Module.h"
#include "se_sdk2/se_entry.h"

// Pairs the audio class, which only describes pins, with the GUI class that does the timing.
SE_MODULE_ENTRY_POINTS("rv_Holdmeter", "https://rv-modules.example/", holdmeter::Module,
                       holdmeter::GuiModule)
