// Running a parsed scenario against a module library in virtual time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "ScenarioValues.h"
#include "semhost/LogText.h"
#include "semhost/Names.h"
#include "semhost/Scenario.h"
#include "semhost/Text.h"

namespace semhost {

using scenario::ToFloat;
using scenario::ToInt32;
using scenario::Where;

namespace {

enum : size_t {
    kShownRequests = 64,      // requests a message lists before it counts the rest
    kFlagsPerStatement = 64,  // host flags reported for one statement, then counted
    kLogKept = 4096,          // host log entries kept when the run does not keep its log
};

// The requests of one statement, as far as an `expect` can ask about them:
// the first few (enough for the longest `expect requests` and for messages),
// how many there were, and which `expect sent` / `not-sent` patterns of the
// script one of them matched. Its size does not grow with the statement.
struct RequestWindow {
    std::vector<LogEntry> first;
    uint64_t count = 0;
};

bool Matches(const RequestPattern& p, const LogEntry& e) {
    if (e.kind != LogKind::Request || e.opcode != p.opcode) return false;
    if (p.named && e.side != p.side) return false;
    if (p.index && e.index != *p.index) return false;
    if (p.value && e.value != *p.value) return false;
    if (p.opt) {
        if (std::isnan(*p.opt) ? !std::isnan(e.opt) : !(e.opt == *p.opt)) return false;
    }
    return true;
}

class Runner {
public:
    Runner(const Scenario& scenario, const ModuleLibrary& library, const RunOptions& options)
        : m_scenario(scenario), m_library(library), m_options(options), m_host(library) {}

    RunResult Run() {
        VirtualPlatform::Reset();
        IndexPatterns();
        m_host.SetObserver([this](const Instance& instance) {
            if (&instance == m_current) Record();
        });
        m_host.SetLogObserver([this](const LogEntry& entry) { Logged(entry); });
        m_host.SetFlagLimit(kFlagsPerStatement);
        if (!m_options.keep_log) m_host.SetLogLimit(kLogKept);
        if (m_library.Binding() == TimeBinding::NotRebound) {
            m_result.notes.push_back(m_library.Label() + ": timing " + m_library.BindingText());
        }
        for (const Statement& s : m_scenario.statements) {
            m_statement = &s;
            ++m_serial;
            m_called = false;
            m_next.first.clear();
            m_next.count = 0;
            m_next_matched.clear();
            bool ok = Execute(s);
            if (m_called) Commit();
            for (const auto& flag : m_host.Flags()) {
                m_result.failures.push_back(Where(m_scenario.file, s.line) +
                                            "host: " + flag.message);
            }
            if (m_host.FlagsDropped() != 0) {
                m_result.failures.push_back(Where(m_scenario.file, s.line) +
                                            "host: " + std::to_string(m_host.FlagsDropped()) +
                                            " more flags in this statement (not shown)");
            }
            m_host.ClearFlags();
            if (m_current) Record();
            if (!ok) break;
        }
        m_host.SetObserver(nullptr);
        m_host.SetLogObserver(nullptr);
        if (m_options.keep_log) m_result.log = m_host.Log();
        return std::move(m_result);
    }

private:
    bool Error(const std::string& message) {
        m_result.error = Where(m_scenario.file, m_statement->line) + message;
        return false;
    }

    void Failure(const std::string& message) {
        m_result.failures.push_back(Where(m_scenario.file, m_statement->line) +
                                    ShownText(m_statement->text, 160) + ": " + message);
    }

    int64_t Elapsed() const {
        return m_elapsed_base +
               static_cast<int64_t>(static_cast<uint32_t>(VirtualPlatform::Time()) - m_base_time);
    }

