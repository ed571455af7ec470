#include "Gain.h"
#include "se_sdk2/se_entry.h"

// The maker's address is a placeholder that no real address can be (.invalid
// never resolves): an author replaces it with their own, here and as MAKER in
// CMakeLists.txt.
SE_MODULE_ENTRY_POINTS("rv_Gain", "https://replace-with-your-address.invalid/", gain::Module,
                       gain::GuiModule)
