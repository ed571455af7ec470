// rv_Rotaflux linked into this program.
#include "GuiModule.h"
#include "LinkedModules.h"
#include "Module.h"
#include "se_sdk2/se_entry.h"

namespace {

int32_t SE_CDECL Properties(int32_t index, SEModuleInfo* info) {
    return se::GetModuleProperties(index, info, "rv_Rotaflux");
}

// The template arguments fix which classes are made; both must come from this module's own
// headers, so the include path decides what this builds.
void* SE_CDECL Make(int32_t index, int32_t type, SEHostCallback callback, void* host_handle) {
    return se::MakeModule<rotaflux::Module, rotaflux::GuiModule>(index, type, callback,
                                                                 host_handle);
}

}  // namespace

namespace sefuzz {

// The label's suffix makes it differ from the bare name LinkedModule compares.
std::unique_ptr<semhost::ModuleLibrary> LinkedRotaflux() {
    return semhost::ModuleLibrary::FromEntryPoints("rv_Rotaflux (linked)", &Properties, &Make);
}

}  // namespace sefuzz
