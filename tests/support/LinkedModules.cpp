#include "setest/LinkedModules.h"

#include "holdmeter/GuiModule.h"
#include "holdmeter/Module.h"
#include "rotaflux/GuiModule.h"
#include "rotaflux/Module.h"
#include "setest/Linked.h"

namespace setest {

namespace {
constexpr char kRotaflux[] = "rv_Rotaflux";
constexpr char kHoldmeter[] = "rv_Holdmeter";
}  // namespace

std::unique_ptr<semhost::ModuleLibrary> LinkedRotaflux() {
    return Linked<kRotaflux, rotaflux::Module, rotaflux::GuiModule>();
}

std::unique_ptr<semhost::ModuleLibrary> LinkedHoldmeter() {
    return Linked<kHoldmeter, holdmeter::Module, holdmeter::GuiModule>();
}

std::unique_ptr<semhost::ModuleLibrary> LinkedModule(const std::string& name) {
    if (name == kRotaflux) return LinkedRotaflux();
    if (name == kHoldmeter) return LinkedHoldmeter();
    return nullptr;
}

}  // namespace setest
