/*
 * Pairs the gain example's gain::Module with TextGui in one module's entry points.
 */
#include "TextGui.h"
#include "se_sdk2/se_entry.h"

SE_MODULE_ENTRY_POINTS("se_gain_size", "https://replace-with-your-address.invalid/", gain::Module,
                       gain_size::TextGui)
