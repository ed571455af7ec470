// exports: the entry points a host looks up.
#include <algorithm>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {

void CheckExports(Context& c) {
    c.Step("look up getModuleProperties and makeModule");
    if (!c.Library().GetModulePropertiesEntry()) c.Fail("getModuleProperties is not exported");
    if (!c.Library().MakeModuleEntry()) c.Fail("makeModule is not exported");
    const std::string& path = c.Options().library_path;
    if (path.empty() || CheckLibraryHeader(path).format != LibraryFormat::Pe32x86) return;
    c.Step("read the export directory of " + path);
    std::vector<std::string> names;
    if (!PeExportNames(path, &names)) {
        c.Fail(path + ": the export directory cannot be read");
        return;
    }
    std::vector<std::string> expected = {"getModuleProperties", "makeModule"};
    std::sort(names.begin(), names.end());
    if (names != expected) {
        std::string list;
        for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
        c.Fail("the DLL exports {" + list +
               "}; exactly getModuleProperties and makeModule (undecorated) are expected");
    }
}

}  // namespace semhost::validate
