#include "se_sdk2/se_entry.h"

namespace se {

// SE_MODULE_ABOUT of cmake/SEModule.cmake, which also names the maker in each
// module's version resource.
const char* const kAboutText = SE_ABOUT_TEXT;

int32_t GetModuleProperties(int32_t index, SEModuleInfo* info, const char* name) {
    if (!info) return 0;  // nothing to fill; a host bug, not a reason to crash it
    // Written first and on every call, whatever the index: hosts read it to
    // learn the framework's version before they look for a module.
    info->sdk_version = SE_SDK_VERSION;
    if (index != 0) return 0;
    info->name = name;
    info->id = name;
    info->about = kAboutText;
    info->property_a = SE_PROPERTY_A;
    info->property_b = SE_PROPERTY_B;
    return 1;
}

}  // namespace se
