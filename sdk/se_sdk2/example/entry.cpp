/*
 * Builds the library's exports for rv_Example from its audio and GUI classes.
 */
#include "Example.h"
#include "se_sdk2/se_entry.h"

SE_MODULE_ENTRY_POINTS("rv_Example", "https://rv-modules.example/", example::Module,
                       example::GuiModule)
