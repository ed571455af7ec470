// The scenario language: parse errors carry their line, expectations that
// must fail do fail, run-time errors stop the run, and the same script gives
// the same requests on the linked and on the loaded test module.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "TestModule.h"
#include "semhost/core/Text.h"
#include "semhost/scenario/Scenario.h"
#include "semhost/scenario/Trace.h"
#include "setest/Linked.h"
#include "setest/ScriptedModule.h"

namespace {

using semhost::ParseScenario;
using semhost::RunScenario;

// A named array is needed because a string literal can't be a template argument.
constexpr char kTestModule[] = "se_testmodule";

// Builds the library from the module classes compiled into this test program, so the tests using
// it need no shared object on disk.
std::unique_ptr<semhost::ModuleLibrary> Linked() {
    return setest::Linked<kTestModule, testmodule::Module, testmodule::GuiModule>();
}

// Parses and runs in one step, for scripts whose errors are expected at run time. A parse error
// fails the test but doesn't return, so the statements that did parse are still run.
semhost::RunResult RunText(const std::string& text, const semhost::ModuleLibrary& library) {
    semhost::ParseResult parsed = ParseScenario(text, "t.scn");
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
    return RunScenario(parsed.scenario, library);
}

TEST(ScenarioParse, ErrorsCarryFileAndLine) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"", "t.scn:1: empty scenario"},
        {"# only a comment\n", "t.scn:1: empty scenario"},
        {"start a\n", "t.scn:1: the first statement must be `module NAME`"},
        {"module m\nmodule m\n", "t.scn:2: `module` must be the first statement"},
        {"module m\n\nfrobnicate\n", "t.scn:3: unknown statement `frobnicate`"},
        {"module m\nset \"Run 1\n", "t.scn:2: unterminated quote"},
        {"module m\nset Run 1\n", "t.scn:2: a pin is an index or a quoted name, not `Run`"},
        {"module m\nset 0 one\n", "t.scn:2: `one` is not a number"},
        {"module m\nexpect 0 =~ 1\n", "t.scn:2: `=~` is not one of"},
        {"module m\nexpect 0 < 1 +- 0.1\n", "t.scn:2: a tolerance goes only with =="},
        {"module m\nexpect 0 == 1 +- -1\n", "t.scn:2: the tolerance must be zero or more"},
        {"module m\nidle-interval 0\n", "t.scn:2: idle-interval must be an integer from 1"},
        {"module m\nadvance -5\n", "t.scn:2: the time must be an integer from 0"},
        {"module m\nctrl sideways\n", "t.scn:2: usage: ctrl down|up|pressed"},
        {"module m\nexpect sent GHR_NOPE\n", "t.scn:2: unknown request `GHR_NOPE`"},
        {"module m\nexpect sent GHR_SET_IDLE colour=1\n", "t.scn:2: `colour=1`: expected index=I"},
        {"module m\nexpect idle maybe\n", "t.scn:2: usage: expect idle on|off"},
        {"module m\nclock 2147483648\n", "t.scn:2: the clock must be an integer"},
        {"module m\nblock-size 8193\n",
         "t.scn:2: block-size must be an integer from 1 to 8192, not `8193`"},
        {"module m\nsample-rate 0\n",
         "t.scn:2: sample-rate must be an integer from 1 to 1000000, not `0`"},
        {"module m\nset 0 1 at\n", "t.scn:2: usage: set PIN VALUE [at SAMPLE]"},
        {"module m\nset 0 1 on 5\n", "t.scn:2: usage: set PIN VALUE [at SAMPLE]"},
        {"module m\nset 0 1 at -1\n", "t.scn:2: the sample must be an integer from 0"},
        {"module m\nexpect text 0 < \"a\"\n", "t.scn:2: usage: expect text PIN ==|!= \"TEXT\""},
        {"module m\nexpect text 0 == a\n", "t.scn:2: usage: expect text PIN ==|!= \"TEXT\""},
        // A byte-order mark is no part of the first word.
        {"\xEF\xBB\xBFmodule m\nfrobnicate\n", "t.scn:2: unknown statement `frobnicate`"},
        {"module m\n\x01\x1b[2J\x7f\xff 1\n",
         "t.scn:2: unknown statement `\\x01\\x1b[2J\\x7f\\xff`"},
        {"module m\nset 0 1e400\n",
         "t.scn:2: `1e400` is beyond the float range (at most 3.40282347e+38); write inf or -inf "
         "for infinity"},
        {"module m\nexpect 0 > -3.5e38\n", "t.scn:2: `-3.5e38` is beyond the float range"},
        {"module m\nset 0 0x1p200\n", "t.scn:2: `0x1p200` is beyond the float range"},
    };
    for (const auto& c : cases) {
        semhost::ParseResult parsed = ParseScenario(c.script, "t.scn");
        // Stops the test before `errors[0]` is read from an empty list.
        ASSERT_FALSE(parsed.errors.empty()) << c.script;
        // `rfind` with position 0 can match at the very start alone, so this is a "begins with"
        // test: 0 means the message starts with the expected text, anything else that it doesn't.
        EXPECT_EQ(parsed.errors[0].rfind(c.error, 0), 0u)
            << c.script << " gave " << parsed.errors[0];
    }
}

