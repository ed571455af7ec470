// Entry points of se_testmodule_hang (see FaultyModules.h).
#include "FaultyModules.h"
#include "se_sdk2/se_entry.h"

SE_MODULE_ENTRY_POINTS("se_testmodule_hang", "https://rv-modules.example/", testmodule::Module,
                       testmodule::HangGuiModule)
