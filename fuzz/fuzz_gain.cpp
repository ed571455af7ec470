// libFuzzer target: bytes become host events, the audio side's included
// (process calls on filled buffers, events, pin changes carried to the audio
// object, block sizes), for the framework's gain example rv_Gain linked into
// this program; see EventDriver.h. A broken invariant, a host flag or a
// sanitizer report aborts, so libFuzzer keeps the input.
#include "EventDriver.h"
#include "Gain.h"
#include "setest/Linked.h"

namespace {
constexpr char kName[] = "rv_Gain";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto library = setest::Linked<kName, gain::Module, gain::GuiModule>();
    static const bool installed = (sefuzz::InstallCheckReporter(), true);
    (void)installed;
    sefuzz::AbortOnViolations(
        kName, sefuzz::Drive(*library, sefuzz::ModuleKind::Other, data, size, false, true));
    return 0;
}
