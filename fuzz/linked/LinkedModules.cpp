/*
 * Turns a module's name into its linked library by exact, case-sensitive comparison.
 */
#include "LinkedModules.h"

namespace sefuzz {

std::unique_ptr<semhost::ModuleLibrary> LinkedModule(const std::string& name) {
    if (name == "rv_Rotaflux") return LinkedRotaflux();
    if (name == "rv_Holdmeter") return LinkedHoldmeter();
    return nullptr;
}

}  // namespace sefuzz
