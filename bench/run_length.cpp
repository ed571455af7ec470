// Peak memory and time of scenario runs against their length: a run of N
// idle calls at interval 1 ms, and a script of N `start` statements. Each size
// runs in a child process of its own, so its peak resident size (the child's
// maxrss) is its own and not the largest of the sizes before it.
//
//   se_bench_run [--calls-max N] [--instances-max N] [--csv FILE]
//
// --calls-max: the idle runs go 10^4, 10^5, ... up to N (default 10^8);
// --instances-max: the start scripts 10^3, 10^4, ... up to N (default 10^5);
// --csv: the idle runs also stream their trace to FILE (e.g. /dev/null).
// Goal: memory flat in N, time linear in N.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "IdleScript.h"
#include "semhost/scenario/Scenario.h"
#include "semhost/scenario/Trace.h"
#include "setest/LinkedModules.h"

namespace {

struct Sample {
    double seconds = 0;
    long peak_kb = 0;
    bool ok = false;
};

// Runs `script` against the linked rv_Rotaflux in a child; the child writes
// its run time (parse excluded) through a pipe, the parent reads the peak.
Sample RunInChild(const std::string& script, const std::string& csv) {
    Sample sample;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return sample;
    pid_t child = fork();
    if (child < 0) return sample;
    if (child == 0) {
        close(pipe_fds[0]);
        semhost::ParseResult parsed = semhost::ParseScenario(script, "bench.scn");
        if (!parsed.errors.empty()) _exit(3);
        auto library = setest::LinkedModule(parsed.scenario.module);
        if (!library) _exit(3);
        const auto start = std::chrono::steady_clock::now();
        semhost::RunResult result;
        std::string error;
        if (!semhost::RunScenarioToFiles(parsed.scenario, *library, csv, "", &result, &error))
            _exit(4);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.Passed()) {
            for (const auto& f : result.failures) std::fprintf(stderr, "%s\n", f.c_str());
            std::fprintf(stderr, "%s\n", result.error.c_str());
            _exit(5);
        }
        if (write(pipe_fds[1], &seconds, sizeof seconds) != sizeof seconds) _exit(6);
        _exit(0);
    }
    close(pipe_fds[1]);
    double seconds = 0;
    const bool got = read(pipe_fds[0], &seconds, sizeof seconds) == sizeof seconds;
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return sample;
    sample.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    sample.seconds = seconds;
    sample.peak_kb = usage.ru_maxrss;
    return sample;
}

std::string StartScript(long long instances) {
    std::string script = "module rv_Rotaflux\n";
    for (long long i = 0; i < instances; ++i) script += "start i" + std::to_string(i) + "\n";
    return script + "expect idle off\n";
}

long long Option(int argc, char** argv, const char* name, long long fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::atoll(argv[i + 1]);
    }
    return fallback;
}

bool Report(const char* what, long long n, const Sample& s) {
    if (!s.ok) {
        std::printf("| %s | %lld | failed | | |\n", what, n);
        return false;
    }
    std::printf("| %s | %lld | %.3f s | %.1f ns | %.1f MB |\n", what, n, s.seconds,
                s.seconds * 1e9 / static_cast<double>(n), static_cast<double>(s.peak_kb) / 1024.0);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long long calls_max = Option(argc, argv, "--calls-max", 100000000LL);
    const long long instances_max = Option(argc, argv, "--instances-max", 100000LL);
    std::string csv;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--csv") == 0) csv = argv[i + 1];
    }
    bool ok = true;
    std::printf(
        "| run | N | time | per call or instance | peak resident |\n|---|---|---|---|---|\n");
    for (long long n = 10000; n <= calls_max; n *= 10)
        ok = Report("idle calls", n, RunInChild(IdleScript(n), csv)) && ok;
    for (long long n = 1000; n <= instances_max; n *= 10)
        ok = Report("start statements", n, RunInChild(StartScript(n), "")) && ok;
    return ok ? 0 : 1;
}
