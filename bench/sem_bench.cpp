// se_bench_sem [--rounds N] [--calls K] LIB.sem...
//
// The idle-step benchmark of bench/IdleStep.h on the shipped .sem files, run
// under wine: each module loaded as the stand-in host loads it (its clock and
// Ctrl-key imports rebound to the virtual platform), each set-up (on the
// library of its module, by the name the library reports) timed in N
// interleaved rounds of K steps and K floor calls. Prints one line per set-up
// with the medians; exits 1 when a set-up cannot be measured honestly (the
// floor no longer makes the module's requests, or a host flagged a rule), 2
// on a usage or loading error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "IdleStep.h"

int main(int argc, char** argv) {
    int rounds = 201;
    int calls = 1024;  // the Windows clock under wine counts in microseconds
    std::vector<std::unique_ptr<semhost::ModuleLibrary>> libraries;
    for (int i = 1; i < argc; ++i) {
        if ((std::strcmp(argv[i], "--rounds") == 0 || std::strcmp(argv[i], "--calls") == 0) &&
            i + 1 < argc) {
            const int value = std::atoi(argv[i + 1]);
            if (value < 1) {
                std::fprintf(stderr, "se_bench_sem: %s needs a positive number\n", argv[i]);
                return 2;
            }
            (argv[i][2] == 'r' ? rounds : calls) = value;
            ++i;
            continue;
        }
        std::string error;
        libraries.push_back(semhost::ModuleLibrary::Load(argv[i], &error));
        if (!libraries.back()) {
            std::fprintf(stderr, "se_bench_sem: %s: %s\n", argv[i], error.c_str());
            return 2;
        }
    }
    if (libraries.empty()) {
        std::fprintf(stderr, "usage: se_bench_sem [--rounds N] [--calls K] LIB.sem...\n");
        return 2;
    }
    auto library_of = [&](const char* module) -> semhost::ModuleLibrary* {
        for (const auto& library : libraries) {
            if (library->Name() == module) return library.get();
        }
        return nullptr;
    };
    std::printf("%-22s %8s %10s %10s %7s %7s\n", "set-up", "requests", "step ns", "floor ns",
                "ratio", "rounds");
    int status = 0;
    for (const sebench::Setup setup : sebench::kSetups) {
        semhost::ModuleLibrary* library = library_of(sebench::SetupModule(setup));
        if (!library) {
            std::fprintf(stderr, "se_bench_sem: no library given for %s\n",
                         sebench::SetupModule(setup));
            return 2;
        }
        sebench::IdleStep step(*library, setup);
        std::string error = step.Error();
        if (error.empty()) {
            for (int r = 0; r < rounds; ++r) step.Round(calls);
            error = step.Error();
        }
        if (!error.empty()) {
            std::fprintf(stderr, "se_bench_sem: %s\n", error.c_str());
            status = 1;
            continue;
        }
        const sebench::IdleSummary s = step.Summary();
        std::printf("%-22s %8zu %10.1f %10.1f %7.3f %7zu\n", sebench::SetupName(setup), s.requests,
                    s.step_ns, s.floor_ns, s.ratio, s.rounds);
    }
    return status;
}
