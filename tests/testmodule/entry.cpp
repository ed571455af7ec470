// Entry points of se_testmodule.
#include "TestModule.h"
#include "se_sdk2/se_entry.h"

SE_MODULE_ENTRY_POINTS("se_testmodule", "https://rv-modules.example/", testmodule::Module,
                       testmodule::GuiModule)
