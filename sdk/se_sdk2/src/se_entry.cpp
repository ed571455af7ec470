#include "se_sdk2/se_entry.h"

namespace se {

int32_t GetModuleProperties(int32_t index, SEModuleInfo* info, const char* name,
                            const char* about) {
    if (!info) return 0;  // nothing to fill; a host bug, not a reason to crash it
    // Written first and on every call, whatever the index: hosts read it to
    // learn the framework's version before they look for a module.
    info->sdk_version = SE_SDK_VERSION;
    if (index != 0) return 0;
    info->name = name;
    info->id = name;
    info->about = about;
    info->property_a = SE_PROPERTY_A;
    info->property_b = SE_PROPERTY_B;
    return 1;
}

}  // namespace se
