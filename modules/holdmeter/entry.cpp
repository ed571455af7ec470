// Entry points of rv_Holdmeter.
#include "GuiModule.h"
#include "Module.h"
#include "se_sdk2/se_entry.h"

SE_MODULE_ENTRY_POINTS("rv_Holdmeter", holdmeter::Module, holdmeter::GuiModule)