TEST(ScenarioParse, EveryLineEndingEndsALine) {
    using namespace std::string_literals;
    // LF, CRLF and CR, as editors on each system write them, mixed: a comment
    // ends at its line and each statement keeps its own line number.
    semhost::ParseResult parsed = ParseScenario(
        "module m\r# a comment\rset 0 1\r\nexpect 0 == 1\n\r\rexpect 0 == 2", "t.scn");
    // An ASSERT, since a script that failed to parse would make the list of lines below
    // meaningless.
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
    std::vector<std::pair<int, std::string>> lines;
    for (const auto& s : parsed.scenario.statements) lines.emplace_back(s.line, s.text);
    const std::vector<std::pair<int, std::string>> want = {
        {1, "module m"}, {3, "set 0 1"}, {4, "expect 0 == 1"}, {7, "expect 0 == 2"}};
    EXPECT_EQ(lines, want);

    // UTF-16 (either order, with or without its mark) is named as such; a NUL
    // byte elsewhere is refused on its line, the other lines still read.
    const struct {
        // A `std::string` built from an `s` literal keeps its embedded NUL bytes; a `const char*`
        // would end at the first one.
        std::string script;
        // Whole lists are compared, so UTF-16 text must give its single error and not a further
        // one per garbled line. In the last case `set 0` fills columns 1 to 5, which puts the NUL
        // in column 6, and `frob` on the next line is still reported.
        std::vector<std::string> errors;
    } cases[] = {
        {"\xFF\xFEm\0o\0"s, {"t.scn:1: UTF-16 text; save the script as UTF-8"}},
        {"\xFE\xFF\0m\0o"s, {"t.scn:1: UTF-16 text; save the script as UTF-8"}},
        {"m\0o\0d\0"s, {"t.scn:1: UTF-16 text; save the script as UTF-8"}},
        {"\0m\0o\0d"s, {"t.scn:1: UTF-16 text; save the script as UTF-8"}},
        {"module m\rset 0\0 1\rfrob\n"s,
         {"t.scn:2: a NUL byte (column 6); a scenario script is UTF-8 text",
          "t.scn:3: unknown statement `frob`"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseScenario(c.script, "t.scn").errors, c.errors)
            << semhost::ShownText(c.script, 40);
}

// Error messages must stay short whatever the script holds: a word is cut after 80 bytes and
// followed by its full length. The second word is 300 sevens and an `x`, hence 301 bytes.
TEST(ScenarioParse, LongWordsAreCutAndInfinityIsWrittenAsSuch) {
    semhost::ParseResult parsed = ParseScenario(
        "module m\n" + std::string(5000, 'w') + "\nset 0 " + std::string(300, '7') + "x\n",
        "t.scn");
    ASSERT_EQ(parsed.errors.size(), 2u);
    EXPECT_EQ(parsed.errors[0],
              "t.scn:2: unknown statement `" + std::string(80, 'w') + "... (5000 bytes)`");
    EXPECT_EQ(parsed.errors[1],
              "t.scn:3: `" + std::string(80, '7') + "... (301 bytes)` is not a number");
    // inf, -inf, the largest float and what underflows stay allowed.
    semhost::ParseResult fine = ParseScenario(
        "module m\nset 0 inf\nset 0 -INFINITY\nset 0 3.40282347e38\nset 0 1e-50\nset 0 nan\n",
        "t.scn");
    // 1e-50 is too small for a float and becomes zero, which is accepted, unlike a value that is
    // too large.
    EXPECT_TRUE(fine.errors.empty()) << fine.errors[0];

    const std::string dir = ::testing::TempDir();
    // The temporary directory serves as a path that exists but can't be a script. The message has
    // no line number, as no line was read.
    semhost::ParseResult directory = semhost::LoadScenarioFile(dir);
    ASSERT_EQ(directory.errors.size(), 1u);
    EXPECT_EQ(directory.errors[0], dir + ": a directory, not a scenario script");
}

// Reading a script takes bounded memory: past the statements' limit the
// parse stops (status 5, the tool's limit, not the script's fault), past the
// errors' limit the rest are counted on one line that names the last.
TEST(ScenarioParse, LimitsStopTheParseAndCountTheRestOfTheErrors) {
    semhost::ParseResult full =
        ParseScenario("module m\nstart a\nidle 1\nidle 1\nfrob\n", "t.scn", {.statements = 3});
    EXPECT_TRUE(full.over_limit);
    EXPECT_EQ(full.scenario.statements.size(), 3u);
    EXPECT_EQ(full.errors,
              std::vector<std::string>{"t.scn:4: more than 3 statements, the most a "
                                       "script may have (a limit of this tool); not run"});

    semhost::ParseResult noisy = ParseScenario(
        "module m\nfrob\n\nfrob\nfrob\nidle 1\nset\nidle 1\n", "t.scn", {.errors = 2});
    // Too many errors is the script's own fault, so unlike too many statements it doesn't set
    // `over_limit`.
    EXPECT_FALSE(noisy.over_limit);
    EXPECT_EQ(noisy.errors,
              (std::vector<std::string>{"t.scn:2: unknown statement `frob`",
                                        "t.scn:4: unknown statement `frob`",
                                        "t.scn:7: and 2 more errors up to this line (not shown)"}));
    // Parsing went on past the error limit: `module` and both `idle` statements are kept.
    EXPECT_EQ(noisy.scenario.statements.size(), 3u);
}

// A space that is none, between words, is named with its code point and
// column; inside quotes (a pin name, a text) it is the text's own.
TEST(ScenarioParse, LookAlikeSpacesBetweenWordsAreNamed) {
    // The literals are split after the escapes because a hex escape takes in as many hex digits as
    // follow: `\xA0a` would be read as one escape, not as a space and the letter `a`.
    const struct {
        const char* script;
        const char* error;  // "" none
    } cases[] = {
        {"module m\nstart\xC2\xA0"
         "a\n",
         "t.scn:2: a no-break space (U+00A0) at column 6; words are separated by plain spaces or "
         "tabs"},
        {"module m\nset 0\xE2\x80\xAF"
         "1\n",
         "t.scn:2: a narrow no-break space (U+202F) at column 6; words are separated by plain "
         "spaces or tabs"},
        {"module m\nidle\xE3\x80\x80"
         "1\n",
         "t.scn:2: an ideographic space (U+3000) at column 5; words are separated by plain spaces "
         "or tabs"},
        {"module m\nset \"Mo\xC2\xA0"
         "de\" 1 # a\xC2\xA0"
         "comment\n",
         ""},
    };
    for (const auto& c : cases) {
        semhost::ParseResult parsed = ParseScenario(c.script, "t.scn");
        // The whole message is compared here, not its beginning, and an empty expected text means
        // that the script must parse without errors.
        EXPECT_EQ(parsed.errors.empty() ? "" : parsed.errors[0], c.error) << c.script;
    }
}

// What is no regular file is refused before it is opened (a FIFO would wait
// for a writer for ever, a device may never end); a file past the size
// limit is refused from its size, unread.
TEST(ScenarioParse, ScriptsThatAreNoFileOrTooLargeAreNotRead) {
    const std::string fifo = ::testing::TempDir() + "script.fifo";
    // `mkfifo` fails if the path exists already, so a leftover from an interrupted run has to go
    // first.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = ::testing::TempDir() + "large.scn";
    {
        // The inner block closes the stream before the file is loaded, so that its buffered bytes
        // are written and the size on disk is final.
        std::ofstream file(large, std::ios::binary);
        file << "module m\n";
        // Seeking to the limit and writing one byte there makes the file one byte too large
        // (8388608 + 1 = 8388609) without writing the bytes in between.
        file.seekp(semhost::SE_SCENARIO_MAX_SCRIPT_BYTES);
        file << "\n";
    }
    const struct {
        std::string path, error;
        // True for the oversized file alone: that is a limit of the tool, while a FIFO or a device
        // is a wrong argument.
        bool over_limit;
    } cases[] = {
        {fifo, fifo + ": a FIFO (named pipe), not a scenario script; not read", false},
        {"/dev/zero", "/dev/zero: a device, not a scenario script; not read", false},
        {large,
         large + ": 8388609 bytes, larger than the 8 MB a scenario script may have (a limit of "
                 "this tool); not read",
         true},
    };
    for (const auto& c : cases) {
        semhost::ParseResult parsed = semhost::LoadScenarioFile(c.path);
        EXPECT_EQ(parsed.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(parsed.over_limit, c.over_limit) << c.path;
    }
    std::remove(fifo.c_str());
    std::remove(large.c_str());
}

// The parser accepts these names, since pins are looked up when the statement runs, so the
// messages arrive in the run's `error` and not among the parse errors.
TEST(ScenarioRun, PinNamesInMessagesAreShownEscaped) {
    using namespace std::string_literals;
    auto library = Linked();
    // A control byte inside the name is shown escaped, not raw.
    semhost::RunResult r =
        RunText("module se_testmodule\nstart a\nset \"Input\x01x\" 1\n"s, *library);
    EXPECT_EQ(r.error.rfind("t.scn:3: no pin named \"Input\\x01x\" (pins: \"Run\", \"Input\"", 0),
              0u)
        << r.error;
    // The cut after 80 bytes applies to pin names too, so a name of 100000 bytes can't flood the
    // message. The test's own failure output is kept to 300 characters for the same reason.
    semhost::RunResult long_name = RunText(
        "module se_testmodule\nstart a\nset \"" + std::string(100000, 'n') + "\" 1\n", *library);
    EXPECT_EQ(
        long_name.error.rfind(
            "t.scn:3: no pin named \"" + std::string(80, 'n') + "... (100000 bytes)\" (pins: ", 0),
        0u)
        << long_name.error.substr(0, 300);
}

// A `#` starts a comment outside quotes and is an ordinary character inside them, so `"a # b"` is
// one pin name.
TEST(ScenarioParse, WordsQuotesCommentsAndValues) {
    semhost::ParseResult parsed = ParseScenario(
        "module m   # the name\n"
        "set \"Animation Position\" in -0   # a # in a comment\n"
        "expect \"a # b\" out == nan\n"
        "expect 3 == 0.1 +- 1e-7\n",
        "t.scn");
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
    const auto& s = parsed.scenario.statements;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(parsed.scenario.module, "m");
    EXPECT_EQ(s[1].pin.name, "Animation Position");
    EXPECT_EQ(s[1].pin.direction, DR_IN);
    // The value is still text after parsing. What it may be depends on the pin's type, which is
    // known when the script runs: `1.5` is refused for an integer pin at that point.
    EXPECT_EQ(s[1].value, "-0");
    EXPECT_EQ(s[2].pin.name, "a # b");
    EXPECT_EQ(s[2].pin.direction, DR_OUT);
    // A bare number selects the pin by index; a quoted word selects it by name.
    EXPECT_TRUE(s[3].pin.by_index);
    EXPECT_EQ(s[3].line, 4);
    // The tolerance is optional, so dereferencing it relies on this statement having `+-`.
    EXPECT_DOUBLE_EQ(*s[3].tolerance, 1e-7);
}

// Runs one script against the module compiled into this program and against the same module loaded
// from its shared object, then compares the two logs entry by entry.
TEST(ScenarioRun, TheTestModuleLifecyclePassesLinkedAndLoadedAlike) {
    semhost::ParseResult parsed =
        semhost::LoadScenarioFile(SE_SCENARIO_DIR "/testmodule/lifecycle.scn");
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
    std::string error;
    auto loaded = semhost::ModuleLibrary::Load(SE_TESTMODULE_SO, &error);
    ASSERT_NE(loaded, nullptr) << error;
    auto linked = Linked();
    semhost::RunResult a = RunScenario(parsed.scenario, *linked);
    semhost::RunResult b = RunScenario(parsed.scenario, *loaded);
    for (const auto* r : {&a, &b}) {
        EXPECT_EQ(r->error, "");
        // Adds a test failure per failed expectation, so that one run shows them all with their
        // script lines.
        for (const auto& f : r->failures) ADD_FAILURE() << f;
    }
    // Reduces a log to the fields that must agree. Kind and side share one integer, as kind * 2 +
    // side, which keeps the pairs apart as long as side is 0 or 1. The value of an `OP_MESSAGE`
    // call is replaced by 0, so a difference there doesn't count.
    auto shape = [](const semhost::RunResult& r) {
        std::vector<std::tuple<int, int32_t, int32_t, int32_t, float, int32_t>> s;
        for (const auto& e : r.log) {
            s.emplace_back(static_cast<int>(e.kind) * 2 + static_cast<int>(e.side), e.opcode,
                           e.index,
                           e.kind == semhost::LogKind::Call && e.opcode == OP_MESSAGE ? 0 : e.value,
                           e.opt, e.time_ms);
        }
        return s;
    };
    // Two empty logs would be equal as well; this makes sure that there is something to compare.
    EXPECT_GT(a.log.size(), 50u);
    EXPECT_EQ(shape(a), shape(b));
}

// A failed expectation is recorded and the script goes on, unlike a run-time error. Lines that
// hold are mixed in with those that must fail, so a checker that rejects or accepts everything is
// caught.
TEST(ScenarioRun, ExpectationsThatMustFailDoFailOnTheirLines) {
    auto library = Linked();
    // The tolerances lie on either side of the actual 0.5: 0.49 +- 0.02 reaches 0.51 and includes
    // it, 0.45 +- 0.02 ends at 0.47 and doesn't.
    semhost::RunResult r = RunText(
        "module se_testmodule\n"
        "start a\n"
        "set \"Input\" 0.25\n"
        "set \"Run\" 1\n"
        "advance 10\n"
        "expect \"Output\" == 0.5\n"                        // holds
        "expect \"Output\" == 0.4\n"                        // 7: fails
        "expect \"Output\" == 0.49 +- 0.02\n"               // holds
        "expect \"Output\" == 0.45 +- 0.02\n"               // 9: fails
        "expect \"Count\" >= 2\n"                           // 10: fails
        "expect \"Output\" == nan\n"                        // 11: fails
        "expect idle off\n"                                 // 12: fails
        "expect sent GHR_SET_PIN_VALUE index=2 opt=0.5\n"   // holds (the idle call)
        "expect sent GHR_SET_PIN_VALUE index=2 opt=0.25\n"  // 14: fails
        "expect not-sent GHR_GET_PIN_VALUE\n"               // 15: fails
        "expect requests GHR_SET_IDLE\n"                    // 16: fails
        "expect \"Count\" == 1\n",                          // holds
        *library);
    EXPECT_EQ(r.error, "");
    std::vector<std::string> lines;
    // Position 5 holds the colon of `t.scn:`, so the search from 6 finds the one after the line
    // number. `t.scn:10: expect ...` is cut to `t.scn:10`.
    for (const auto& f : r.failures) lines.push_back(f.substr(0, f.find(':', 6)));
    EXPECT_EQ(lines, (std::vector<std::string>{"t.scn:7", "t.scn:9", "t.scn:10", "t.scn:11",
                                               "t.scn:12", "t.scn:14", "t.scn:15", "t.scn:16"}));
    ASSERT_EQ(r.failures.size(), 8u);
    // A message must give the pin's actual value besides the expectation, or a script's author
    // couldn't tell how far off it was.
    EXPECT_NE(r.failures[0].find("pin 2 \"Output\" (out) is 0.5"), std::string::npos)
        << r.failures[0];
    EXPECT_NE(r.failures[7].find("the requests were GHR_GET_PIN_VALUE"), std::string::npos)
        << r.failures[7];
}

// Expecting 0 accepts either zero, while expecting -0 accepts negative zero alone. The last pair
// shows that integers aren't compared as floats: 2147483647 and 2147483646 both round to
// 2147483648 as floats, and `>` would then fail.
TEST(ScenarioRun, NegativeZeroNanAndIntegersCompareExactly) {
    auto library = Linked();
    semhost::RunResult r = RunText(
        "module se_testmodule\n"
        "new a\n"
        "poke \"Input\" -0\n"
        "expect \"Input\" == -0\n"
        "expect \"Input\" == 0\n"  // C: -0 == 0
        "poke \"Input\" 0\n"
        "expect \"Input\" == -0\n"  // 7: only negative zero
        "poke \"Input\" nan\n"
        "expect \"Input\" == nan\n"
        "expect \"Input\" != 0\n"
        "poke \"Input\" 0.1\n"
        "expect \"Input\" == 0.1\n"  // rounded once to float on both sides
        "poke \"Run\" -1\n"          // any 32-bit integer on a bool pin
        "expect \"Run\" == -1\n"
        "poke \"Count\" 2147483647\n"
        "expect \"Count\" > 2147483646\n",
        *library);
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].rfind("t.scn:7:", 0), 0u) << r.failures[0];
}

// Each ordering operator on a float and an integer pin, at its boundary:
// the first of each pair holds, the second fails.
TEST(ScenarioRun, OrderingOperatorsCompareBothWays) {
    auto library = Linked();
    // 0.5, 0.25 and 0.75 are exact in binary, so the comparisons at the boundary don't depend on
    // rounding.
    semhost::RunResult r = RunText(
        "module se_testmodule\n"
        "new a\n"
        "poke \"Input\" 0.5\n"
        "poke \"Count\" 7\n"
        "expect \"Input\" < 0.75\n"
        "expect \"Input\" < 0.5\n"  // 6
        "expect \"Input\" <= 0.5\n"
        "expect \"Input\" <= 0.25\n"  // 8
        "expect \"Input\" > 0.25\n"
        "expect \"Input\" > 0.5\n"  // 10
        "expect \"Input\" >= 0.5\n"
        "expect \"Input\" >= 0.75\n"  // 12
        "expect \"Count\" < 8\n"
        "expect \"Count\" < 7\n"  // 14
        "expect \"Count\" <= 7\n"
        "expect \"Count\" <= 6\n"  // 16
        "expect \"Count\" > 6\n"
        "expect \"Count\" > 7\n"  // 18
        "expect \"Count\" >= 7\n"
        "expect \"Count\" >= 8\n",  // 20
        *library);
    EXPECT_EQ(r.error, "");
    std::vector<std::string> lines;
    for (const auto& f : r.failures) lines.push_back(f.substr(0, f.find(':', 6)));
    EXPECT_EQ(lines, (std::vector<std::string>{"t.scn:6", "t.scn:8", "t.scn:10", "t.scn:12",
                                               "t.scn:14", "t.scn:16", "t.scn:18", "t.scn:20"}));
}

// These faults end up in `error`, not in `failures`. The cases share one library, yet many create
// an instance `a`, so instances must not outlast the run that made them.
TEST(ScenarioRun, RunTimeErrorsStopTheScriptWithTheirLine) {
    auto library = Linked();
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"module rv_Other\n",
         "t.scn:1: the script is for module \"rv_Other\", but se_testmodule (linked) holds "
         "\"se_testmodule\""},
        {"module se_testmodule\nset 0 1\n", "t.scn:2: no current instance"},
        {"module se_testmodule\nnew a\nset \"Nope\" 1\n",
         "t.scn:3: no pin named \"Nope\" (pins: \"Run\", \"Input\""},
        {"module se_testmodule\nnew a\nset 9 1\n", "t.scn:3: no pin 9 (the module describes 7)"},
        {"module se_testmodule\nnew a\nset \"Count\" 1.5\n",
         "t.scn:3: pin 3 \"Count\" holds a 32-bit integer (int): `1.5`"},
        {"module se_testmodule\nnew a\nnew a\n", "t.scn:3: an instance named a exists already"},
        {"module se_testmodule\nnew a\nuse b\n", "t.scn:3: no instance named b"},
        {"module se_testmodule\nnew a\nprocess\n", "t.scn:3: `process` before `open`"},
        {"module se_testmodule\nstart a\nclose\nidle\n", "t.scn:4: no current instance"},
    };
    for (const auto& c : cases) {
        semhost::RunResult r = RunText(c.script, *library);
        // Some expected texts stop early, for example within the list of pins, so the beginning of
        // the message is compared.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.script << " gave " << r.error;
    }
}

