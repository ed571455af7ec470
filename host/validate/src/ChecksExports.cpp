// exports: the entry points a host looks up.
#include <algorithm>

#include "CheckSupport.h"
#include "Checks.h"
#include "se_sdk2/se_abi.h"
#include "semhost/core/Text.h"

namespace semhost::validate {

// Confirms that both entry points can be looked up and, for a 32-bit x86 PE file, that its export
// directory holds those two names and nothing else. The names come from the SDK macros, so lookup
// messages and expected list agree.
void CheckExports(Context& c) {
    const std::string properties = SE_ENTRY_NAME_GET_MODULE_PROPERTIES;
    const std::string make = SE_ENTRY_NAME_MAKE_MODULE;
    c.Step("look up " + properties + " and " + make);
    if (!c.Library().GetModulePropertiesEntry()) c.Fail(properties + " is not exported");
    if (!c.Library().MakeModuleEntry()) c.Fail(make + " is not exported");
    const std::string& path = c.Options().library_path;
    // Other formats stop after the lookups, as does an empty library path.
    if (path.empty() || CheckLibraryHeader(path).format != LibraryFormat::Pe32x86) return;
    c.Step("read the export directory of " + path);
    std::vector<std::string> names;
    if (!PeExportNames(path, &names)) {
        c.Fail(path + ": the export directory cannot be read");
        return;
    }
    std::vector<std::string> expected = {properties, make};  // sorted, as names will be
    std::sort(names.begin(), names.end());
    // Whole vectors are compared, so a decorated name such as _makeModule fails even if the plain
    // one is there too.
    if (names != expected) {
        std::string list;
        for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
        c.Fail("the DLL exports {" + list + "}; exactly " + properties + " and " + make +
               " (undecorated) are expected");
    }
}

}  // namespace semhost::validate
