// rv_Holdmeter linked into this program.
#include "GuiModule.h"
#include "LinkedModules.h"
#include "Module.h"
#include "se_sdk2/se_entry.h"

namespace {

// Internal linkage keeps this and Make apart from the functions of the same names in
// LinkedRotaflux.cpp when one program links both.
int32_t SE_CDECL Properties(int32_t index, SEModuleInfo* info) {
    return se::GetModuleProperties(index, info, "rv_Holdmeter");
}

void* SE_CDECL Make(int32_t index, int32_t type, SEHostCallback callback, void* host_handle) {
    return se::MakeModule<holdmeter::Module, holdmeter::GuiModule>(index, type, callback,
                                                                   host_handle);
}

}  // namespace

namespace sefuzz {

// Takes both entry points by address, from code already linked into this program.
std::unique_ptr<semhost::ModuleLibrary> LinkedHoldmeter() {
    return semhost::ModuleLibrary::FromEntryPoints("rv_Holdmeter (linked)", &Properties, &Make);
}

}  // namespace sefuzz
