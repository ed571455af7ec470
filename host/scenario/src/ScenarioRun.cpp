// Running a parsed scenario against a module library in virtual time.
#include <cmath>
#include <cstring>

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

class Runner {
public:
    Runner(const Scenario& scenario, const ModuleLibrary& library,
           const std::function<void(const Statement&)>& on_statement)
        : m_scenario(scenario), m_library(library), m_host(library), m_on_statement(on_statement) {}

    RunResult Run() {
        VirtualPlatform::Reset();
        m_host.SetObserver([this](const Instance& instance) {
            if (&instance == m_current) Record();
        });
        if (m_library.Binding() == TimeBinding::NotRebound) {
            m_result.notes.push_back(m_library.Label() + ": timing " + m_library.BindingText());
        }
        for (const Statement& s : m_scenario.statements) {
            m_statement = &s;
            if (m_on_statement) m_on_statement(s);
            size_t log_before = m_host.Log().size();
            size_t flags_before = m_host.Flags().size();
            bool ok = Execute(s);
            const auto& log = m_host.Log();
            for (size_t i = log_before; i < log.size(); ++i) {
                if (log[i].kind == LogKind::Call) {
                    m_mark_begin = log_before;
                    m_mark_end = log.size();
                    break;
                }
            }
            const auto& flags = m_host.Flags();
            for (size_t i = flags_before; i < flags.size(); ++i) {
                m_result.failures.push_back(Where(m_scenario.file, s.line) +
                                            "host: " + flags[i].message);
            }
            if (m_current) Record();
            if (!ok) break;
        }
        m_host.SetObserver(nullptr);
        m_result.log = m_host.Log();
        return std::move(m_result);
    }

private:
    bool Error(const std::string& message) {
        m_result.error = Where(m_scenario.file, m_statement->line) + message;
        return false;
    }

    void Failure(const std::string& message) {
        m_result.failures.push_back(Where(m_scenario.file, m_statement->line) + m_statement->text +
                                    ": " + message);
    }

    int64_t Elapsed() const {
        return m_elapsed_base +
               static_cast<int64_t>(static_cast<uint32_t>(VirtualPlatform::Time()) - m_base_time);
    }

    void Record() {
        if (!m_current) return;
        if (m_result.trace.pins.empty()) {
            for (const auto& pin : m_current->Pins()) m_result.trace.pins.push_back(pin.info);
        }
        TraceRow row;
        row.elapsed_ms = Elapsed();
        row.time_ms = VirtualPlatform::Time();
        row.instance = m_current->Name();
        for (const auto& pin : m_current->Pins()) row.bits.push_back(pin.bits);
        auto& rows = m_result.trace.rows;
        if (!rows.empty() && rows.back().elapsed_ms == row.elapsed_ms &&
            rows.back().instance == row.instance && rows.back().bits == row.bits) {
            return;
        }
        rows.push_back(std::move(row));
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
            return Error("\"" + ref.name + "\" names " + std::to_string(matches.size()) +
                         " pins; add `in` or `out`");
        }
        std::string names;
        for (const auto& pin : pins)
            names += (names.empty() ? "" : ", ") + ("\"" + pin.info.name + "\"");
        return Error("no pin named \"" + ref.name + "\"" +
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
                         m_current->Pins()[static_cast<size_t>(index)].info.name +
                         "\" holds a 32-bit integer (" +
                         DataTypeName(m_current->Pins()[static_cast<size_t>(index)].info.datatype) +
                         "): `" + value + "` is not one");
        }
        *bits = static_cast<uint32_t>(i);
        return true;
    }

    std::string PinText(int32_t index) {
        const PinSlot& pin = m_current->Pins()[static_cast<size_t>(index)];
        std::string value = pin.info.datatype == DT_FLOAT
                                ? FloatText(m_current->GetFloat(index))
                                : std::to_string(m_current->GetInt(index));
        return "pin " + std::to_string(index) + " \"" + pin.info.name + "\" (" +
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

    static bool Matches(const RequestPattern& p, const LogEntry& e) {
        if (e.kind != LogKind::Request || e.opcode != p.opcode) return false;
        if (p.named && e.side != p.side) return false;
        if (p.index && e.index != *p.index) return false;
        if (p.value && e.value != *p.value) return false;
        if (p.opt) {
            if (std::isnan(*p.opt) ? !std::isnan(e.opt) : !(e.opt == *p.opt)) return false;
        }
        return true;
    }

    std::string Window() const {
        std::string text;
        const auto& log = m_host.Log();
        for (size_t i = m_mark_begin; i < m_mark_end && i < log.size(); ++i) {
            if (log[i].kind != LogKind::Request) continue;
            text += (text.empty() ? "" : ", ") + ScriptRequestText(log[i]);
        }
        return text.empty() ? "none" : text;
    }

    void ExpectRequests(const Statement& s) {
        const auto& log = m_host.Log();
        std::vector<const LogEntry*> window;
        for (size_t i = m_mark_begin; i < m_mark_end && i < log.size(); ++i) {
            if (log[i].kind == LogKind::Request) window.push_back(&log[i]);
        }
        if (s.op == ScenarioOp::ExpectRequests) {
            bool pass = window.size() == s.requests.size();
            for (size_t i = 0; pass && i < window.size(); ++i)
                pass = Matches(s.requests[i], *window[i]);
            if (!pass) Failure("the requests were " + Window());
            return;
        }
        bool found = false;
        for (const LogEntry* e : window) found = found || Matches(s.requests[0], *e);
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
                    return Error("the script is for module \"" + s.name + "\", but " +
                                 m_library.Label() + " holds \"" + name + "\"");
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
                    return Error("an instance named " + s.name + " exists already");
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
                if (!instance) return Error("no instance named " + s.name);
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
                m_result.trace.markers.push_back(TraceMarker{Elapsed(), label});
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
    Host m_host;
    RunResult m_result;
    const Statement* m_statement = nullptr;
    Instance* m_current = nullptr;
    size_t m_mark_begin = 0;
    size_t m_mark_end = 0;
    const std::function<void(const Statement&)>& m_on_statement;
    int64_t m_elapsed_base = 0;
    uint32_t m_base_time = 0;
};

}  // namespace

RunResult RunScenario(const Scenario& scenario, const ModuleLibrary& library,
                      const std::function<void(const Statement&)>& on_statement) {
    Runner runner(scenario, library, on_statement);
    return runner.Run();
}

}  // namespace semhost
