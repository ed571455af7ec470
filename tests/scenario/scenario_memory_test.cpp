// Long runs in bounded memory: the request window an `expect` looks at gives
// the same answers whether the run keeps its whole log or not, host flags of
// one statement are counted beyond a few, and the trace streams to CSV and
// SVG files that equal what the kept trace gives.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "setest/ProbeModule.h"
#include "semhost/scenario/Scenario.h"
#include "semhost/scenario/Trace.h"

namespace {

enum : int32_t { kLevel, kButton };

// A probe that switches idle calls on when initialised and on every idle call
// reads pin 0 (GHR_GET_PIN_VALUE index 0); on idle call `spike_at` it writes
// `spike` to "Level" and on the next one 0 again. With `toggle` it also flips
// "Button" on every idle call; with `flag` it sends GHR_SET_IDLE 2, which the
// host flags, on every idle call.
struct Busy {
    int spike_at = -1;
    float spike = 0.75f;
    bool toggle = false;
    bool flag = false;
};

std::unique_ptr<semhost::ModuleLibrary> BusyProbe(Busy busy) {
    probe::Reset();
    probe::Probe().pins = {probe::Pin("Level", DR_OUT, DT_FLOAT),
                           probe::Pin("Button", DR_IN, DT_BOOL)};
    auto idles = std::make_shared<int>(0);
    probe::Probe().gui_hook = [busy, idles](probe::Object& gui, int32_t opcode, int32_t, int32_t,
                                            void*, float) {
        if (opcode == GOP_INITIALISE) {
            *idles = 0;
            probe::Send(gui, GHR_SET_IDLE, 1);
        }
        if (opcode != GOP_IDLE) return 0;
        int32_t value = 0;
        probe::Send(gui, GHR_GET_PIN_VALUE, kLevel, 0, &value);
        int n = (*idles)++;
        if (busy.spike_at >= 0 && n == busy.spike_at)
            probe::Send(gui, GHR_SET_PIN_VALUE, kLevel, 0, nullptr, busy.spike);
        if (busy.spike_at >= 0 && n == busy.spike_at + 1)
            probe::Send(gui, GHR_SET_PIN_VALUE, kLevel, 0, nullptr, 0.0f);
        if (busy.toggle) probe::Send(gui, GHR_SET_PIN_VALUE, kButton, n % 2);
        if (busy.flag) probe::Send(gui, GHR_SET_IDLE, 2);
        return 0;
    };
    return semhost::ModuleLibrary::FromEntryPoints("probe", &probe::GetModuleProperties,
                                                   &probe::MakeModule);
}

semhost::Scenario Parse(const std::string& text) {
    semhost::ParseResult parsed = semhost::ParseScenario(text, "t.scn");
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
    return parsed.scenario;
}

semhost::RunOptions Bounded() {
    semhost::RunOptions options;
    options.keep_log = false;
    options.keep_trace = false;
    return options;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ScenarioMemory, TheWindowAnswersAlikeWithAndWithoutTheWholeLog) {
    // A message lists the first 64 requests of a window, then counts them all.
    std::string reads;
    for (int i = 0; i < 64; ++i) reads += "GHR_GET_PIN_VALUE(index=0 value=0 opt=0), ";
    const std::string listed = reads + "... (100000 requests)";
    const struct {
        const char* script;
        std::vector<std::string> failures;
    } cases[] = {
        // 100000 idle calls in one statement: its window has 100000 requests.
        {"module probe\nidle-interval 1\nstart a\nadvance 100000\n"
         "expect sent GHR_GET_PIN_VALUE index=0\n"
         "expect not-sent GHR_GET_PIN_VALUE\n"
         "expect sent GHR_SET_IDLE\n"
         "expect requests GHR_GET_PIN_VALUE\n",
         {"t.scn:6: expect not-sent GHR_GET_PIN_VALUE: sent; the requests were " + listed,
          "t.scn:7: expect sent GHR_SET_IDLE: not sent; the requests were " + listed,
          "t.scn:8: expect requests GHR_GET_PIN_VALUE: the requests were " + listed}},
        // Statements that call nothing leave the window where it is.
        {"module probe\nidle-interval 5\nstart a\nadvance 7\nctrl down\npoke 1 1\nadvance 2\n"
         "expect requests GHR_GET_PIN_VALUE\nexpect sent GHR_GET_PIN_VALUE index=0\n",
         {}},
        // Before any call there is no request; `start` itself sends GHR_SET_IDLE.
        {"module probe\nexpect requests none\nexpect not-sent GHR_SET_IDLE\nstart a\n"
         "expect requests GHR_SET_IDLE\nexpect sent GHR_SET_IDLE index=1 value=0 opt=0\n"
         "expect not-sent GHR_SET_IDLE index=0\n",
         {}},
    };
    auto library = BusyProbe({});
    for (const auto& c : cases) {
        semhost::Scenario scenario = Parse(c.script);
        semhost::RunResult kept = semhost::RunScenario(scenario, *library);
        semhost::RunResult bounded = semhost::RunScenario(scenario, *library, Bounded());
        EXPECT_EQ(kept.error, "") << c.script;
        EXPECT_EQ(bounded.error, "") << c.script;
        EXPECT_EQ(kept.failures, c.failures) << c.script;
        EXPECT_EQ(bounded.failures, c.failures) << c.script;
        EXPECT_TRUE(bounded.log.empty());
        EXPECT_TRUE(bounded.trace.rows.empty());
    }
}

TEST(ScenarioMemory, FlagsOfOneStatementAreCountedBeyondAFew) {
    auto library = BusyProbe({.flag = true});
    semhost::RunResult r = semhost::RunScenario(
        Parse("module probe\nidle-interval 1\nstart a\nadvance 1000\nadvance 2\n"), *library,
        Bounded());
    const std::string flag =
        "host: instance a (GUI): GHR_SET_IDLE with index 2 (only 0 and 1 are defined; ignored)";
    std::vector<std::string> expected(64, "t.scn:4: " + flag);
    expected.push_back("t.scn:4: host: 936 more flags in this statement (not shown)");
    expected.push_back("t.scn:5: " + flag);
    expected.push_back("t.scn:5: " + flag);
    EXPECT_EQ(r.failures, expected);
}

TEST(ScenarioMemory, StreamedFilesEqualTheKeptTrace) {
    auto library = BusyProbe({.spike_at = 3, .toggle = true});
    semhost::Scenario scenario = Parse(
        "module probe\nstart a\nctrl down\nadvance 100\nset \"Button\" 1\nctrl up\n"
        "advance 30\nclose\n");
    semhost::RunResult kept = semhost::RunScenario(scenario, *library);
    ASSERT_TRUE(kept.Passed()) << kept.error;
    const std::string dir = ::testing::TempDir();
    const std::string csv = dir + "/stream.csv", svg = dir + "/stream.svg";
    semhost::RunResult streamed;
    std::string error;
    ASSERT_TRUE(semhost::RunScenarioToFiles(scenario, *library, csv, svg, &streamed, &error))
        << error;
    EXPECT_TRUE(streamed.Passed());
    EXPECT_TRUE(streamed.trace.rows.empty());
    EXPECT_EQ(ReadFile(csv), semhost::TraceCsv(kept.trace));
    EXPECT_EQ(ReadFile(svg), semhost::TraceSvg(kept.trace, "t.scn"));
    EXPECT_NE(ReadFile(csv).find("\n40,40,a,0.75,"), std::string::npos) << ReadFile(csv);

    EXPECT_FALSE(semhost::RunScenarioToFiles(scenario, *library, dir + "/no/such/dir/x.csv", "",
                                             &streamed, &error));
    EXPECT_EQ(error.rfind(dir + "/no/such/dir/x.csv: cannot write: ", 0), 0u) << error;
    std::remove(csv.c_str());
    std::remove(svg.c_str());
}

TEST(ScenarioMemory, TheSvgOfALongRunIsBoundedAndKeepsEveryStepChange) {
    // One idle call of 200000 raises "Level" for a single virtual millisecond;
    // "Button" flips on every call.
    const struct { int64_t ms; } runs[] = {{20000}, {200000}};
    std::vector<size_t> sizes;
    for (const auto& run : runs) {
        auto library = BusyProbe({.spike_at = 12345, .toggle = true});
        semhost::RunResult r =
            semhost::RunScenario(Parse("module probe\nidle-interval 1\nstart a\nadvance " +
                                       std::to_string(run.ms) + "\n"),
                                 *library);
        ASSERT_TRUE(r.Passed());
        ASSERT_GT(r.trace.rows.size(), static_cast<size_t>(run.ms));
        const std::string svg = semhost::TraceSvg(r.trace, "long");
        sizes.push_back(svg.size());
        // The panel's scale reaches the spike, and the path climbs to the
        // panel's top (y of the spike) once.
        EXPECT_NE(svg.find("text-anchor=\"end\" font-size=\"10\">0.75</text>"), std::string::npos);
        EXPECT_NE(svg.find("Button pressed at 2 ms (and "), std::string::npos);
        EXPECT_NE(svg.find("Button released at "), std::string::npos);
    }
    // Ten times the run, not ten times the plot.
    EXPECT_LT(sizes[1], sizes[0] * 3 / 2) << sizes[0] << " " << sizes[1];
}

}  // namespace
