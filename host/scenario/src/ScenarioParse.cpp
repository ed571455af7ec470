// Parsing scenario scripts: lines into statements, with every error placed.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ScenarioValues.h"
#include "semhost/core/Names.h"
#include "semhost/core/Text.h"
#include "semhost/scenario/Scenario.h"

#include <sys/stat.h>

namespace semhost {

using scenario::IsNumber;
using scenario::ParseInteger;
using scenario::ToFloat;
using scenario::ToInt32;
using scenario::Where;

namespace {

// A word of the script as a message shows it: escaped, and cut when long.
std::string Show(const std::string& word) {
    return ShownText(word, 80);
}

struct Word {
    std::string text;
    bool quoted = false;
};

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
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                *error = "unterminated quote";
                return false;
            }
            words->push_back(Word{line.substr(i + 1, end - i - 1), true});
            i = end + 1;
        } else {
            size_t end = i;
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

class Parser {
public:
    Parser(const std::string& file, ParseResult* result) : m_file(file), m_result(result) {}

    void Line(int line, const std::string& raw) {
        std::vector<Word> words;
        std::string error;
        if (!SplitWords(raw, &words, &error)) return Error(line, error);
        if (words.empty()) return;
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
        m_seen_statement = true;
        m_result->scenario.statements.push_back(std::move(s));
    }

    void Finish(int lines) {
        if (!m_seen_statement)
            Error(lines < 1 ? 1 : lines, "empty scenario: no `module NAME` line");
    }

private:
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

    bool Count(size_t min, size_t max, const char* usage) {
        if (m_words.size() < min || m_words.size() > max)
            return Fail(std::string("usage: ") + usage);
        return true;
    }

    bool Int(size_t at, int64_t lo, int64_t hi, int64_t* out, const char* what) {
        if (!ParseInteger(m_words[at].text, out) || *out < lo || *out > hi) {
            return Fail(std::string(what) + " must be an integer from " + std::to_string(lo) +
                        " to " + std::to_string(hi) + ", not `" + Show(m_words[at].text) + "`");
        }
        return true;
    }

    // PIN [in|out] starting at `at`; advances `at` past it.
    bool Pin(size_t* at, PinRef* pin) {
        if (*at >= m_words.size()) return Fail("a pin is missing (an index or a quoted name)");
        const Word& w = m_words[*at];
        int64_t index = 0;
        if (w.quoted) {
            pin->name = w.text;
        } else if (ParseInteger(w.text, &index) && index >= 0 && index <= INT32_MAX) {
            pin->by_index = true;
            pin->index = static_cast<int32_t>(index);
        } else {
            return Fail("a pin is an index or a quoted name, not `" + Show(w.text) + "`");
        }
        ++*at;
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
            return Fail("`" + Show(m_words[at].text) + "` is not a number");
        }
        // Beyond the float range a literal would silently become infinity.
        if (scenario::BeyondFloat(m_words[at].text)) {
            return Fail("`" + Show(m_words[at].text) +
                        "` is beyond the float range (at most 3.40282347e+38); write inf or "
                        "-inf for infinity");
        }
        *value = m_words[at].text;
        return true;
    }

    bool Requests(size_t at, Statement* s, bool with_arguments) {
        if (!with_arguments) {
            if (at >= m_words.size()) return Fail("usage: expect requests REQUEST... (or none)");
            if (m_words.size() == at + 1 && m_words[at].text == "none") return true;
            for (size_t i = at; i < m_words.size(); ++i) {
                auto pattern = ParseRequestName(m_words[i].text);
                if (!pattern) return Fail("unknown request `" + Show(m_words[i].text) + "`");
                s->requests.push_back(*pattern);
            }
            return true;
        }
        if (at >= m_words.size()) return Fail("a request name or number is missing");
        auto pattern = ParseRequestName(m_words[at].text);
        if (!pattern) return Fail("unknown request `" + Show(m_words[at].text) + "`");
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
                return Fail("`" + Show(w) + "`: expected index=I, value=V or opt=F");
            }
        }
        s->requests.push_back(*pattern);
        return true;
    }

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
            if (!Count(2, 2, (k + " N").c_str())) return false;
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
            if (m_words.size() == 2 && !Int(1, INT32_MIN, INT32_MAX, &n, "the flag")) return false;
            s->number = n;
            return true;
        }
        if (k == "process" || k == "idle") {
            s->op = k == "process" ? ScenarioOp::Process : ScenarioOp::Idle;
            if (!Count(1, 2, (k + " [N]").c_str())) return false;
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
            s->pin.index = static_cast<int32_t>(index);
            return true;
        }
        if (k == "fill") return ParseFill(s);
        if (k == "expect") return ParseExpect(s);
        return Fail("unknown statement `" + Show(k) + "`");
    }

    // A number of a fill, as C reads it.
    bool Number(size_t at, double* out) {
        std::string text;
        if (!Value(at, &text)) return false;
        *out = std::strtod(text.c_str(), nullptr);
        return true;
    }

    bool ParseFill(Statement* s) {
        static const char* kUsage =
            "usage: fill PIN constant V | ramp FROM TO [N] | sine FREQ AMP | wav FILE [CHANNEL]";
        s->op = ScenarioOp::Fill;
        size_t at = 1;
        if (!Pin(&at, &s->pin)) return false;
        if (at >= m_words.size() || m_words[at].quoted) return Fail(kUsage);
        const std::string kind = m_words[at].text;
        const size_t rest = m_words.size() - at - 1;
        double v = 0;
        if (kind == "constant") {
            s->fill = AudioFill::Constant;
            if (rest != 1 || !Number(at + 1, &v)) return rest != 1 ? Fail(kUsage) : false;
            s->numbers = {v};
            return true;
        }
        if (kind == "ramp") {
            s->fill = AudioFill::Ramp;
            double from = 0, to = 0;
            if (rest != 2 && rest != 3) return Fail(kUsage);
            if (!Number(at + 1, &from) || !Number(at + 2, &to)) return false;
            int64_t n = 0;
            if (rest == 3 && !Int(at + 3, 1, INT32_MAX, &n, "the ramp's length")) return false;
            s->numbers = {from, to, static_cast<double>(n)};
            return true;
        }
        if (kind == "sine") {
            s->fill = AudioFill::Sine;
            double freq = 0, amp = 0;
            if (rest != 2) return Fail(kUsage);
            if (!Number(at + 1, &freq) || !Number(at + 2, &amp)) return false;
            if (!std::isfinite(freq) || freq < 0 || !std::isfinite(amp))
                return Fail("a sine needs a finite frequency of 0 or more and a finite amplitude");
            s->numbers = {freq, amp};
            return true;
        }
        if (kind == "wav") {
            s->fill = AudioFill::Wav;
            if (rest != 1 && rest != 2) return Fail(kUsage);
            s->name = m_words[at + 1].text;
            int64_t channel = 1;
            if (rest == 2 && !Int(at + 2, 1, 256, &channel, "the channel")) return false;
            s->number = channel;
            return true;
        }
        return Fail(kUsage);
    }

    // `+- TOL` or `tol TOL` at `at`, the end of an expectation.
    bool Tolerance(size_t at, Statement* s, const char* usage) {
        if (at >= m_words.size()) return true;
        if ((m_words[at].text != "+-" && m_words[at].text != "tol") || m_words[at].quoted ||
            at + 2 != m_words.size()) {
            return Fail(std::string("usage: ") + usage);
        }
        if (s->compare != "==") return Fail("a tolerance goes only with ==");
        std::string tol;
        if (!Value(at + 1, &tol)) return false;
        double t = std::strtod(tol.c_str(), nullptr);
        if (!(t >= 0.0)) return Fail("the tolerance must be zero or more, not `" + Show(tol) + "`");
        s->tolerance = t;
        return true;
    }

    bool Compare(size_t at, Statement* s, const char* usage) {
        static const char* kOps[] = {"==", "!=", "<", "<=", ">", ">="};
        if (at >= m_words.size()) return Fail(std::string("usage: ") + usage);
        s->compare = m_words[at].text;
        bool known = false;
        for (const char* op : kOps) known = known || s->compare == op;
        if (!known || m_words[at].quoted)
            return Fail("`" + Show(s->compare) + "` is not one of == != < <= > >=");
        return true;
    }

    // expect sample PIN[I] OP V [+- TOL], expect samples PIN[I..J] OP V [+- TOL]
    bool ParseExpectSamples(Statement* s, bool range) {
        const char* usage = range ? "expect samples PIN[FIRST..LAST] OP VALUE [+- TOL]"
                                  : "expect sample PIN[INDEX] OP VALUE [+- TOL]";
        s->op = ScenarioOp::ExpectSamples;
        // The index may stick to the pin (`2[5]`, `out[5]`); a quoted name ends
        // its word by itself (`"Out"[5]`).
        for (size_t i = 2; i < m_words.size(); ++i) {
            if (m_words[i].quoted) continue;
            size_t open = m_words[i].text.find('[');
            if (open == std::string::npos) continue;
            if (open > 0) {
                Word bracket{m_words[i].text.substr(open), false};
                m_words[i].text.resize(open);
                m_words.insert(m_words.begin() + static_cast<std::ptrdiff_t>(i) + 1, bracket);
            }
            break;
        }
        size_t at = 2;
        if (!Pin(&at, &s->pin)) return false;
        if (at >= m_words.size() || m_words[at].quoted || m_words[at].text.size() < 3 ||
            m_words[at].text.front() != '[' || m_words[at].text.back() != ']') {
            return Fail(std::string("usage: ") + usage);
        }
        std::string inside = m_words[at].text.substr(1, m_words[at].text.size() - 2);
        size_t dots = inside.find("..");
        if ((dots != std::string::npos) != range) {
            return Fail(range ? "`expect samples` takes a range PIN[FIRST..LAST]"
                              : "`expect sample` takes one index PIN[INDEX]; a range goes with "
                                "`expect samples`");
        }
        int64_t first = 0, last = 0;
        std::string a = range ? inside.substr(0, dots) : inside;
        std::string b = range ? inside.substr(dots + 2) : inside;
        if (!ParseInteger(a, &first) || !ParseInteger(b, &last) || first < 0 || last > UINT32_MAX ||
            first > last) {
            return Fail("`" + Show(m_words[at].text) +
                        "`: sample clocks are integers from 0 to 4294967295, the first not after "
                        "the last");
        }
        s->first = static_cast<uint32_t>(first);
        s->last = static_cast<uint32_t>(last);
        if (!Compare(at + 1, s, usage) || !Value(at + 2, &s->value)) return false;
        return Tolerance(at + 3, s, usage);
    }

    bool ParseExpect(Statement* s) {
        if (m_words.size() < 2)
            return Fail(
                "usage: expect PIN OP VALUE, expect idle on|off, expect sent|not-sent|requests "
                "...");
        const Word& w = m_words[1];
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
        if (!w.quoted && (w.text == "sample" || w.text == "samples"))
            return ParseExpectSamples(s, w.text == "samples");
        s->op = ScenarioOp::ExpectPin;
        size_t at = 1;
        if (!Pin(&at, &s->pin)) return false;
        const char* usage = "expect PIN OP VALUE [+- TOL]";
        if (!Compare(at, s, usage) || !Value(at + 1, &s->value)) return false;
        return Tolerance(at + 2, s, usage);
    }

    std::string m_file;
    ParseResult* m_result;
    int m_line = 0;
    std::vector<Word> m_words;
    bool m_seen_statement = false;
};

}  // namespace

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

ParseResult ParseScenario(const std::string& text, const std::string& file) {
    ParseResult result;
    result.scenario.file = file;
    Parser parser(file, &result);
    // A UTF-8 byte-order mark, as some editors write one, is not a word.
    const bool bom = text.rfind("\xEF\xBB\xBF", 0) == 0;
    std::istringstream lines(bom ? text.substr(3) : text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) parser.Line(++number, line);
    parser.Finish(number);
    return result;
}

ParseResult LoadScenarioFile(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        ParseResult result;
        result.scenario.file = path;
        result.errors.push_back(path + ": a directory, not a scenario script");
        return result;
    }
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

}  // namespace semhost
