// The cost of `semhost run --csv`: a scenario run of idle calls with its
// trace streamed as CSV against the same run without, and the CSV writer
// alone on rows like that run's.
//
//   se_bench_csv [--calls N] [Google Benchmark options]
//
// BM_RunIdleCalls: rv_Rotaflux (linked) held in click mode at an idle
// interval of 1 ms, moving on every call: four requests and one trace row
// per idle call (the script of se_bench_run). Each round runs N idle calls
// (default 50,000) through RunScenarioToFiles without a CSV and then with
// one (to a file in the temporary folder, or to /dev/null); "plain_ns" and
// "csv_ns" are the medians of the rounds' times per idle call, "row_ns" the
// median of their differences (what a CSV row costs), "row_per_call" the
// median of the rounds' row cost over the idle call's (goal: at most 1.2)
// and "run_ratio" the median of the rounds' csv/plain.
// BM_CsvRow: CsvTraceWriter::Row alone, per row, to a stream that drops
// what it is given, on rows of that run's shape (two float pins changing on
// every row); the benchmark's time is per row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "IdleScript.h"
#include "Median.h"
#include "semhost/core/Text.h"
#include "semhost/scenario/Scenario.h"
#include "semhost/scenario/Trace.h"
#include "setest/LinkedModules.h"

namespace {

long long g_calls = 50000;

// Seconds of one run to `csv` ("" for none); negative when it did not pass.
double TimedRun(const semhost::Scenario& scenario, const semhost::ModuleLibrary& library,
                const std::string& csv) {
    semhost::RunResult result;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const bool written = semhost::RunScenarioToFiles(scenario, library, csv, "", &result, &error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return written && result.Passed() ? seconds : -1.0;
}

void BM_RunIdleCalls(benchmark::State& state) {
    const bool to_file = state.range(0) == 0;
    const std::string csv =
        to_file ? (std::filesystem::temp_directory_path() / "se_bench_csv.csv").string()
                : "/dev/null";
    semhost::ParseResult parsed = semhost::ParseScenario(IdleScript(g_calls), "bench.scn");
    auto library = setest::LinkedModule(parsed.scenario.module);
    if (!parsed.errors.empty() || !library) {
        state.SkipWithError("the idle script does not parse or its module is not linked");
        return;
    }
    std::vector<double> plain, with_csv, rows, row_per_call, ratios;
    for (auto _ : state) {
        const double without = TimedRun(parsed.scenario, *library, "");
        const double with = TimedRun(parsed.scenario, *library, csv);
        if (without <= 0 || with <= 0) {
            state.SkipWithError("the idle run failed");
            break;
        }
        state.SetIterationTime(with);
        plain.push_back(without);
        with_csv.push_back(with);
        rows.push_back(with - without);
        row_per_call.push_back((with - without) / without);
        ratios.push_back(with / without);
    }
    if (to_file) std::filesystem::remove(csv);
    const double calls = static_cast<double>(g_calls);
    state.counters["calls"] = calls;
    state.counters["plain_ns"] = sebench::Median(plain) * 1e9 / calls;
    state.counters["csv_ns"] = sebench::Median(with_csv) * 1e9 / calls;
    state.counters["row_ns"] = sebench::Median(rows) * 1e9 / calls;
    state.counters["row_per_call"] = sebench::Median(row_per_call);
    state.counters["run_ratio"] = sebench::Median(ratios);
}
BENCHMARK(BM_RunIdleCalls)->ArgName("devnull")->Arg(0)->Arg(1)->UseManualTime();

// A stream buffer that takes everything and keeps nothing.
class NullBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

void BM_CsvRow(benchmark::State& state) {
    // rv_Rotaflux's pins as the run's trace has them.
    std::vector<semhost::PinInfo> pins(6);
    const int32_t types[] = {DT_BOOL, DT_FLOAT, DT_FLOAT, DT_FLOAT, DT_ENUM, DT_BOOL};
    for (size_t i = 0; i < pins.size(); ++i) {
        pins[i].index = static_cast<int32_t>(i);
        pins[i].datatype = types[i];
        pins[i].name = "pin " + std::to_string(i);
    }
    NullBuffer buffer;
    std::ostream out(&buffer);
    semhost::CsvTraceWriter writer(out);
    writer.Begin(pins);
    semhost::TraceRow row;
    row.instance = "a";
    row.bits = {1, 0, semhost::FloatBits(0.001f), 0, 1, 1};
    row.texts.assign(pins.size(), "");
    float position = 0;
    for (auto _ : state) {
        position += 0.001f;
        if (position > 1) position = 0;
        row.elapsed_ms += 1;
        row.time_ms += 1;
        row.bits[1] = row.bits[3] = semhost::FloatBits(position);
        writer.Row(row);
    }
    writer.Finish();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CsvRow);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
            g_calls = std::atoll(argv[++i]);
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (g_calls < 1 || benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
