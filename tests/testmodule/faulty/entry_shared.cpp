// Entry points of se_testmodule_shared (see EnvironmentFaults.h).
#include "EnvironmentFaults.h"
#include "se_sdk2/se_entry.h"

SE_MODULE_ENTRY_POINTS("se_testmodule_shared", "https://rv-modules.example/", testmodule::Module,
                       testmodule::SharedGuiModule)
