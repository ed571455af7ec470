// libFuzzer target: bytes become host events, the audio side's included
// (process calls on filled buffers, events, pin changes carried to the audio
// object, block sizes), for se_probe through its own entry points
// (modules/probe/entry.cpp, linked into this program); see EventDriver.h. A
// broken invariant, a host flag or a sanitizer report aborts, so libFuzzer
// keeps the input.
//
// The probe writes its report when its last object closes, so every input
// writes one: into a folder of this process's own (SE_PROBE_DIR), removed
// at exit. With SE_PROBE_DIR set, the reports go there and stay (the seeds
// of fuzz_probe_report were written so).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "EventDriver.h"
#include "se_sdk2/se_abi.h"
#include "se_sdk2/se_records.h"

extern "C" int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info);
extern "C" void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                     void* host_handle);

namespace {

std::string g_report_dir;

void RemoveReportDir() {
    std::error_code ec;
    std::filesystem::remove_all(g_report_dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* given = std::getenv("SE_PROBE_DIR");
    if (given && *given) return 0;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_probe.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("fuzz_probe: mkdtemp");
        std::exit(1);
    }
    g_report_dir = pattern;
    setenv("SE_PROBE_DIR", g_report_dir.c_str(), 1);
    std::atexit(&RemoveReportDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto library = semhost::ModuleLibrary::FromEntryPoints(
        "se_probe (linked)", &getModuleProperties, &makeModule);
    static const bool installed = (sefuzz::InstallCheckReporter(), true);
    (void)installed;
    sefuzz::AbortOnViolations(
        "se_probe", sefuzz::Drive(*library, sefuzz::ModuleKind::Other, data, size, false, true));
    return 0;
}
