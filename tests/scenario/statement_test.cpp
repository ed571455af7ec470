// Every statement of the scenario language does what docs/scenarios.md says:
// one case per row of the statement table, each a short script against the
// probe module and a check of what the statement alone makes visible (the
// request log, the trace, the pin store, what the module read, or the
// expectation's result). A statement without a case, or without a line in
// the documentation, fails here.
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "semhost/core/VirtualPlatform.h"
#include "semhost/scenario/Scenario.h"
#include "semhost/scenario/Trace.h"
#include "setest/ScriptedModule.h"

namespace {

using semhost::LogEntry;
using semhost::LogKind;
using semhost::Side;

enum : int32_t { kLevel, kCount, kButton, kIn, kOut, kDual };

// The variable of the probe's "Dual" pin, which the host writes.
int32_t g_dual = 0;

// What a run of the probe showed.
struct Outcome {
    semhost::RunResult run;
    std::vector<std::string> texts;  // what GHR_GET_PIN_TEXT gave for "Count" on each idle call
    std::vector<int16_t> ctrl;       // what the Ctrl key answered on each idle call
    std::vector<scripted::ProcessCall> processes;

    // The calls into the module of one side and opcode, in order.
    std::vector<LogEntry> Calls(Side side, int32_t opcode) const {
        std::vector<LogEntry> calls;
        for (const LogEntry& e : run.log)
            if (e.kind == LogKind::Call && e.side == side && e.opcode == opcode) calls.push_back(e);
        return calls;
    }
    // The host's ET_PIN_STATUS events, in order.
    std::vector<LogEntry> PinEvents() const {
        std::vector<LogEntry> events;
        for (const LogEntry& e : Calls(Side::Audio, semhost::SE_CALL_EVENT))
            if (e.index == ET_PIN_STATUS) events.push_back(e);
        return events;
    }
    // The position of the first call of a side and opcode in the log.
    size_t FirstCall(Side side, int32_t opcode) const {
        for (size_t i = 0; i < run.log.size(); ++i) {
            const LogEntry& e = run.log[i];
            if (e.kind == LogKind::Call && e.side == side && e.opcode == opcode) return i;
        }
        return run.log.size();
    }
    const semhost::TraceRow& LastRow() const { return run.trace.rows.back(); }
    const std::vector<float>& Samples(int32_t pin) const {
        for (const auto& track : run.trace.audio)
            if (track.pin.index == pin) return track.samples;
        static const std::vector<float> none;
        return none;
    }
};

// The probe: "Level" (float out), "Count" (int in), "Button" (bool in) on
// the GUI side, "In" and "Out" audio pins, and "Dual" (int in, ui-dual, its
// variable g_dual): audio pin 2. Its GUI object switches idle calls
// on when initialised, and on every idle call reads the text of "Count" and
// the Ctrl key.
Outcome RunProbe(const std::string& body) {
    scripted::Reset();
    auto audio_pin = [](const char* name, int32_t direction) {
        SEPinProperties pin = scripted::Pin(name, direction, DT_FSAMPLE);
        pin.flags = 0;  // on the audio side
        return pin;
    };
    SEPinProperties dual = scripted::Pin("Dual", DR_IN, DT_INT);
    dual.flags = IO_UI_COMMUNICATION | IO_UI_DUAL;
    dual.variable_address = &g_dual;
    g_dual = 0;
    scripted::Module().pins = {scripted::Pin("Level", DR_OUT, DT_FLOAT),
                               scripted::Pin("Count", DR_IN, DT_INT),
                               scripted::Pin("Button", DR_IN, DT_BOOL),
                               audio_pin("In", DR_IN),
                               audio_pin("Out", DR_OUT),
                               dual};
    Outcome out;
    scripted::Module().gui_hook = [&out](scripted::Object& gui, int32_t opcode, int32_t, int32_t,
                                         void*, float) {
        if (opcode == GOP_INITIALISE) scripted::Send(gui, GHR_SET_IDLE, 1);
        if (opcode == GOP_IDLE) {
            auto text = scripted::Send(gui, GHR_GET_PIN_TEXT, kCount);
            out.texts.emplace_back(reinterpret_cast<const char*>(static_cast<intptr_t>(text)));
            out.ctrl.push_back(semhost::VirtualPlatform::QueryCtrl());
        }
        return 0;
    };
    auto library = semhost::ModuleLibrary::FromEntryPoints("probe", &scripted::GetModuleProperties,
                                                           &scripted::MakeModule);
    semhost::ParseResult parsed = semhost::ParseScenario(body, "t.scn");
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
    out.run = semhost::RunScenario(parsed.scenario, *library);
    out.processes = scripted::Module().processes;
    return out;
}

struct Case {
    const char* keyword;
    const char* script;  // after `module probe` (line 1) unless it has a `module` line
    std::function<void(const Outcome&)> check;
    const char* error = "";  // the error that stops the run
};

using Failures = std::vector<std::string>;

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"module", "module other\nstart a\n",
         [](const Outcome& o) {
             EXPECT_TRUE(o.run.trace.rows.empty());  // the run stopped there
         },
         "t.scn:1: the script is for module \"other\", but probe holds \"probe\""},
        {"pin-count", "pin-count 1\nstart a\nset \"Dual\" 4\nprocess\n",
         [](const Outcome& o) {
             // One pin reported (of the three the probe describes on the
             // audio side): only "In" has a buffer, so only it has samples,
             // and "Dual", audio pin 2, is not told of its change.
             ASSERT_EQ(o.run.trace.audio.size(), 1u);
             EXPECT_EQ(o.run.trace.audio[0].pin.name, "In");
             EXPECT_TRUE(o.PinEvents().empty());
             EXPECT_EQ(g_dual, 0);
         }},
        {"idle-interval", "idle-interval 7\nstart a\nadvance 21\n",
         [](const Outcome& o) {
             auto idles = o.Calls(Side::Gui, GOP_IDLE);
             ASSERT_EQ(idles.size(), 3u);
             EXPECT_EQ(idles[0].time_ms, 7);
             EXPECT_EQ(idles[2].time_ms, 21);
         }},
        {"block-size", "block-size 32\nstart a\nprocess\nblock-size 16\nprocess\n",
         [](const Outcome& o) {
             ASSERT_EQ(o.processes.size(), 2u);
             EXPECT_EQ(o.processes[0].count, 32);
             EXPECT_EQ(o.processes[1].count, 16);
             // Told to the new instance before OP_OPEN, and to it again between blocks.
             auto told = o.Calls(Side::Audio, OP_SET_BLOCK_SIZE);
             ASSERT_EQ(told.size(), 2u);
             EXPECT_EQ(told[0].value, 32);
             EXPECT_EQ(told[1].value, 16);
             EXPECT_LT(o.FirstCall(Side::Audio, OP_SET_BLOCK_SIZE),
                       o.FirstCall(Side::Audio, OP_OPEN));
         }},
        {"sample-rate",
         "sample-rate 22050\nstart a\nsample-rate 48000\nfill \"In\" sine 12000 1\nprocess\n",
         [](const Outcome& o) {
             auto told = o.Calls(Side::Audio, OP_SET_SAMPLE_RATE);
             ASSERT_EQ(told.size(), 2u);
             EXPECT_EQ(told[0].opt, 22050.0f);
             EXPECT_EQ(told[1].opt, 48000.0f);
             EXPECT_LT(o.FirstCall(Side::Audio, OP_SET_SAMPLE_RATE),
                       o.FirstCall(Side::Audio, OP_OPEN));
             // The sine is made at the run's rate: a quarter period a sample.
             ASSERT_GE(o.Samples(kIn).size(), 2u);
             EXPECT_NEAR(o.Samples(kIn)[1], 1.0f, 1e-6);
             EXPECT_EQ(o.run.trace.sample_rate, 48000u);
         }},
        {"clock", "start a\nadvance 5\nclock 1000\nadvance 5\n",
         [](const Outcome& o) {
             // The module's clock jumps; the trace's elapsed time goes on.
             EXPECT_EQ(o.LastRow().time_ms, 1005);
             EXPECT_EQ(o.LastRow().elapsed_ms, 10);
         }},
        {"new", "new a\n",
         [](const Outcome& o) {
             ASSERT_FALSE(o.run.trace.rows.empty());
             EXPECT_EQ(o.LastRow().instance, "a");
             EXPECT_TRUE(o.Calls(Side::Audio, OP_OPEN).empty());
             EXPECT_TRUE(o.Calls(Side::Gui, GOP_INITIALISE).empty());
         }},
        {"use", "new a\nnew b\nuse a\n",
         [](const Outcome& o) { EXPECT_EQ(o.LastRow().instance, "a"); }},
        {"open", "new a\nopen\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.Calls(Side::Audio, OP_OPEN).size(), 1u);
             EXPECT_TRUE(o.Calls(Side::Gui, GOP_INITIALISE).empty());
         }},
        {"init", "new a\nopen\ninit 1\n",
         [](const Outcome& o) {
             auto inits = o.Calls(Side::Gui, GOP_INITIALISE);
             ASSERT_EQ(inits.size(), 1u);
             EXPECT_EQ(inits[0].index, 1);
         }},
        {"start", "start a\n",
         [](const Outcome& o) {
             auto inits = o.Calls(Side::Gui, GOP_INITIALISE);
             ASSERT_EQ(inits.size(), 1u);
             EXPECT_EQ(inits[0].index, 0);
             ASSERT_EQ(o.Calls(Side::Audio, OP_OPEN).size(), 1u);
             EXPECT_LT(o.FirstCall(Side::Audio, OP_OPEN), o.FirstCall(Side::Gui, GOP_INITIALISE));
             EXPECT_EQ(o.LastRow().instance, "a");
         }},
        {"process", "block-size 16\nstart a\nprocess 3\n",
         [](const Outcome& o) {
             ASSERT_EQ(o.processes.size(), 3u);
             EXPECT_EQ(o.processes[0].clock, 0u);
             EXPECT_EQ(o.processes[2].clock, 32u);
             EXPECT_EQ(o.processes[2].count, 16);
         }},
        {"message", "start a\nmessage 9 4\n",
         [](const Outcome& o) {
             auto messages = o.Calls(Side::Audio, OP_MESSAGE);
             ASSERT_EQ(messages.size(), 1u);
             EXPECT_EQ(messages[0].value, 9);
             EXPECT_EQ(messages[0].index, 4);
         }},
        {"close", "start a\nclose\nexpect idle off\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.Calls(Side::Gui, GOP_CLOSE).size(), 1u);
             EXPECT_EQ(o.Calls(Side::Audio, OP_CLOSE).size(), 1u);
         },
         // No current instance after it.
         "t.scn:4: no current instance (`new NAME` or `start NAME` first)"},
        {"set",
         "start a\nset \"Count\" 5\nset \"Dual\" 7\nset \"Dual\" 8\nprocess\n"
         "set \"Dual\" 9 at 70\nprocess\n",
         [](const Outcome& o) {
             EXPECT_EQ(static_cast<int32_t>(o.LastRow().bits[kCount]), 5);
             auto changes = o.Calls(Side::Gui, GOP_PIN_CHANGED);
             ASSERT_EQ(changes.size(), 4u);
             EXPECT_EQ(changes[0].index, kCount);
             EXPECT_EQ(changes[3].index, kDual);
             // "Dual" lives on the audio side too: 7 and 8 for the next
             // block's first sample reach it once, as 8; 9 at sample 70, the
             // block cut there.
             auto events = o.PinEvents();
             ASSERT_EQ(events.size(), 2u);
             EXPECT_EQ(events[0].value, 0);
             EXPECT_EQ(events[1].value, 70);
             EXPECT_EQ(g_dual, 9);
             ASSERT_EQ(o.processes.size(), 3u);
             EXPECT_EQ(o.processes[1].count, 6);
             EXPECT_EQ(o.processes[2].offset, 6);
         }},
        {"set", "start a\nprocess\nset \"Dual\" 1 at 63\n", [](const Outcome&) {},
         "t.scn:4: sample 63 is processed already (the sample clock is at 64)"},
        {"poke", "start a\npoke \"Count\" -7\npoke \"Dual\" 3\nprocess\n",
         [](const Outcome& o) {
             EXPECT_EQ(static_cast<int32_t>(o.LastRow().bits[kCount]), -7);
             EXPECT_TRUE(o.Calls(Side::Gui, GOP_PIN_CHANGED).empty());
             EXPECT_TRUE(o.PinEvents().empty());  // nor is the audio side told
             EXPECT_EQ(g_dual, 0);
         }},
        {"notify", "start a\nnotify \"Button\"\n",
         [](const Outcome& o) {
             auto changes = o.Calls(Side::Gui, GOP_PIN_CHANGED);
             ASSERT_EQ(changes.size(), 1u);
             EXPECT_EQ(changes[0].index, kButton);
             EXPECT_EQ(o.LastRow().bits[kButton], 0u);
         }},
        {"text", "start a\ntext \"Count\" \"hello\"\nidle\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.texts, std::vector<std::string>{"hello"});
             EXPECT_TRUE(o.Calls(Side::Gui, GOP_PIN_CHANGED).empty());
             // The trace has it: in its rows, the CSV's texts column, and a
             // marker of the plot.
             ASSERT_EQ(o.LastRow().texts.size(), 6u);
             EXPECT_EQ(o.LastRow().texts[kCount], "hello");
             const std::string csv = semhost::TraceCsv(o.run.trace);
             EXPECT_NE(csv.find(",Count=hello\n"), std::string::npos) << csv;
             ASSERT_EQ(o.run.trace.markers.size(), 1u);
             EXPECT_EQ(o.run.trace.markers[0].label, "Count: \"hello\"");
             EXPECT_NE(semhost::TraceSvg(o.run.trace, "t").find("Count: &quot;hello&quot;"),
                       std::string::npos);
         }},
        {"ctrl", "start a\nadvance 3\nctrl down\nidle\nctrl pressed\nidle\nidle\nctrl up\nidle\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.ctrl, (std::vector<int16_t>{semhost::SE_KEY_DOWN,
                                                     semhost::SE_KEY_PRESSED_SINCE, 0, 0}));
             ASSERT_EQ(o.run.trace.markers.size(), 3u);
             EXPECT_EQ(o.run.trace.markers[0].label, "Ctrl down");
             EXPECT_EQ(o.run.trace.markers[0].elapsed_ms, 3);
             EXPECT_EQ(o.run.trace.markers[1].label, "Ctrl pressed");
             EXPECT_EQ(o.run.trace.markers[2].label, "Ctrl up");
         }},
        {"advance", "start a\nadvance 25\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.LastRow().time_ms, 25);
             EXPECT_EQ(o.LastRow().elapsed_ms, 25);
             auto idles = o.Calls(Side::Gui, GOP_IDLE);
             ASSERT_EQ(idles.size(), 2u);
             EXPECT_EQ(idles[0].time_ms, 10);
             EXPECT_EQ(idles[1].time_ms, 20);
         }},
        {"idle", "new a\nidle 3\n",
         [](const Outcome& o) {
             // Made whether idle calls are on or not (here never switched on).
             EXPECT_EQ(o.Calls(Side::Gui, GOP_IDLE).size(), 3u);
             EXPECT_EQ(o.LastRow().time_ms, 0);
         }},
        {"expect",
         "start a\nset \"Count\" 5\nexpect \"Count\" == 5\nexpect \"Count\" > 5\n"
         "expect \"Level\" == 0.5 +- 0.5\nexpect \"Level\" == 1\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.run.failures,
                       (Failures{"t.scn:5: expect \"Count\" > 5: pin 1 \"Count\" (in) is 5",
                                 "t.scn:7: expect \"Level\" == 1: pin 0 \"Level\" (out) is 0"}));
         }},
        {"expect text",
         "start a\ntext \"Count\" \"hi\"\nexpect text \"Count\" == \"hi\"\n"
         "expect text \"Count\" != \"hi\"\nexpect text \"Level\" == \"\"\n"
         "expect text \"Level\" == \"hi\"\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.run.failures,
                       (Failures{"t.scn:5: expect text \"Count\" != \"hi\": pin 1 \"Count\" has "
                                 "the text \"hi\"",
                                 "t.scn:7: expect text \"Level\" == \"hi\": pin 0 \"Level\" has "
                                 "the text \"\""}));
         }},
        {"expect idle", "new a\nexpect idle off\nexpect idle on\nopen\ninit\nexpect idle on\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.run.failures, Failures{"t.scn:4: expect idle on: idle calls are off"});
         }},
        {"expect sent",
         "start a\nexpect sent GHR_SET_IDLE index=1\nexpect sent GHR_SET_IDLE index=0\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.run.failures,
                       Failures{"t.scn:4: expect sent GHR_SET_IDLE index=0: not sent; the "
                                "requests were GHR_SET_IDLE(index=1 value=0 opt=0)"});
         }},
        {"expect not-sent",
         "start a\nexpect not-sent GHR_SET_IDLE index=0\nexpect not-sent GHR_SET_IDLE\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.run.failures,
                       Failures{"t.scn:4: expect not-sent GHR_SET_IDLE: sent; the requests were "
                                "GHR_SET_IDLE(index=1 value=0 opt=0)"});
         }},
        {"expect requests", "start a\nexpect requests GHR_SET_IDLE\nexpect requests none\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.run.failures, Failures{"t.scn:4: expect requests none: the requests were "
                                                "GHR_SET_IDLE(index=1 value=0 opt=0)"});
         }},
        {"fill", "pin-count 2\nblock-size 4\nstart a\nfill \"In\" ramp 0 1 4\nprocess 2\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.Samples(kIn),
                       (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f}));
         }},
        {"expect sample",
         "pin-count 2\nstart a\nfill \"In\" constant 0.5\nprocess\nexpect sample \"In\"[3] == 0.5\n"
         "expect sample \"In\"[3] == 0.25\nexpect sample \"In\"[64] == 0.5\n",
         [](const Outcome& o) {
             EXPECT_EQ(
                 o.run.failures,
                 (Failures{"t.scn:7: expect sample \"In\"[3] == 0.25: pin 3 \"In\": sample 3 "
                           "is 0.5",
                           "t.scn:8: expect sample \"In\"[64] == 0.5: pin 3 \"In\": sample 64 "
                           "was not processed (samples 0..63 were)"}));
         }},
        {"expect samples",
         "pin-count 2\nblock-size 4\nstart a\nfill \"In\" ramp 0 1 4\nprocess 2\n"
         "expect samples \"In\"[4..7] == 1\nexpect samples \"In\"[0..7] >= 0.5\n",
         [](const Outcome& o) {
             EXPECT_EQ(o.run.failures,
                       Failures{"t.scn:8: expect samples \"In\"[0..7] >= 0.5: pin 3 \"In\": 2 of "
                                "8 samples do not match; the first: sample 0 is 0"});
         }},
    };
    return cases;
}

