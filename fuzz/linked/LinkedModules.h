// The two modules linked into a program, as module libraries for the host.
// Each lives in its own small library: both module folders name their headers
// Module.h and GuiModule.h, so no one source may include both.
#pragma once

#include <memory>
#include <string>

#include "semhost/ModuleLibrary.h"

namespace sefuzz {

std::unique_ptr<semhost::ModuleLibrary> LinkedRotaflux();
std::unique_ptr<semhost::ModuleLibrary> LinkedHoldmeter();
// "rv_Rotaflux" or "rv_Holdmeter"; null for any other name.
std::unique_ptr<semhost::ModuleLibrary> LinkedModule(const std::string& name);

}  // namespace sefuzz
