// Scenario scripts: parse one (docs/scenarios.md is the language), run it
// against a module library in virtual time, and collect what failed and a
// trace of the pins.
//
//   semhost::ParseResult parsed = semhost::LoadScenarioFile("a.scn");
//   if (!parsed.errors.empty()) ...;              // "FILE:LINE: message" each
//   semhost::RunResult run = semhost::RunScenario(parsed.scenario, library);
//   run.error       a run-time error that stopped the script, or ""
//   run.failures    failed expectations and host flags, "FILE:LINE: message"
//   run.trace       every pin of the current instance after every host event
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "semhost/core/Host.h"
#include "semhost/core/ModuleLibrary.h"
#include "semhost/core/VirtualPlatform.h"

namespace semhost {

struct Statement;
namespace scenario {
class StatementParser;
class Runner;
}  // namespace scenario

// One statement of the language (docs/scenarios.md): a row of the table
// ScenarioStatements() (host/scenario/src/ScenarioStatements.cpp), where its
// two functions sit beside it. A new statement is a new row.
struct StatementKind {
    const char* keyword;  // the words that start it: "advance", "expect sample"
    const char* usage;    // its form, as a `usage:` message gives it
    // Fills the statement from the words after the keyword; false when it
    // reported an error (placed on the line).
    bool (*parse)(scenario::StatementParser& parser, Statement& statement);
    // Does what the statement says to the run; false when it set the run's
    // error, which stops the script.
    bool (*run)(scenario::Runner& runner, const Statement& statement);
};

// Every statement of the language, in the order docs/scenarios.md lists them.
std::span<const StatementKind> ScenarioStatements();

// What `fill` feeds an audio input with, from the sample clock of the fill on.
enum class AudioFill {
    Constant,  // numbers: V
    Ramp,      // numbers: FROM, TO, N (N samples; 0: the block size at the fill)
    Sine,      // numbers: FREQ (Hz), AMP
    Wav,       // name: the file; number: the channel (1 = the first)
};

// The sample rate of the stand-in host in scenarios until `sample-rate`
// changes it: the rate a module has until told otherwise (without the
// statement the host sends no OP_SET_SAMPLE_RATE). Sine fills use the rate,
// a WAV to fill from must have it, and `--wav` writes it.
enum : uint32_t { SE_SCENARIO_SAMPLE_RATE = 44100, SE_SCENARIO_MAX_SAMPLE_RATE = 1000000 };

// A pin as a script names it: an index, or a name with an optional direction.
struct PinRef {
    bool by_index = false;
    int32_t index = 0;
    std::string name;
    int32_t direction = -1;  // DR_IN, DR_OUT, or -1 when not given
};

// One request pattern of `expect sent` / `expect not-sent` / `expect requests`.
struct RequestPattern {
    std::string text;    // as written, for messages
    bool named = false;  // a name fixes the side; a bare number matches either side
    Side side = Side::Audio;
    int32_t opcode = 0;
    std::optional<int32_t> index;
    std::optional<int32_t> value;
    std::optional<float> opt;
};

struct Statement {
    const StatementKind* kind = nullptr;  // its row; set by the parser
    int line = 0;
    std::string text;    // the statement as written, for messages
    std::string name;    // module or instance name; the text of `text PIN "..."`
    int64_t number = 0;  // counts, milliseconds, flags, clock values
    PinRef pin;
    std::string value;    // a VALUE as written, converted once the pin's type is known
    std::string compare;  // ==, !=, <, <=, >, >=
    std::optional<double> tolerance;
    CtrlState ctrl = CtrlState::Up;
    bool idle_on = false;
    std::vector<RequestPattern> requests;  // empty for `expect requests none`
    AudioFill fill = AudioFill::Constant;
    std::vector<double> numbers;  // the numbers of a fill
    uint32_t first = 0;           // `expect sample(s)`: the sample clocks first..last,
    uint32_t last = 0;            // both included
    std::optional<uint32_t> at;   // `set PIN VALUE at SAMPLE`: the audio side's sample