    // The patterns of every `expect sent` / `not-sent`, once each, by opcode:
    // a request is tested against the few with its code, as it is logged.
    void IndexPatterns() {
        std::map<std::tuple<bool, int, int32_t, std::optional<int32_t>, std::optional<int32_t>,
                            std::optional<uint32_t>>,
                 int>
            ids;
        for (const Statement& s : m_scenario.statements) {
            size_t longest = s.op == ScenarioOp::ExpectRequests ? s.requests.size() + 1 : 0;
            m_first_kept = std::max(m_first_kept, longest);
            if (s.op != ScenarioOp::ExpectSent && s.op != ScenarioOp::ExpectNotSent) continue;
            const RequestPattern& p = s.requests[0];
            std::optional<uint32_t> opt;
            if (p.opt) opt = std::isnan(*p.opt) ? 0x7fc00000u : FloatBits(*p.opt);
            auto key = std::make_tuple(p.named, p.named ? static_cast<int>(p.side) : 0, p.opcode,
                                       p.index, p.value, opt);
            auto [it, added] = ids.emplace(key, static_cast<int>(m_patterns.size()));
            if (added) {
                m_patterns.push_back(&p);
                m_by_opcode[p.opcode].push_back(it->second);
            }
            m_pattern_of[&s] = it->second;
        }
        m_next_stamp.assign(m_patterns.size(), 0);
        m_window_stamp.assign(m_patterns.size(), 0);
    }

    void Logged(const LogEntry& entry) {
        if (entry.kind == LogKind::Call) {
            m_called = true;
            return;
        }
        if (m_next.first.size() < m_first_kept) m_next.first.push_back(entry);
        ++m_next.count;
        auto found = m_by_opcode.find(entry.opcode);
        if (found == m_by_opcode.end()) return;
        for (int id : found->second) {
            auto i = static_cast<size_t>(id);
            if (m_next_stamp[i] == m_serial || !Matches(*m_patterns[i], entry)) continue;
            m_next_stamp[i] = m_serial;
            m_next_matched.push_back(id);
        }
    }

    // The statement called the module: its requests are the window now.
    void Commit() {
        std::swap(m_window, m_next);
        for (int id : m_next_matched) m_window_stamp[static_cast<size_t>(id)] = m_serial;
        m_window_serial = m_serial;
    }

    bool WindowMatched(const Statement& s) const {
        auto found = m_pattern_of.find(&s);
        return m_window_serial != 0 && found != m_pattern_of.end() &&
               m_window_stamp[static_cast<size_t>(found->second)] == m_window_serial;
    }

    void Record() {
        if (!m_current) return;
        if (!m_trace_begun) {
            m_trace_begun = true;
            for (const auto& pin : m_current->Pins()) m_result.trace.pins.push_back(pin.info);
            for (TraceSink* sink : m_options.sinks) sink->Begin(m_result.trace.pins);
            if (!m_options.keep_trace) m_result.trace.pins.clear();
        }
        m_row.elapsed_ms = Elapsed();
        m_row.time_ms = VirtualPlatform::Time();
        const std::vector<uint32_t>& bits = m_current->PinBits();
        if (m_have_row && m_row.elapsed_ms == m_last_elapsed && m_row.bits == bits &&
            m_row.instance == m_current->Name())
            return;
        m_row.instance = m_current->Name();
        m_row.bits = bits;
        m_have_row = true;
        m_last_elapsed = m_row.elapsed_ms;
        for (TraceSink* sink : m_options.sinks) sink->Row(m_row);
        if (m_options.keep_trace) m_result.trace.rows.push_back(m_row);
    }

    bool Current() {
        if (m_current) return true;
        return Error("no current instance (`new NAME` or `start NAME` first)");
    }