TEST(ScenarioStatements, EachHasItsEffect) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.keyword);
        const std::string script = std::string(c.script).rfind("module ", 0) == 0
                                       ? c.script
                                       : "module probe\n" + std::string(c.script);
        const Outcome o = RunProbe(script);
        EXPECT_EQ(o.run.error, c.error) << script;
        c.check(o);
    }
}

TEST(ScenarioStatements, TextChangesMarkedAreBounded) {
    std::string script = "module probe\nstart a\n";
    for (int i = 0; i < 300; ++i) script += "text \"Count\" \"" + std::to_string(i) + "\"\n";
    const Outcome o = RunProbe(script);
    ASSERT_EQ(o.run.trace.markers.size(), 257u);
    EXPECT_EQ(o.run.trace.markers[255].label, "Count: \"255\"");
    EXPECT_EQ(o.run.trace.markers[256].label, "later text changes are not marked");
    EXPECT_EQ(o.LastRow().texts[kCount], "299");  // the rows keep every text
}

TEST(ScenarioStatements, EachHasACaseAndADocumentedForm) {
    std::ifstream file(SE_DOCS_DIR "/scenarios.md");
    std::stringstream docs;
    docs << file.rdbuf();
    ASSERT_FALSE(docs.str().empty());
    std::set<std::string> cased;
    for (const Case& c : Cases()) cased.insert(c.keyword);
    for (const semhost::StatementKind& kind : semhost::ScenarioStatements()) {
        const std::string keyword = kind.keyword;
        EXPECT_EQ(cased.count(keyword), 1u) << "no case for `" << keyword << "`";
        // A row of the statements table in docs/scenarios.md starts with it.
        EXPECT_TRUE(docs.str().find("| `" + keyword + " ") != std::string::npos ||
                    docs.str().find("| `" + keyword + "`") != std::string::npos)
            << "`" << keyword << "` is not in docs/scenarios.md";
    }
    EXPECT_EQ(cased.size(), semhost::ScenarioStatements().size());
}

}  // namespace
