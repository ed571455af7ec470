// The library's two exports: rv_Rotaflux at module index 0.
#include "rotaflux/GuiModule.h"
#include "rotaflux/Module.h"
#include "se_sdk2/se_entry.h"

SE_MODULE_ENTRY_POINTS("rv_Rotaflux", "https://rv-modules.example/", rotaflux::Module,
                       rotaflux::GuiModule)
