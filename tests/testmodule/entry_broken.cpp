// Entry points of se_testmodule_broken.
#include "BrokenModule.h"
#include "se_sdk2/se_entry.h"

// Pairs the altered audio class with the GUI class of se_testmodule.
SE_MODULE_ENTRY_POINTS("se_testmodule_broken", "https://rv-modules.example/",
                       testmodule::BrokenModule, testmodule::GuiModule)
