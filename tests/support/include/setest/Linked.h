// A module whose classes are linked into the program, as a module library
// for the host: the two entry points the shipped library exports, made from
// the module's name and its two classes.
//
//     constexpr char kName[] = "rv_Example";
//     auto library = setest::Linked<kName, example::Module, example::GuiModule>();
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "se_sdk2/se_entry.h"
#include "semhost/core/ModuleLibrary.h"

namespace setest {

// Name is the module's name and id, as getModuleProperties reports it; the
// maker's address is that of the modules in this tree.
inline constexpr char kLinkedAbout[] = "https://rv-modules.example/";

template <const char* Name, typename Audio, typename Gui>
struct EntryPoints {
    static int32_t SE_CDECL Properties(int32_t index, SEModuleInfo* info) {
        return se::GetModuleProperties(index, info, Name, kLinkedAbout);
    }
    static void* SE_CDECL Make(int32_t index, int32_t type, SEHostCallback callback,
                               void* host_handle) {
        return se::MakeModule<Audio, Gui>(index, type, callback, host_handle);
    }
};

// The library is labelled "<Name> (linked)" unless a label is given; the host
// names it so in its errors.
template <const char* Name, typename Audio, typename Gui>
std::unique_ptr<semhost::ModuleLibrary> Linked(std::string label = {}) {
    using Entry = EntryPoints<Name, Audio, Gui>;
    if (label.empty()) label = std::string(Name) + " (linked)";
    return semhost::ModuleLibrary::FromEntryPoints(std::move(label), &Entry::Properties,
                                                   &Entry::Make);
}

}  // namespace setest
