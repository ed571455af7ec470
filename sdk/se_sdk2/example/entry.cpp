#include "Example.h"
#include "se_sdk2/se_entry.h"

SE_MODULE_ENTRY_POINTS("rv_Example", example::Module, example::GuiModule)
