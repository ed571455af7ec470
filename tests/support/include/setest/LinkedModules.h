// rv_Rotaflux and rv_Holdmeter linked into the program, as module libraries
// for the host: for the fuzz targets, the replay program, the soak test and
// the benchmarks.
#pragma once

#include <memory>
#include <string>

#include "semhost/core/ModuleLibrary.h"

namespace setest {

std::unique_ptr<semhost::ModuleLibrary> LinkedRotaflux();
std::unique_ptr<semhost::ModuleLibrary> LinkedHoldmeter();
// "rv_Rotaflux" or "rv_Holdmeter"; null for any other name.
std::unique_ptr<semhost::ModuleLibrary> LinkedModule(const std::string& name);

}  // namespace setest
