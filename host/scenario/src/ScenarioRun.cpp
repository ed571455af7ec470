// Running a parsed scenario against a module library in virtual time: the
// statements in order, each through its row's run function, and the pins
// they name.
#include <cstring>
#include <vector>

#include "ScenarioRunner.h"
#include "ScenarioValues.h"
#include "semhost/core/LogText.h"
#include "semhost/core/Names.h"
#include "semhost/core/Text.h"
#include "semhost/scenario/Scenario.h"

namespace semhost {
namespace scenario {
namespace {

// Executes a scenario's statements in order until one answers false, and gathers the outcome in
// one RunResult. The Runner wires the host to its recorders: returned calls reach the tracer and
// log entries reach the request windows, while a statement's run function calls back into the
// Runner for pins, settings and messages. Step then turns the host's flags into failures. Error
// ends the run, whereas Failure only adds to the report. The pin helpers use the current instance
// without testing it, so RequireCurrent has to come first.
enum : size_t {
    kFlagsPerStatement = 64,  // host flags reported for one statement, then counted
    kLogKept = 4096,          // host log entries kept when the run does not keep its log
};

}  // namespace

// The tracer and the audio recorder receive pointers into m_result, and the audio recorder a
// reference to m_host, so the class must keep declaring those two members before the recorders.
Runner::Runner(const Scenario& scenario, const ModuleLibrary& library, const RunOptions& options)
    : m_scenario(scenario),
      m_library(library),
      m_options(options),
      m_host(library),
      m_tracer(options, &m_result.trace),
      m_audio(m_host, &m_result.trace, &m_result.notes) {}

void Runner::SetSampleRate(uint32_t rate) {
    m_rate_set = true;
    // Stored before the loop, because TellSampleRate reads the rate back from the trace.
    m_result.trace.sample_rate = rate;
    for (const auto& instance : m_host.Instances())
        if (!instance->Closed()) TellSampleRate(*instance);
}

void Runner::SetBlockSize(int32_t samples) {
    m_block_size_set = true;
    m_host.SetBlockSize(samples);
    for (const auto& instance : m_host.Instances())
        if (!instance->Closed()) TellBlockSize(*instance);
}

// Sends only what the script has set so far. An instance made before the setting gets it from
// SetSampleRate or SetBlockSize instead.
void Runner::TellSettings(Instance& instance) {
    if (m_rate_set) TellSampleRate(instance);
    if (m_block_size_set) TellBlockSize(instance);
}

void Runner::TellSampleRate(Instance& instance) {
    m_host.AudioCall(instance, OP_SET_SAMPLE_RATE, 0, 0, nullptr,
                     static_cast<float>(m_result.trace.sample_rate));
}

void Runner::TellBlockSize(Instance& instance) {
    m_host.AudioCall(instance, OP_SET_BLOCK_SIZE, 0, m_host.BlockSize(), nullptr, 0.0f);
}

RunResult Runner::Run() {
    // The virtual platform is reached through static functions and is not owned by this Runner, so
    // each run resets it before the first statement.
    VirtualPlatform::Reset();
    m_windows.Index(m_scenario);
    // on_call_returned hears of calls to other instances too, but a trace row is recorded only
    // when the instance is the current one.
    m_host.SetObserver([this](const Instance& instance) {
        if (m_options.on_call_returned) m_options.on_call_returned();
        if (&instance == m_current) m_tracer.Record(instance);
    });
    m_host.SetLogObserver([this](const LogEntry& entry) { m_windows.Logged(entry); });
    m_host.SetFlagLimit(kFlagsPerStatement);
    if (!m_options.keep_log) m_host.SetLogLimit(kLogKept);
    if (m_library.Binding() == TimeBinding::NotRebound) {
        m_result.notes.push_back(m_library.Label() + ": timing " + m_library.BindingText());
    }
    for (const Statement& s : m_scenario.statements) {
        m_statement = &s;
        if (m_options.on_statement) m_options.on_statement(s);
        m_windows.Begin();
        // A statement without a kind becomes an error. End and Step still run after a false
        // answer, so the flags of the statement that stopped the run are reported as well.
        const bool ok = s.kind ? s.kind->run(*this, s) : Error("unhandled statement");
        m_windows.End();
        Step(s);
        if (!ok) break;
    }
    // The host is declared before the recorders and therefore destroyed after them; an observer
    // left in place could reach a recorder that is already gone.
    m_host.SetObserver(nullptr);
    m_host.SetLogObserver(nullptr);
    if (m_options.keep_log) m_result.log = m_host.Log();
    // The recorders point into the result that is moved out here, so a Runner is good for one Run.
    return std::move(m_result);
}

// After a statement: the host's flags are failures on its line, and the
// trace gets the pins as the statement left them.
void Runner::Step(const Statement& s) {
    for (const auto& flag : m_host.Flags()) {
        m_result.failures.push_back(Where(m_scenario.file, s.line) + "host: " + flag.message);
    }
    if (m_host.FlagsDropped() != 0) {
        m_result.failures.push_back(Where(m_scenario.file, s.line) +
                                    "host: " + std::to_string(m_host.FlagsDropped()) +
                                    " more flags in this statement (not shown)");
    }
    // Without this the next statement would report the same flags again under its own line.
    m_host.ClearFlags();
    if (m_current) m_tracer.Record(*m_current);
}

// Answers false in every case, so a run function can write `return r.Error(...)` and stop the loop
// in Run.
bool Runner::Error(const std::string& message) {
    m_result.error = Where(m_scenario.file, m_statement->line) + message;
    return false;
}

void Runner::Failure(const std::string& message) {
    m_result.failures.push_back(Where(m_scenario.file, m_statement->line) +
                                ShownText(m_statement->text, 160) + ": " + message);
}

bool Runner::RequireCurrent() {
    if (m_current) return true;
    return Error("no current instance (`new NAME` or `start NAME` first)");
}

// An index is accepted once the instance has such a pin; a name must match exactly and only once.
// If an input and an output are both called "Gate", the bare name finds two matches and is an
// error, while adding `in` leaves one.
bool Runner::ResolvePin(const PinRef& ref, int32_t* index) {
    const auto& pins = m_current->Pins();
    if (ref.by_index) {
        if (!m_current->HasPin(ref.index)) {
            return Error("no pin " + std::to_string(ref.index) + " (the module describes " +
                         std::to_string(pins.size()) + ")");
        }
        *index = ref.index;
        return true;
    }
    std::vector<int32_t> matches;
    for (const auto& pin : pins) {
        if (pin.info.name == ref.name &&
            (ref.direction < 0 || pin.info.direction == ref.direction)) {
            matches.push_back(pin.info.index);
        }
    }
    if (matches.size() == 1) {
        *index = matches[0];
        return true;
    }
    if (matches.size() > 1) {
        return Error("\"" + ShownText(ref.name) + "\" names " + std::to_string(matches.size()) +
                     " pins; add `in` or `out`");
    }
    std::string names;
    for (const auto& pin : pins)
        names += (names.empty() ? "" : ", ") + ("\"" + ShownText(pin.info.name) + "\"");
    return Error("no pin named \"" + ShownText(ref.name) + "\"" +
                 (ref.direction >= 0 ? (ref.direction == DR_IN ? " in" : " out") : "") +
                 " (pins: " + (names.empty() ? "none" : names) + ")");
}

bool Runner::ResolveAudioPin(const PinRef& ref, int32_t* index, int32_t* audio) {
    if (!ResolvePin(ref, index)) return false;
    const PinInfo& info = m_current->Pins()[static_cast<size_t>(*index)].info;
    *audio = AudioIndex(m_current->Pins(), *index);
    if (info.datatype != DT_FSAMPLE || *audio < 0) {
        return Error(PinName(*index) + " (" + DataTypeName(info.datatype) +
                     (*audio < 0 ? ", GUI side" : "") +
                     ") is not an audio pin: only an fsample pin on the audio side has "
                     "samples");
    }
    // A pin can be described as audio and still lack a buffer, so this is a test of its own. Audio
    // index 3 needs a reported count of at least 4, hence the + 1 in the message.
    if (!m_current->PinBuffer(*audio)) {
        return Error(PinName(*index) + " is audio pin " + std::to_string(*audio) +
                     ", but the host reported fewer pins to this instance, so it has no "
                     "buffer: `pin-count " +
                     std::to_string(*audio + 1) + "` (or more) before `new`");
    }
    return true;
}

// Needs an index that ResolvePin has accepted, since it is used to subscript the pins unchecked.
// For an integer pin the signed value keeps its bit pattern: `-1` gives 4294967295.
bool Runner::ValueBits(int32_t index, const std::string& value, uint32_t* bits) {
    const PinInfo& info = m_current->Pins()[static_cast<size_t>(index)].info;
    if (info.datatype == DT_FSAMPLE) {
        return Error(PinName(index) +
                     " is an audio pin (fsample): feed it with `fill`, check it with "
                     "`expect sample`");
    }
    if (m_current->IsFloatPin(index)) {
        *bits = FloatBits(ToFloat(value));
        return true;
    }
    int32_t i = 0;
    if (!ToInt32(value, &i)) {
        return Error("pin " + std::to_string(index) + " \"" + ShownText(info.name) +
                     "\" holds a 32-bit integer (" + DataTypeName(info.datatype) + "): `" +
                     ShownText(value) + "` is not one");
    }
    *bits = static_cast<uint32_t>(i);
    return true;
}

std::string Runner::PinName(int32_t index) const {
    return "pin " + std::to_string(index) + " \"" +
           ShownText(m_current->Pins()[static_cast<size_t>(index)].info.name) + "\"";
}

std::string Runner::PinText(int32_t index) const {
    const PinSlot& pin = m_current->Pins()[static_cast<size_t>(index)];
    std::string value = pin.info.datatype == DT_FLOAT ? FloatText(m_current->GetFloat(index))
                                                      : std::to_string(m_current->GetInt(index));
    return "pin " + std::to_string(index) + " \"" + ShownText(pin.info.name) + "\" (" +
           (pin.info.direction == DR_OUT ? "out" : "in") + ") is " + value;
}

}  // namespace scenario

RunResult RunScenario(const Scenario& scenario, const ModuleLibrary& library,
                      const RunOptions& options) {
    // The Runner keeps references to all three arguments, which is fine here because the run ends
    // before this function returns.
    scenario::Runner runner(scenario, library, options);
    return runner.Run();
}

}  // namespace semhost
