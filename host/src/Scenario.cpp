/*
 * Turns a text script into a list of statements and runs them against a module in a host on
 * virtual time. Parser takes one line at a time and collects errors without stopping at the first.
 * Runner executes the statements in order, stops at the first error, but carries on past failed
 * expectations. The log entries of the latest statement that logged a call form the window which
 * request expectations examine. Pin values stay text until the run, because only the loaded module
 * tells a pin's type.
 */
#include "semhost/Scenario.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace semhost {
namespace {

// The quoted mark separates a name from a keyword or number of the same spelling: "idle" in quotes
// is a pin, bare idle is a keyword.
struct Word {
    std::string text;
    bool quoted = false;
};

std::string Where(const std::string& file, int line) {
    return file + ":" + std::to_string(line) + ": ";
}

// Splits a line into words; `#` outside quotes ends it. Returns false with
// *error set for an unterminated quote.
bool SplitWords(const std::string& line, std::vector<Word>* words, std::string* error) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // There is no escape, so a quoted text cannot contain a quote. A pair of quotes with
            // nothing between them still yields a word, which is how an empty text is written.
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                *error = "unterminated quote";
                return false;
            }
            words->push_back(Word{line.substr(i + 1, end - i - 1), true});
            i = end + 1;
        } else {
            size_t end = i;
            // A quote also ends a bare word, so ab"c d" gives the two words ab and c d. The first
            // character is known to be no stop character, so the scan advances by at least one.
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' &&
                   line[end] != '\r' && line[end] != '#' && line[end] != '"') {
                ++end;
            }
            words->push_back(Word{line.substr(i, end - i), false});
            i = end;
        }
    }
    return true;
}