    // Whether the statement is the one `keyword` starts ("advance").
    bool Is(std::string_view keyword) const { return kind && keyword == kind->keyword; }
};

struct Scenario {
    std::string file;
    std::string module;  // from the `module` line
    std::vector<Statement> statements;
};

// Limits of the tool on a script, so reading one takes bounded memory: a
// file beyond the size is not read, the parse stops at the statement beyond
// the count (a statement costs some 250 bytes held, 600 in the sanitizer
// build), and errors beyond the count are counted in one last line instead
// of kept.
enum : uint32_t {
    SE_SCENARIO_MAX_SCRIPT_BYTES = 8u << 20,
    SE_SCENARIO_MAX_STATEMENTS = 1000000,
    SE_SCENARIO_MAX_ERRORS = 1000,
};

struct ParseLimits {
    uint32_t statements = SE_SCENARIO_MAX_STATEMENTS;
    uint32_t errors = SE_SCENARIO_MAX_ERRORS;
};

struct ParseResult {
    Scenario scenario;
    std::vector<std::string> errors;  // "FILE:LINE: message"
    // Refused at one of the limits above: the tool's limit (exit status 5),
    // not a fault of the script.
    bool over_limit = false;
};

ParseResult ParseScenario(const std::string& text, const std::string& file,
                          const ParseLimits& limits = {});
// Reads and parses a file; an unreadable file is one error naming it.
ParseResult LoadScenarioFile(const std::string& path);

// What a se_probe report measured of a real host, as far as the stand-in
// host has a setting for it (docs/probe.md); 0 where it measured nothing.
struct HostProfile {
    int64_t idle_ms = 0;     // the median idle interval
    int64_t block_size = 0;  // the most frequent block size
};

// Puts the settings the profile fixes (`idle-interval`, `block-size`, the
// latter clamped to what a script may set) right after the scenario's
// `module` line, so the script's own statements still win; `source` (the
// report's path) goes into their text. Appends to *notes what was applied
// and what the stand-in host has no setting for.
void ApplyHostProfile(const HostProfile& profile, const std::string& source, Scenario& scenario,
                      std::vector<std::string>* notes);

struct TraceRow {
    int64_t elapsed_ms = 0;  // virtual ms since the start, counting every advance
    int32_t time_ms = 0;     // the virtual clock as the module reads it
    std::string instance;
    std::vector<uint32_t> bits;      // one per pin, in pin order
    std::vector<std::string> texts;  // each pin's text, in pin order ("" for none)
};

struct TraceMarker {
    int64_t elapsed_ms = 0;
    std::string label;  // "Ctrl down", "Ctrl up", "Ctrl pressed", `Display: "text"`
};

// The samples of one audio pin (a DT_FSAMPLE pin on the audio side) over the
// sample clock: what the host fed an input, what the module left in an output.
struct AudioTrack {
    PinInfo pin;                 // its description (pin.index: the description index)
    int32_t audio_index = 0;     // its index among the audio-side pins
    std::vector<float> samples;  // samples[k]: the sample at sample clock k
};

struct Trace {
    std::vector<PinInfo> pins;
    std::vector<TraceRow> rows;
    // Ctrl changes and pin texts changed (presses and releases come from bool pins)
    std::vector<TraceMarker> markers;
    std::vector<AudioTrack> audio;                   // every audio pin with a buffer, in pin order
    uint32_t sample_rate = SE_SCENARIO_SAMPLE_RATE;  // the run's rate at its end
};

// Gets the trace while the run makes it: Begin once with the pins of the
// first current instance (markers may come before it), then rows and markers
// in time order. The CSV and SVG writers (semhost/scenario/Trace.h) are sinks.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void Begin(const std::vector<PinInfo>& pins) = 0;
    virtual void Row(const TraceRow& row) = 0;
    virtual void Marker(const TraceMarker& marker) = 0;
};

struct RunOptions {
    // RunResult::log and RunResult::trace grow with the run. Without them a
    // run holds what a statement can still look at: the requests of the
    // latest statement that called the module, as far as an `expect` can ask
    // about them, whatever the length of the run.
    bool keep_log = true;
    bool keep_trace = true;
    std::vector<TraceSink*> sinks;  // get every row and marker as it is made
    // Hears each statement before it runs (may be empty), so that a crash or
    // a hang can be placed on its line.
    std::function<void(const Statement&)> on_statement;
    // Hears each call of the host into the module that has returned (may be
    // empty), so that a long run can be told from a hung one.
    std::function<void()> on_call_returned;
};

struct RunResult {
    std::string error;                  // "FILE:LINE: message" when the script stopped early
    std::vector<std::string> failures;  // failed expectations and host flags
    std::vector<std::string> notes;     // things a user should know (e.g. timing not rebound)
    Trace trace;                        // when RunOptions::keep_trace
    std::vector<LogEntry> log;  // the whole request log of the run, when RunOptions::keep_log
    bool Passed() const { return error.empty() && failures.empty(); }
};

// Runs the script from virtual time 0 with the Ctrl key up.
RunResult RunScenario(const Scenario& scenario, const ModuleLibrary& library,
                      const RunOptions& options = {});

// The request code for a name such as "GHR_SET_IDLE" or a number.
std::optional<RequestPattern> ParseRequestName(const std::string& word);

}  // namespace semhost
