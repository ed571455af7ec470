// Entry points of se_windows_first, with the system's headers first here too.
#include "SystemHeadersFirst.h"
// After the system's headers, deliberately.
#include "WindowsFirst.h"
#include "se_sdk2/se_entry.h"

SE_MODULE_ENTRY_POINTS("se_windows_first", "https://rv-modules.example/", windows_first::Module,
                       windows_first::GuiModule)
