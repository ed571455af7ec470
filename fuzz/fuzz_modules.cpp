// libFuzzer target: bytes become host events for rv_Rotaflux or rv_Holdmeter
// (byte 0 picks), linked into this program; see EventDriver.h. A broken
// invariant is printed and aborts, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "EventDriver.h"
#include "setest/LinkedModules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::map<sefuzz::ModuleKind, std::unique_ptr<semhost::ModuleLibrary>> libraries;
    static bool installed = (sefuzz::InstallCheckReporter(), true);
    (void)installed;
    const sefuzz::ModuleKind kind = sefuzz::PickedModule(data, size);
    auto& library = libraries[kind];
    if (!library) library = setest::LinkedModule(sefuzz::ModuleName(kind));
    const sefuzz::DriveResult result = sefuzz::Drive(*library, kind, data, size, false);
    if (!result.violations.empty()) {
        for (const auto& line : result.violations)
            std::fprintf(stderr, "%s: %s\n", sefuzz::ModuleName(kind), line.c_str());
        std::abort();
    }
    return 0;
}