    bool ResolvePin(const PinRef& ref, int32_t* index) {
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

    bool PinBits(int32_t index, const std::string& value, uint32_t* bits) {
        if (m_current->IsFloatPin(index)) {
            *bits = FloatBits(ToFloat(value));
            return true;
        }
        int32_t i = 0;
        if (!ToInt32(value, &i)) {
            return Error("pin " + std::to_string(index) + " \"" +
                         ShownText(m_current->Pins()[static_cast<size_t>(index)].info.name) +
                         "\" holds a 32-bit integer (" +
                         DataTypeName(m_current->Pins()[static_cast<size_t>(index)].info.datatype) +
                         "): `" + ShownText(value) + "` is not one");
        }
        *bits = static_cast<uint32_t>(i);
        return true;
    }

    std::string PinText(int32_t index) {
        const PinSlot& pin = m_current->Pins()[static_cast<size_t>(index)];
        std::string value = pin.info.datatype == DT_FLOAT
                                ? FloatText(m_current->GetFloat(index))
                                : std::to_string(m_current->GetInt(index));
        return "pin " + std::to_string(index) + " \"" + ShownText(pin.info.name) + "\" (" +
               (pin.info.direction == DR_OUT ? "out" : "in") + ") is " + value;
    }

    // "<", "<=", ">" or ">=" (the parser admits no other operator here).
    template <typename T>
    static bool Ordered(const std::string& compare, T a, T b) {
        if (compare == "<") return a < b;
        if (compare == "<=") return a <= b;
        if (compare == ">") return a > b;
        return a >= b;
    }

    bool ExpectPin(const Statement& s) {
        int32_t index = 0;
        if (!ResolvePin(s.pin, &index)) return false;
        bool pass = false;
        if (m_current->IsFloatPin(index)) {
            float actual = m_current->GetFloat(index);
            float wanted = ToFloat(s.value);
            double a = actual, w = wanted;
            if (s.compare == "==") {
                if (std::isnan(wanted))
                    pass = std::isnan(actual);
                else if (s.tolerance)
                    pass = std::fabs(a - w) <= *s.tolerance;
                else if (wanted == 0.0f && std::signbit(wanted))
                    pass = actual == 0.0f && std::signbit(actual);
                else
                    pass = actual == wanted;
            } else if (s.compare == "!=") {
                pass = std::isnan(wanted) ? !std::isnan(actual) : !(actual == wanted);
            } else {
                pass = Ordered(s.compare, a, w);
            }
        } else {
            int32_t wanted = 0;
            uint32_t bits = 0;
            if (!PinBits(index, s.value, &bits)) return false;
            wanted = static_cast<int32_t>(bits);
            int64_t a = m_current->GetInt(index), w = wanted;
            if (s.compare == "==")
                pass = s.tolerance ? std::fabs(static_cast<double>(a - w)) <= *s.tolerance : a == w;
            else if (s.compare == "!=")
                pass = a != w;
            else
                pass = Ordered(s.compare, a, w);
        }
        if (!pass) Failure(PinText(index));
        return true;
    }

    // The window's requests for a message: the first kShownRequests, then
    // how many there were in all.
    std::string Window() const {
        std::string text;
        size_t shown = std::min<size_t>(m_window.first.size(), kShownRequests);
        for (size_t i = 0; i < shown; ++i)
            text += (text.empty() ? "" : ", ") + ScriptRequestText(m_window.first[i]);
        if (m_window.count > shown)
            text += ", ... (" + std::to_string(m_window.count) + " requests)";
        return text.empty() ? "none" : text;
    }

    void ExpectRequests(const Statement& s) {
        if (s.op == ScenarioOp::ExpectRequests) {
            bool pass = m_window.count == s.requests.size();
            for (size_t i = 0; pass && i < s.requests.size(); ++i)
                pass = Matches(s.requests[i], m_window.first[i]);
            if (!pass) Failure("the requests were " + Window());
            return;
        }
        bool found = WindowMatched(s);
        if (s.op == ScenarioOp::ExpectSent && !found)
            Failure("not sent; the requests were " + Window());
        if (s.op == ScenarioOp::ExpectNotSent && found)
            Failure("sent; the requests were " + Window());
    }

    bool Execute(const Statement& s) {
        switch (s.op) {
            case ScenarioOp::Module: {
                std::string name = m_library.Name();
                if (name != s.name) {
                    return Error("the script is for module \"" + ShownText(s.name) + "\", but " +
                                 m_library.Label() + " holds \"" + ShownText(name) + "\"");
                }
                return true;
            }
            case ScenarioOp::PinCount:
                m_host.SetPinCount(static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::IdleInterval:
                m_host.SetIdleInterval(static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::BlockSize:
                m_host.SetBlockSize(static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::Clock:
                m_elapsed_base = Elapsed();
                m_base_time = static_cast<uint32_t>(s.number);
                m_host.SetClock(static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::New:
            case ScenarioOp::Start: {
                if (m_host.Find(s.name))
                    return Error("an instance named " + ShownText(s.name) + " exists already");
                std::string error;
                Instance* instance = m_host.NewInstance(s.name, &error);
                if (!instance) return Error(error);
                m_current = instance;
                if (s.op == ScenarioOp::Start) {
                    m_host.Open(*instance);
                    m_host.Initialise(*instance, 0);
                }
                return true;
            }
            case ScenarioOp::Use: {
                Instance* instance = m_host.Find(s.name);
                if (!instance) return Error("no instance named " + ShownText(s.name));
                m_current = instance;
                return true;
            }
            case ScenarioOp::Message:
                if (!Current()) return false;
                m_host.AudioCall(*m_current, OP_MESSAGE, s.pin.index,
                                 static_cast<int32_t>(s.number), nullptr, 0.0f);
                return true;
            case ScenarioOp::Open:
                if (!Current()) return false;
                m_host.Open(*m_current);
                return true;
            case ScenarioOp::Init:
                if (!Current()) return false;
                m_host.Initialise(*m_current, static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::Process:
                if (!Current()) return false;
                if (!m_current->Opened())
                    return Error("`process` before `open`: the host sends OP_OPEN first");
                m_host.Process(*m_current, static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::Close:
                if (!Current()) return false;
                m_host.Close(*m_current);
                Record();
                m_current = nullptr;
                return true;
            case ScenarioOp::Set:
            case ScenarioOp::Poke: {
                int32_t index = 0;
                uint32_t bits = 0;
                if (!Current() || !ResolvePin(s.pin, &index) || !PinBits(index, s.value, &bits))
                    return false;
                m_host.SetPin(*m_current, index, bits, s.op == ScenarioOp::Set);
                return true;
            }
            case ScenarioOp::Text: {
                int32_t index = 0;
                if (!Current() || !ResolvePin(s.pin, &index)) return false;
                m_host.SetPinText(*m_current, index, s.name);
                return true;
            }
            case ScenarioOp::Notify: {
                int32_t index = 0;
                if (!Current() || !ResolvePin(s.pin, &index)) return false;
                m_host.Notify(*m_current, index);
                return true;
            }
            case ScenarioOp::Ctrl: {
                VirtualPlatform::SetCtrl(s.ctrl);
                const char* label = s.ctrl == CtrlState::Down ? "Ctrl down"
                                    : s.ctrl == CtrlState::Up ? "Ctrl up"
                                                              : "Ctrl pressed";
                TraceMarker marker{Elapsed(), label};
                for (TraceSink* sink : m_options.sinks) sink->Marker(marker);
                if (m_options.keep_trace) m_result.trace.markers.push_back(std::move(marker));
                return true;
            }
            case ScenarioOp::Advance:
                m_host.Advance(static_cast<uint32_t>(s.number));
                return true;
            case ScenarioOp::Idle:
                if (!Current()) return false;
                m_host.Idle(*m_current, static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::ExpectPin:
                if (!Current()) return false;
                return ExpectPin(s);
            case ScenarioOp::ExpectIdle:
                if (!Current()) return false;
                if (m_current->IdleOn() != s.idle_on)
                    Failure(std::string("idle calls are ") + (m_current->IdleOn() ? "on" : "off"));
                return true;
            case ScenarioOp::ExpectSent:
            case ScenarioOp::ExpectNotSent:
            case ScenarioOp::ExpectRequests:
                ExpectRequests(s);
                return true;
        }
        return Error("unhandled statement");
    }

    const Scenario& m_scenario;
    const ModuleLibrary& m_library;
    const RunOptions& m_options;
    Host m_host;
    RunResult m_result;
    const Statement* m_statement = nullptr;
    Instance* m_current = nullptr;

    // The window of the latest statement that called the module, and the
    // one the running statement is filling. Stamps are statement serials:
    // a pattern matched in a window when its stamp is that window's serial.
    RequestWindow m_window, m_next;
    uint64_t m_serial = 0;
    uint64_t m_window_serial = 0;  // 0: no statement has called the module yet
    bool m_called = false;
    size_t m_first_kept = kShownRequests + 1;
    std::vector<const RequestPattern*> m_patterns;
    std::unordered_map<int32_t, std::vector<int>> m_by_opcode;
    std::unordered_map<const Statement*, int> m_pattern_of;
    std::vector<uint64_t> m_next_stamp, m_window_stamp;
    std::vector<int> m_next_matched;

    bool m_trace_begun = false;
    bool m_have_row = false;
    int64_t m_last_elapsed = 0;
    TraceRow m_row;  // the latest row, so an unchanged one is not repeated
    int64_t m_elapsed_base = 0;
    uint32_t m_base_time = 0;
};

}  // namespace

RunResult RunScenario(const Scenario& scenario, const ModuleLibrary& library,
                      const RunOptions& options) {
    Runner runner(scenario, library, options);
    return runner.Run();
}

}  // namespace semhost