TEST(ScenarioRun, DuplicatePinNamesNeedADirectionAndGetDistinctColumns) {
    // The scripted module is one object shared within the process, so it is reset before this test
    // gives it its own pins.
    scripted::Reset();
    scripted::Module().pins = {scripted::Pin("Pos", DR_IN, DT_FLOAT),
                               scripted::Pin("Pos", DR_OUT, DT_FLOAT),
                               scripted::Pin("Down", DR_IN, DT_BOOL)};
    auto library = semhost::ModuleLibrary::FromEntryPoints("probe", &scripted::GetModuleProperties,
                                                           &scripted::MakeModule);
    // Both pins named `Pos` match and the script gives no direction. The run must refuse to choose
    // one, since a silent pick could set the wrong pin.
    semhost::RunResult ambiguous = RunText("module probe\nstart a\nset \"Pos\" 1\n", *library);
    EXPECT_EQ(ambiguous.error, "t.scn:3: \"Pos\" names 2 pins; add `in` or `out`");

    // `Down` is set after 5 ms have been advanced and Ctrl goes down before that, which is where
    // the times 5 and 0 in the checks below come from.
    semhost::RunResult r = RunText(
        "module probe\nstart a\nset \"Pos\" out 0.75\nctrl down\nadvance 5\nset \"Down\" "
        "1\nexpect \"Pos\" out == 0.75\n",
        *library);
    EXPECT_TRUE(r.Passed()) << r.error;
    std::string csv = semhost::TraceCsv(r.trace);
    // The direction is added to the two columns that would otherwise share a heading; `Down` is
    // unique and keeps its plain name.
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "elapsed_ms,time_ms,instance,Pos (in),Pos (out),Down,texts");
    // The leading newline ties the match to the start of a row: elapsed 5, time 5, instance `a`,
    // `Pos` in at 0 and out at 0.75, `Down` at 1, and no texts.
    EXPECT_NE(csv.find("\n5,5,a,0,0.75,1,\n"), std::string::npos) << csv;
    std::string svg = semhost::TraceSvg(r.trace, "probe");
    EXPECT_NE(svg.find("Down pressed at 5 ms"), std::string::npos);
    EXPECT_NE(svg.find("Ctrl down at 0 ms"), std::string::npos);
}

TEST(ScenarioRun, HostFlagsAreFailuresOfTheStatementThatCausedThem) {
    scripted::Reset();
    scripted::Module().pins = {scripted::Pin("X", DR_IN, DT_INT)};
    // Replaces the GUI's behaviour with one that sends a bad request when a pin changes, so the
    // fault arises inside the `set` statement and not at start-up.
    scripted::Module().gui_hook = [](scripted::Object& gui, int32_t opcode, int32_t, int32_t, void*,
                                     float) {
        if (opcode == GOP_PIN_CHANGED) scripted::Send(gui, GHR_SET_IDLE, 2);  // neither 0 nor 1
        return 0;
    };
    auto library = semhost::ModuleLibrary::FromEntryPoints("probe", &scripted::GetModuleProperties,
                                                           &scripted::MakeModule);
    semhost::RunResult r = RunText("module probe\nstart a\n\nset 0 1\n", *library);
    // Exactly one: the host ignores the bad request and reports it once, and starting the instance
    // raises no flag of its own.
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0],
              "t.scn:4: host: instance a (GUI): GHR_SET_IDLE with index 2 (only 0 and 1 are "
              "defined; ignored)");
}

}  // namespace
