// Entry points of se_testmodule_click.
#include "ClickModule.h"
#include "se_sdk2/se_entry.h"

// Pairs the metronome with a GUI class that adds nothing to SEGUI_base.
SE_MODULE_ENTRY_POINTS("se_testmodule_click", "https://rv-modules.example/",
                       testmodule_click::Module, testmodule_click::GuiModule)