// Base 0 lets the prefix choose the base: 10 is ten, 0x10 is 16 and 010 is 8. Trailing characters
// and values beyond 64 bits are refused, and *out is written only on success.
bool ParseInteger(const std::string& text, int64_t* out) {
    // strtoll leaves end at the terminator of an empty text, which would otherwise pass as 0.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

// A VALUE as C reads it, plus nan, inf, -inf, -0 (which strtod reads too).
bool IsNumber(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// Rounded once to single precision: strtof, never strtod then a cast.
float ToFloat(const std::string& text) {
    // Going through double rounds twice and can land on a neighbouring float, which would upset
    // exact == expectations.
    return std::strtof(text.c_str(), nullptr);
}

// Takes an integer in the notations of ParseInteger, or another notation with a whole value: 1e3
// gives 1000, while 1.5 is refused. An integer outside 32 bits fails at once.
bool ToInt32(const std::string& text, int32_t* out) {
    int64_t i = 0;
    if (ParseInteger(text, &i)) {
        if (i < INT32_MIN || i > INT32_MAX) return false;
        *out = static_cast<int32_t>(i);
        return true;
    }
    double d = std::strtod(text.c_str(), nullptr);
    // The cast is undefined for values that int32_t cannot hold, so nan, infinities and large
    // numbers have to be turned away before it. Both limits are exact as doubles.
    if (!std::isfinite(d) || d != std::trunc(d) || d < INT32_MIN || d > INT32_MAX) return false;
    *out = static_cast<int32_t>(d);
    return true;
}

// Nine significant digits tell any two floats apart: 0.1f prints as 0.100000001.
std::string FloatText(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

class Parser {
public:
    // The result is not owned and must outlive the parser. Line has to be called in file order,
    // because the module rule depends on earlier lines, and Finish after the last one.
    Parser(const std::string& file, ParseResult* result) : m_file(file), m_result(result) {}

    // Blank and comment-only lines give no statement. A line that does not parse adds an error and
    // is dropped, and parsing goes on with the next line.
    void Line(int line, const std::string& raw) {
        std::vector<Word> words;
        std::string error;
        if (!SplitWords(raw, &words, &error)) return Error(line, error);
        if (words.empty()) return;
        // Fail takes its line number from m_line and the helpers read m_words, so both are set
        // before Parse.
        m_line = line;
        m_words = words;
        Statement s;
        s.line = line;
        s.text = Trimmed(raw);
        if (!Parse(&s)) return;
        if (s.op == ScenarioOp::Module) {
            if (m_seen_statement) return Error(line, "`module` must be the first statement");
            m_result->scenario.module = s.name;
        } else if (!m_seen_statement) {
            Error(line, "the first statement must be `module NAME`");
        }
        // Also set after a wrong first statement, so that the complaint about it appears once and
        // not for each later line.
        m_seen_statement = true;
        m_result->scenario.statements.push_back(std::move(s));
    }

    void Finish(int lines) {
        if (!m_seen_statement)
            Error(lines < 1 ? 1 : lines, "empty scenario: no `module NAME` line");
    }

private:
    // Keeps the source text for failure messages, without comment and outer blanks: text 1 "a # b"
    // # note becomes text 1 "a # b". The quote tracking has to agree with SplitWords about which #
    // starts the comment. Unbalanced quotes were refused before this point.
    static std::string Trimmed(const std::string& raw) {
        std::string text = raw;
        size_t hash = std::string::npos;
        bool quoted = false;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"') quoted = !quoted;
            if (text[i] == '#' && !quoted) {
                hash = i;
                break;
            }
        }
        if (hash != std::string::npos) text.resize(hash);
        size_t b = text.find_first_not_of(" \t\r");
        size_t e = text.find_last_not_of(" \t\r");
        return b == std::string::npos ? "" : text.substr(b, e - b + 1);
    }

    void Error(int line, const std::string& message) {
        m_result->errors.push_back(Where(m_file, line) + message);
    }

    bool Fail(const std::string& message) {
        Error(m_line, message);
        return false;
    }

    // The limits count the keyword too, so "clock T" is two words.
    bool Count(size_t min, size_t max, const char* usage) {
        if (m_words.size() < min || m_words.size() > max)
            return Fail(std::string("usage: ") + usage);
        return true;
    }

    // Reads m_words[at] without testing that it exists, so Count or a size test must come first.
    // Parsing in 64 bits lets a range up to UINT32_MAX be checked before anything is narrowed.
    bool Int(size_t at, int64_t lo, int64_t hi, int64_t* out, const char* what) {
        if (!ParseInteger(m_words[at].text, out) || *out < lo || *out > hi) {
            return Fail(std::string(what) + " must be an integer from " + std::to_string(lo) +
                        " to " + std::to_string(hi) + ", not `" + m_words[at].text + "`");
        }
        return true;
    }

    // PIN [in|out] starting at `at`; advances `at` past it.
    bool Pin(size_t* at, PinRef* pin) {
        if (*at >= m_words.size()) return Fail("a pin is missing (an index or a quoted name)");
        const Word& w = m_words[*at];
        int64_t index = 0;
        // Quotes decide the meaning: "3" is a pin named 3, a bare 3 is the pin with index 3.
        if (w.quoted) {
            pin->name = w.text;
        } else if (ParseInteger(w.text, &index) && index >= 0 && index <= INT32_MAX) {
            pin->by_index = true;
            pin->index = static_cast<int32_t>(index);
        } else {
            return Fail("a pin is an index or a quoted name, not `" + w.text + "`");
        }
        ++*at;
        // Without a direction word, at stays on the word after the pin. In set "Gain" in 0.5 it
        // moves from 1 to 3, in set "Gain" 0.5 from 1 to 2.
        if (*at < m_words.size() && !m_words[*at].quoted &&
            (m_words[*at].text == "in" || m_words[*at].text == "out")) {
            pin->direction = m_words[*at].text == "in" ? DR_IN : DR_OUT;
            ++*at;
        }
        return true;
    }

    bool Value(size_t at, std::string* value) {
        if (at >= m_words.size()) return Fail("a value is missing");
        if (m_words[at].quoted || !IsNumber(m_words[at].text)) {
            return Fail("`" + m_words[at].text + "` is not a number");
        }
        *value = m_words[at].text;
        return true;
    }

    // Fills s->requests in one of two shapes. With arguments it stores exactly one pattern,
    // narrowed by index, value and opt; without them it stores a list of plain names or numbers in
    // the order they are expected.
    bool Requests(size_t at, Statement* s, bool with_arguments) {
        if (!with_arguments) {
            if (at >= m_words.size()) return Fail("usage: expect requests REQUEST... (or none)");
            // The list stays empty, and ExpectRequests then passes only if the window holds no
            // request.
            if (m_words.size() == at + 1 && m_words[at].text == "none") return true;
            for (size_t i = at; i < m_words.size(); ++i) {
                auto pattern = ParseRequestName(m_words[i].text);
                if (!pattern) return Fail("unknown request `" + m_words[i].text + "`");
                s->requests.push_back(*pattern);
            }
            return true;
        }
        if (at >= m_words.size()) return Fail("a request name or number is missing");
        auto pattern = ParseRequestName(m_words[at].text);
        if (!pattern) return Fail("unknown request `" + m_words[at].text + "`");
        for (size_t i = at + 1; i < m_words.size(); ++i) {
            const std::string& w = m_words[i].text;
            size_t eq = w.find('=');
            std::string key = w.substr(0, eq);
            std::string arg = eq == std::string::npos ? "" : w.substr(eq + 1);
            int32_t integer = 0;
            if (key == "opt" && IsNumber(arg)) {
                pattern->opt = ToFloat(arg);
            } else if ((key == "index" || key == "value") && ToInt32(arg, &integer)) {
                (key == "index" ? pattern->index : pattern->value) = integer;
            } else {
                return Fail("`" + w + "`: expected index=I, value=V or opt=F");
            }
        }
        s->requests.push_back(*pattern);
        return true;
    }

    // Dispatches on the keyword and fills the fields that Runner::Execute reads for that op.
    // Numbers are range-checked here, so that Execute can narrow s.number with plain casts.
    bool Parse(Statement* s) {
        const std::string& k = m_words[0].text;
        if (m_words[0].quoted) return Fail("a statement starts with a keyword, not a quoted text");
        int64_t n = 0;
        if (k == "module") {
            s->op = ScenarioOp::Module;
            if (!Count(2, 2, "module NAME")) return false;
            s->name = m_words[1].text;
            return true;
        }
        if (k == "pin-count" || k == "idle-interval" || k == "block-size") {
            s->op = k == "pin-count"       ? ScenarioOp::PinCount
                    : k == "idle-interval" ? ScenarioOp::IdleInterval
                                           : ScenarioOp::BlockSize;
            // The joined string is a temporary that lives until the call ends, long enough for
            // Fail to copy it into the message.
            if (!Count(2, 2, (k + " N").c_str())) return false;
            // A pin count may be zero or negative, while the other two settings start at 1.
            int64_t lo = k == "pin-count" ? INT32_MIN : 1;
            int64_t hi = k == "block-size" ? 8192 : INT32_MAX;
            if (!Int(1, lo, hi, &n, k.c_str())) return false;
            s->number = n;
            return true;
        }
        if (k == "clock") {
            s->op = ScenarioOp::Clock;
            if (!Count(2, 2, "clock T") || !Int(1, INT32_MIN, INT32_MAX, &n, "the clock"))
                return false;
            s->number = n;
            return true;
        }
        if (k == "new" || k == "use" || k == "start") {
            s->op = k == "new" ? ScenarioOp::New : k == "use" ? ScenarioOp::Use : ScenarioOp::Start;
            if (!Count(2, 2, (k + " NAME").c_str())) return false;
            s->name = m_words[1].text;
            return true;
        }
        if (k == "open" || k == "close") {
            s->op = k == "open" ? ScenarioOp::Open : ScenarioOp::Close;
            return Count(1, 1, k.c_str());
        }
        if (k == "init") {
            s->op = ScenarioOp::Init;
            if (!Count(1, 2, "init [FLAG]")) return false;
            // Without a flag n keeps its 0, the same flag that start passes to Initialise.
            if (m_words.size() == 2 && !Int(1, INT32_MIN, INT32_MAX, &n, "the flag")) return false;
            s->number = n;
            return true;
        }
        if (k == "process" || k == "idle") {
            s->op = k == "process" ? ScenarioOp::Process : ScenarioOp::Idle;
            if (!Count(1, 2, (k + " [N]").c_str())) return false;
            // The bare keyword means a count of one; an explicit 0 is accepted as well.
            n = 1;
            if (m_words.size() == 2 && !Int(1, 0, 1000000, &n, "the count")) return false;
            s->number = n;
            return true;
        }
        if (k == "advance") {
            s->op = ScenarioOp::Advance;
            if (!Count(2, 2, "advance MS") || !Int(1, 0, UINT32_MAX, &n, "the time")) return false;
            s->number = n;
            return true;
        }
        if (k == "set" || k == "poke") {
            s->op = k == "set" ? ScenarioOp::Set : ScenarioOp::Poke;
            size_t at = 1;
            if (!Pin(&at, &s->pin) || !Value(at, &s->value)) return false;
            // Value reads the word at this position without advancing, so a complete statement
            // ends exactly one word further on.
            if (at + 1 != m_words.size()) return Fail("usage: " + k + " PIN VALUE");
            return true;
        }
        if (k == "text") {
            s->op = ScenarioOp::Text;
            size_t at = 1;
            if (!Pin(&at, &s->pin)) return false;
            if (at + 1 != m_words.size() || !m_words[at].quoted)
                return Fail("usage: text PIN \"TEXT\"");
            s->name = m_words[at].text;
            return true;
        }
        if (k == "notify") {
            s->op = ScenarioOp::Notify;
            size_t at = 1;
            if (!Pin(&at, &s->pin)) return false;
            if (at != m_words.size()) return Fail("usage: notify PIN");
            return true;
        }
        if (k == "ctrl") {
            s->op = ScenarioOp::Ctrl;
            if (!Count(2, 2, "ctrl down|up|pressed")) return false;
            const std::string& w = m_words[1].text;
            if (w == "down")
                s->ctrl = CtrlState::Down;
            else if (w == "up")
                s->ctrl = CtrlState::Up;
            else if (w == "pressed")
                s->ctrl = CtrlState::Pressed;
            else
                return Fail("usage: ctrl down|up|pressed");
            return true;
        }
        if (k == "message") {
            s->op = ScenarioOp::Message;
            if (!Count(2, 3, "message VALUE [INDEX]")) return false;
            if (!Int(1, INT32_MIN, INT32_MAX, &n, "the value")) return false;
            s->number = n;
            int64_t index = 0;
            if (m_words.size() == 3 && !Int(2, INT32_MIN, INT32_MAX, &index, "the index"))
                return false;
            // No pin is meant here: the statement borrows pin.index to carry its second number,
            // which Execute hands to AudioCall.
            s->pin.index = static_cast<int32_t>(index);
            return true;
        }
        if (k == "expect") return ParseExpect(s);
        return Fail("unknown statement `" + k + "`");
    }

    bool ParseExpect(Statement* s) {
        if (m_words.size() < 2)
            return Fail(
                "usage: expect PIN OP VALUE, expect idle on|off, expect sent|not-sent|requests "
                "...");
        const Word& w = m_words[1];
        // The bare keywords are tried before a pin, so a pin named idle, sent or requests has to
        // be quoted.
        if (!w.quoted && w.text == "idle") {
            s->op = ScenarioOp::ExpectIdle;
            if (m_words.size() != 3 || (m_words[2].text != "on" && m_words[2].text != "off")) {
                return Fail("usage: expect idle on|off");
            }
            s->idle_on = m_words[2].text == "on";
            return true;
        }
        if (!w.quoted && (w.text == "sent" || w.text == "not-sent")) {
            s->op = w.text == "sent" ? ScenarioOp::ExpectSent : ScenarioOp::ExpectNotSent;
            return Requests(2, s, true);
        }
        if (!w.quoted && w.text == "requests") {
            s->op = ScenarioOp::ExpectRequests;
            return Requests(2, s, false);
        }
        s->op = ScenarioOp::ExpectPin;
        size_t at = 1;
        if (!Pin(&at, &s->pin)) return false;
        static const char* kOps[] = {"==", "!=", "<", "<=", ">", ">="};
        if (at >= m_words.size()) return Fail("usage: expect PIN OP VALUE [+- TOL]");
        s->compare = m_words[at].text;
        bool known = false;
        for (const char* op : kOps) known = known || s->compare == op;
        if (!known || m_words[at].quoted)
            return Fail("`" + s->compare + "` is not one of == != < <= > >=");
        // Pin left the position on the operator. In expect 2 == 0.5 +- 0.01 that is word 2 and the
        // value is word 3. Adding 2 reaches +- at word 4, and the tolerance at word 5 must be the
        // last of six.
        if (!Value(at + 1, &s->value)) return false;
        at += 2;
        if (at < m_words.size()) {
            if (m_words[at].text != "+-" || at + 2 != m_words.size()) {
                return Fail("usage: expect PIN OP VALUE [+- TOL]");
            }
            if (s->compare != "==") return Fail("a tolerance goes only with ==");
            std::string tol;
            if (!Value(at + 1, &tol)) return false;
            double t = std::strtod(tol.c_str(), nullptr);
            // The negated form refuses nan along with negative numbers.
            if (!(t >= 0.0)) return Fail("the tolerance must be zero or more, not `" + tol + "`");
            s->tolerance = t;
        }
        return true;
    }

    std::string m_file;
    ParseResult* m_result;
    int m_line = 0;
    // Parse holds references into this vector, so it must not change until Parse returns.
    std::vector<Word> m_words;
    bool m_seen_statement = false;
};

// ---------------------------------------------------------------------------

class Runner {
public:
    // Only references to the arguments are kept, so both must outlive the Runner.
    Runner(const Scenario& scenario, const ModuleLibrary& library)
        : m_scenario(scenario), m_library(library), m_host(library) {}

    RunResult Run() {
        // The virtual platform is reached through static calls and is not owned by this object, so
        // it is reset before the run relies on it.
        VirtualPlatform::Reset();
        // Lets the trace catch states that the host reports within a statement, not just the one
        // left at its end. Reports about other instances are ignored.
        m_host.SetObserver([this](const Instance& instance) {
            if (&instance == m_current) Record();
        });
        if (m_library.Binding() == TimeBinding::NotRebound) {
            m_result.notes.push_back(m_library.Label() + ": timing " + m_library.BindingText());
        }
        for (const Statement& s : m_scenario.statements) {
            m_statement = &s;
            size_t log_before = m_host.Log().size();
            size_t flags_before = m_host.Flags().size();
            bool ok = Execute(s);
            const auto& log = m_host.Log();
            // Only a statement that logged a call moves the window, so several expectations in a
            // row can examine the same requests. If the log grows from 10 to 14 entries with a
            // call among them, the window is 10 up to but not including 14, whatever the call's
            // position.
            for (size_t i = log_before; i < log.size(); ++i) {
                if (log[i].kind == LogKind::Call) {
                    m_mark_begin = log_before;
                    m_mark_end = log.size();
                    break;
                }
            }
            const auto& flags = m_host.Flags();
            // Whatever the host flags counts as a failure of this statement but does not stop the
            // run.
            for (size_t i = flags_before; i < flags.size(); ++i) {
                m_result.failures.push_back(Where(m_scenario.file, s.line) +
                                            "host: " + flags[i].message);
            }
            // Comes before the test of ok, so the trace also shows the state in which an error
            // ended the run.
            if (m_current) Record();
            if (!ok) break;
        }
        // The observer captures this, so it is removed before Run returns.
        m_host.SetObserver(nullptr);
        m_result.log = m_host.Log();
        // A member is not moved implicitly by a return. The move leaves m_result spent, so a
        // Runner is good for one Run.
        return std::move(m_result);
    }

private:
    // Sets the error that ends the run, whereas Failure notes a missed expectation and lets it go
    // on. Both read m_statement, which Run sets before Execute.
    bool Error(const std::string& message) {
        m_result.error = Where(m_scenario.file, m_statement->line) + message;
        return false;
    }

    void Failure(const std::string& message) {
        m_result.failures.push_back(Where(m_scenario.file, m_statement->line) + m_statement->text +
                                    ": " + message);
    }

    // Adds the time since the last clock statement to the total saved by it. The subtraction is
    // modulo 2^32, so a clock that goes from 2147483647 to -2147483648 has moved on by 1.
    int64_t Elapsed() const {
        return m_elapsed_base +
               static_cast<int64_t>(static_cast<uint32_t>(VirtualPlatform::Time()) - m_base_time);
    }

    void Record() {
        if (!m_current) return;
        // The pin descriptions come from the first instance recorded; rows carry only bits, in pin
        // order.
        if (m_result.trace.pins.empty()) {
            for (const auto& pin : m_current->Pins()) m_result.trace.pins.push_back(pin.info);
        }
        TraceRow row;
        row.elapsed_ms = Elapsed();
        row.time_ms = VirtualPlatform::Time();
        row.instance = m_current->Name();
        for (const auto& pin : m_current->Pins()) row.bits.push_back(pin.bits);
        auto& rows = m_result.trace.rows;
        // Only the last row is compared, so an unchanged state is dropped but a return to an
        // earlier one is kept. Comparing bits makes a nan equal to itself and tells 0 from -0.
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

    // Reads m_current, so callers test Current first. *index is written only on success.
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
        // All matches are collected, so that a name shared by an input and an output is reported
        // as ambiguous until the script adds a direction.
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

    // Turns the script's text into the 32 bits of a pin. On a float pin 1 becomes 0x3F800000; on
    // an integer pin -1 becomes 0xFFFFFFFF. A fraction for an integer pin is an error and ends the
    // run.
    bool PinBits(int32_t index, const std::string& value, uint32_t* bits) {
        if (m_current->IsFloatPin(index)) {
            float f = ToFloat(value);
            std::memcpy(bits, &f, sizeof f);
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
        // The index serves as a position in Pins(), so it must have come through ResolvePin.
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
        // A nan on either side makes all four comparisons false, so the expectation fails.
        if (compare == "<") return a < b;
        if (compare == "<=") return a <= b;
        if (compare == ">") return a > b;
        return a >= b;
    }

    // Returns false only if the check cannot be made, for example for an unknown pin. A comparison
    // that does not hold goes to Failure and still returns true.
    bool ExpectPin(const Statement& s) {
        int32_t index = 0;
        if (!ResolvePin(s.pin, &index)) return false;
        bool pass = false;
        if (m_current->IsFloatPin(index)) {
            float actual = m_current->GetFloat(index);
            float wanted = ToFloat(s.value);
            double a = actual, w = wanted;
            if (s.compare == "==") {
                // The order of these tests matters. A nan equals nothing, itself included, so it
                // is handled first. Without a tolerance, a wanted -0 is met only by a negative
                // zero, while a wanted 0 reaches the plain comparison and accepts both zeros.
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
            // The difference needs more than 32 bits at the extremes: -2147483648 minus 1 would
            // overflow int32_t.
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

    // A field that the pattern leaves out matches anything. The side counts only for a pattern
    // given by name, so a bare number matches that opcode from either side.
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

    static std::string EntryText(const LogEntry& e) {
        const char* name =
            e.side == Side::Audio ? AudioRequestName(e.opcode) : GuiRequestName(e.opcode);
        // An opcode without a name is shown as its number.
        std::string text = name ? name : std::to_string(e.opcode);
        return text + "(index=" + std::to_string(e.index) + " value=" + std::to_string(e.value) +
               " opt=" + FloatText(e.opt) + ")";
    }

    std::string Window() const {
        std::string text;
        const auto& log = m_host.Log();
        for (size_t i = m_mark_begin; i < m_mark_end && i < log.size(); ++i) {
            if (log[i].kind != LogKind::Request) continue;
            text += (text.empty() ? "" : ", ") + EntryText(log[i]);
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
            // Number and order must both agree. Unequal sizes make pass false before the loop
            // starts, which keeps the index inside both lists.
            bool pass = window.size() == s.requests.size();
            for (size_t i = 0; pass && i < window.size(); ++i)
                pass = Matches(s.requests[i], *window[i]);
            if (!pass) Failure("the requests were " + Window());
            return;
        }
        bool found = false;
        // The first pattern exists because the parser stores exactly one for sent and not-sent.
        for (const LogEntry* e : window) found = found || Matches(s.requests[0], *e);
        if (s.op == ScenarioOp::ExpectSent && !found)
            Failure("not sent; the requests were " + Window());
        if (s.op == ScenarioOp::ExpectNotSent && found)
            Failure("sent; the requests were " + Window());
    }

    // Each false return has gone through Error, which gives Run a message to stop with. A failed
    // expectation returns true.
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
                // The elapsed total has to be read before the base and the clock change. At 250 ms
                // elapsed, clock 1000 saves 250 and makes 1000 the new base, so a later time of
                // 1030 gives 280.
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
                // Made current before Open and Initialise, because the observer ignores an
                // instance that is not current.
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
                // Run skips its own Record once m_current is null, so the state after closing is
                // recorded here. This relies on the instance still being readable after
                // Host::Close.
                Record();
                m_current = nullptr;
                return true;
            case ScenarioOp::Set:
            case ScenarioOp::Poke: {
                int32_t index = 0;
                uint32_t bits = 0;
                // The order is needed: ResolvePin reads the current instance, and PinBits needs
                // the index to learn the pin's type.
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
                // Markers use elapsed time like the trace rows, so a clock statement does not pull
                // the two apart.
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
                // No current instance is needed, so requests sent during close can still be
                // checked afterwards.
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
    // Not owned. Null until new or start succeeds, and again after close.
    Instance* m_current = nullptr;
    // Half-open range of log indexes, empty until a statement logs a call.
    size_t m_mark_begin = 0;
    size_t m_mark_end = 0;
    int64_t m_elapsed_base = 0;
    uint32_t m_base_time = 0;
};

}  // namespace

// A number is taken as an opcode with named left unset, so Matches does not look at the side.
// Otherwise codes 0 to 63 are searched in rising order, and if both sides use the word for the
// same code, the audio side wins.
std::optional<RequestPattern> ParseRequestName(const std::string& word) {
    RequestPattern p;
    p.text = word;
    int64_t number = 0;
    if (ParseInteger(word, &number) && number >= INT32_MIN && number <= INT32_MAX) {
        p.opcode = static_cast<int32_t>(number);
        return p;
    }
    for (int32_t code = 0; code < 64; ++code) {
        const char* audio = AudioRequestName(code);
        const char* gui = GuiRequestName(code);
        // A code may have no name on one side; the null test keeps the string comparison from
        // reading through it.
        if (audio && word == audio) {
            p.named = true;
            p.side = Side::Audio;
            p.opcode = code;
            return p;
        }
        if (gui && word == gui) {
            p.named = true;
            p.side = Side::Gui;
            p.opcode = code;
            return p;
        }
    }
    return std::nullopt;
}

// Returns a result in every case, with the statements that did parse. An empty errors list is what
// marks the scenario as fit to run.
ParseResult ParseScenario(const std::string& text, const std::string& file) {
    ParseResult result;
    result.scenario.file = file;
    Parser parser(file, &result);
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) parser.Line(++number, line);
    parser.Finish(number);
    return result;
}

ParseResult LoadScenarioFile(const std::string& path) {
    // Binary mode hands over the bytes unchanged; a carriage return before the line end is skipped
    // as a blank by the parser.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ParseResult result;
        result.scenario.file = path;
        result.errors.push_back(path + ": cannot open: " + std::strerror(errno));
        return result;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseScenario(text.str(), path);
}

// Expects a scenario that parsed without errors, since Runner relies on the ranges and pattern
// counts checked there.
RunResult RunScenario(const Scenario& scenario, const ModuleLibrary& library) {
    Runner runner(scenario, library);
    return runner.Run();
}

}  // namespace semhost
