// Replays fuzz inputs against one module library and prints the normalised
// request log of each, so that two builds can be diffed:
//
//   se_fuzz_replay LIB FILE|DIR...
//
// LIB is "linked:<module>", a module linked into the program
// (setest/LinkedModules.h, or "linked:rv_Gain", the framework's gain example,
// whose audio output the log hashes), or a library file (.so natively, .sem on Windows). Inputs
// whose byte 0 picks the other module are listed as skipped. Exit status: 0 all inputs kept every
// invariant, 1 one did not (its violations are printed), 2 bad usage or no library.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EventDriver.h"
#include "Gain.h"
#include "setest/Linked.h"
#include "setest/LinkedModules.h"

namespace {

// The gain example linked in: the corpus's audio case. Not one of the linked
// modules of the soak and the benchmarks, which have GUI pins to keep busy.
constexpr char kGain[] = "rv_Gain";

std::unique_ptr<semhost::ModuleLibrary> LinkedLibrary(const std::string& name) {
    if (name == kGain) return setest::Linked<kGain, gain::Module, gain::GuiModule>();
    return setest::LinkedModule(name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: se_fuzz_replay LIB FILE|DIR...\n");
        return 2;
    }
    const std::string lib = argv[1];
    std::unique_ptr<semhost::ModuleLibrary> library;
    std::string error;
    if (lib.rfind("linked:", 0) == 0) {
        library = LinkedLibrary(lib.substr(7));
        error = lib + ": no such linked module";
    } else {
        library = semhost::ModuleLibrary::Load(lib, &error);
    }
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const sefuzz::ModuleKind kind = sefuzz::KindOf(library->Name());
    sefuzz::InstallCheckReporter();

    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else {
            inputs.push_back(path);
        }
    }
    // By file name, so that both builds print in one order.
    std::sort(inputs.begin(), inputs.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });

    int status = 0;
    for (const auto& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "%s: cannot read\n", path.string().c_str());
            return 2;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
        const std::string label = path.filename().string();
        if (kind != sefuzz::ModuleKind::Other &&
            sefuzz::PickedModule(bytes.data(), bytes.size()) != kind) {
            std::printf("== %s: skipped (for the other module)\n", label.c_str());
            continue;
        }
        const auto result = sefuzz::Drive(*library, kind, bytes.data(), bytes.size(), true);
        std::printf("== %s\n%s", label.c_str(), result.log.c_str());
        for (const auto& line : result.violations) {
            std::printf("!! %s\n", line.c_str());
            std::fprintf(stderr, "%s: %s\n", label.c_str(), line.c_str());
            status = 1;
        }
    }
    return status;
}
