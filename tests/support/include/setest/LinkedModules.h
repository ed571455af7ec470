// The modules of this tree linked into the program, as module libraries for
// the host, one row each: for the fuzz targets, the replay program, the soak
// test and the benchmarks. A row also says how to keep its module working:
// the pins that make every idle call do the module's whole step once it is
// pressed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "semhost/core/Host.h"
#include "semhost/core/ModuleLibrary.h"

namespace setest {

struct LinkedModuleRow {
    const char* name;  // as getModuleProperties reports it
    std::unique_ptr<semhost::ModuleLibrary> (*make)();
    int32_t press_pin;  // "Mouse Down": held, the module asks for idle calls
    // Sets the pins that keep the module busy on every idle call once it is
    // pressed (the press itself is the caller's), and moves the host's clock
    // past a start-up window in which the module ignores presses.
    void (*keep_busy)(semhost::Host& host, semhost::Instance& instance);
};

// Every linked module, in the order of the table.
std::span<const LinkedModuleRow> LinkedModules();
// The row of `name`; null for a module that is not linked in.
const LinkedModuleRow* FindLinkedModule(const std::string& name);
// The library of `name`; null for a module that is not linked in.
std::unique_ptr<semhost::ModuleLibrary> LinkedModule(const std::string& name);

}  // namespace setest
