// libFuzzer target: bytes become host events for rv_Rotaflux or rv_Holdmeter
// (byte 0 picks), linked into this program; see EventDriver.h. A broken
// invariant is printed and aborts, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "EventDriver.h"
#include "setest/LinkedModules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto rotaflux = setest::LinkedRotaflux();
    static auto holdmeter = setest::LinkedHoldmeter();
    static bool installed = (sefuzz::InstallCheckReporter(), true);
    (void)installed;
    const sefuzz::ModuleKind kind = sefuzz::PickedModule(data, size);
    const auto& library = kind == sefuzz::ModuleKind::Rotaflux ? *rotaflux : *holdmeter;
    const sefuzz::DriveResult result = sefuzz::Drive(library, kind, data, size, false);
    if (!result.violations.empty()) {
        for (const auto& line : result.violations)
            std::fprintf(stderr, "%s: %s\n", sefuzz::ModuleName(kind), line.c_str());
        std::abort();
    }
    return 0;
}
