// Parsing scenario scripts: lines into statements, with every error placed.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "ScenarioParser.h"
#include "ScenarioValues.h"
#include "semhost/core/ImageFile.h"
#include "semhost/core/Names.h"
#include "semhost/core/Text.h"
#include "semhost/scenario/Scenario.h"

#include <sys/stat.h>

namespace semhost {

namespace scenario {
namespace {

// A word of the script as a message shows it: escaped, and cut when long.
std::string Show(const std::string& word) {
    return ShownText(word, 80);
}

// Spaces that look like a space and are none: a word holding one would be
// "unknown" for a reason no one sees.
struct LookAlikeSpace {
    const char* bytes;
    const char* name;
};
// The lead-byte test in LookAlikeSpaceIn lists the first bytes of these rows (C2, E2, E3); a row
// that starts with another byte would never be found unless it is added there.
const LookAlikeSpace kLookAlikeSpaces[] = {
    {"\xC2\xA0", "a no-break space (U+00A0)"},
    {"\xE2\x80\xAF", "a narrow no-break space (U+202F)"},
    {"\xE2\x80\x87", "a figure space (U+2007)"},
    {"\xE3\x80\x80", "an ideographic space (U+3000)"},
};

// The first look-alike space outside quotes, as an error naming it and its
// column, or "".
std::string LookAlikeSpaceIn(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        // A comment may hold any characters, so the search ends where SplitWords will end the
        // line.
        if (line[i] == '#' && !quoted) break;
        // Each starts with one of these bytes; most lines hold none.
        const unsigned char lead = static_cast<unsigned char>(line[i]);
        if (quoted || (lead != 0xC2 && lead != 0xE2 && lead != 0xE3)) continue;
        for (const LookAlikeSpace& space : kLookAlikeSpaces) {
            if (line.compare(i, std::strlen(space.bytes), space.bytes) == 0) {
                // The column counts bytes from 1, so a two-byte character earlier in the line
                // moves it by two.
                return std::string(space.name) + " at column " + std::to_string(i + 1) +
                       "; words are separated by plain spaces or tabs";
            }
        }
    }
    return "";
}

// Splits a line into words; `#` outside quotes ends it. Returns false with
// *error set for an unterminated quote or a look-alike space between words.
bool SplitWords(const std::string& line, std::vector<Word>* words, std::string* error) {
    *error = LookAlikeSpaceIn(line);
    if (!error->empty()) return false;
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
            // The quotes are dropped and the word is marked as quoted, so that later steps can
            // tell the name "2" from the index 2. There is no escape: a quoted word cannot hold a
            // quote, but it may be empty.
            words->push_back(Word{line.substr(i + 1, end - i - 1), true});
            i = end + 1;
        } else {
            size_t end = i;
            // A quote or `#` ends a bare word even without a space before it: `2"Out"` is two
            // words, and `a#b` is the word `a` and a comment.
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

// Follows the same quote and `#` rules as SplitWords, so the text kept for a statement ends where
// its words do.
std::string Trimmed(const std::string& raw) {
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
    // With nothing but blanks both searches fail, so the empty case is answered before `b` and `e`
    // are used.
    return b == std::string::npos ? "" : text.substr(b, e - b + 1);
}

// The row whose keyword starts the line: a two-word keyword ("expect idle")
// before a one-word one ("expect"), whose parse takes the rest.
const StatementKind* FindKind(const std::vector<Word>& words) {
    // The caller must pass at least one word.
    const std::string& first = words[0].text;
    // A quoted second word is an argument, never half of a keyword, so it makes no pair.
    const std::string pair =
        words.size() >= 2 && !words[1].quoted ? first + " " + words[1].text : std::string();
    const StatementKind* single = nullptr;
    for (const StatementKind& kind : ScenarioStatements()) {
        if (!pair.empty() && pair == kind.keyword) return &kind;
        // The search goes on after a one-word match, because the two-word row may stand later in
        // the table.
        if (first == kind.keyword) single = &kind;
    }
    return single;
}

}  // namespace

// Takes one line through splitting, parsing, the statement limit and the rule that `module` comes
// first. A line that fails the parse or the limit adds an error and no statement.
void StatementParser::Line(int line, const std::string& raw) {
    std::vector<Word> words;
    std::string error;
    if (!SplitWords(raw, &words, &error)) return Error(line, error);
    // A blank line or a comment is no statement, so `module` may come after such lines.
    if (words.empty()) return;
    // Set before Parse: Fail reports at m_line, and the statement parsers read m_words, which
    // SamplePin also edits.
    m_line = line;
    m_words = words;
    Statement s;
    s.line = line;
    s.text = Trimmed(raw);
    if (!Parse(&s)) return;
    // Tested after the parse, so a bad line past the limit still reports its own error. over_limit
    // lets the caller tell a script that is too long from one that is wrong.
    if (m_result->scenario.statements.size() >= m_limits.statements) {
        m_result->over_limit = true;
        return Error(line, "more than " + std::to_string(m_limits.statements) +
                               " statements, the most a script may have (a limit of this tool); "
                               "not run");
    }
    if (s.Is("module")) {
        if (m_seen_statement) return Error(line, "`module` must be the first statement");
        m_result->scenario.module = s.name;
    } else if (!m_seen_statement) {
        // No return here: the statement is still kept and counts as seen, so this error comes once
        // and not for every line after it.
        Error(line, "the first statement must be `module NAME`");
    }
    m_seen_statement = true;
    m_result->scenario.statements.push_back(std::move(s));
}

void StatementParser::Finish(int lines) {
    if (!m_seen_statement) Error(lines < 1 ? 1 : lines, "empty scenario: no `module NAME` line");
    // This summary goes past the error limit by one entry: with a limit of 20 and 23 errors, the
    // list holds 20 and then "and 3 more errors".
    if (m_unshown_errors > 0) {
        m_result->errors.push_back(Where(m_file, m_last_error_line) + "and " +
                                   std::to_string(m_unshown_errors) +
                                   " more errors up to this line (not shown)");
    }
}

// Needs at least one word, which Line makes sure of. The row found supplies the parse function,
// and that function reads its arguments through the helpers below.
bool StatementParser::Parse(Statement* s) {
    if (m_words[0].quoted) return Fail("a statement starts with a keyword, not a quoted text");
    m_kind = FindKind(m_words);
    if (!m_kind) return Fail("unknown statement `" + Show(m_words[0].text) + "`");
    s->kind = m_kind;
    return m_kind->parse(*this, *s);
}

void StatementParser::Error(int line, const std::string& message) {
    // Errors past the limit are only counted, with the line of the last one, so a file full of
    // errors cannot grow the list; Finish reports the count.
    if (m_result->errors.size() < m_limits.errors) {
        m_result->errors.push_back(Where(m_file, line) + message);
        return;
    }
    ++m_unshown_errors;
    m_last_error_line = line;
}

// Answers false past the end, so callers may probe for an optional word. A quoted word never reads
// as a keyword: a pin named "in" is not a direction.
bool StatementParser::Reads(size_t at, const char* text) const {
    return at < m_words.size() && !m_words[at].quoted && m_words[at].text == text;
}

// Returns false in every case, so that a parser can report and leave with one `return Fail(...)`.
bool StatementParser::Fail(const std::string& message) {
    Error(m_line, message);
    return false;
}

// The keyword's own words count too: `expect idle` alone is already two.
bool StatementParser::Count(size_t min, size_t max) {
    if (m_words.size() < min || m_words.size() > max) return Usage();
    return true;
}

// `at` must be within the words, so check with Count first. Both bounds are allowed values, and
// *out may have been written even when this fails.
bool StatementParser::Int(size_t at, int64_t lo, int64_t hi, int64_t* out,
                          const std::string& what) {
    if (!ParseInteger(m_words[at].text, out) || *out < lo || *out > hi) {
        return Fail(what + " must be an integer from " + std::to_string(lo) + " to " +
                    std::to_string(hi) + ", not `" + Show(m_words[at].text) + "`");
    }
    return true;
}

bool StatementParser::Pin(size_t* at, PinRef* pin) {
    if (*at >= m_words.size()) return Fail("a pin is missing (an index or a quoted name)");
    const Word& w = m_words[*at];
    int64_t index = 0;
    if (w.quoted) {
        // Digits in quotes are a name: "2" looks for a pin called 2, while 2 is the third pin.
        pin->name = w.text;
    } else if (ParseInteger(w.text, &index) && index >= 0 && index <= INT32_MAX) {
        pin->by_index = true;
        pin->index = static_cast<int32_t>(index);
    } else {
        return Fail("a pin is an index or a quoted name, not `" + Show(w.text) + "`");
    }
    // Moved only once the pin is read, and again for a direction, so *at ends at the first word
    // after both. In `2 in` it moves by two; on failure it stays.
    ++*at;
    if (Reads(*at, "in") || Reads(*at, "out")) {
        pin->direction = m_words[*at].text == "in" ? DR_IN : DR_OUT;
        ++*at;
    }
    return true;
}

// Hands back the word as text, not as a number, so that the caller chooses how to convert it.
bool StatementParser::Value(size_t at, std::string* value) {
    if (at >= m_words.size()) return Fail("a value is missing");
    if (m_words[at].quoted || !IsNumber(m_words[at].text)) {
        return Fail("`" + Show(m_words[at].text) + "` is not a number");
    }
    // Beyond the float range a literal would silently become infinity.
    if (BeyondFloat(m_words[at].text)) {
        return Fail("`" + Show(m_words[at].text) +
                    "` is beyond the float range (at most 3.40282347e+38); write inf or "
                    "-inf for infinity");
    }
    *value = m_words[at].text;
    return true;
}

bool StatementParser::Number(size_t at, double* out) {
    std::string text;
    // Value has checked the word as a number, so the conversion needs no error test of its own.
    if (!Value(at, &text)) return false;
    *out = std::strtod(text.c_str(), nullptr);
    return true;
}

bool StatementParser::RequestList(size_t at, Statement* s) {
    if (at >= m_words.size()) return Usage();
    // `none` counts only as the sole word and leaves the list empty, which expects no requests at
    // all. Next to other words it is looked up like any request name.
    if (m_words.size() == at + 1 && m_words[at].text == "none") return true;
    for (size_t i = at; i < m_words.size(); ++i) {
        auto pattern = ParseRequestName(m_words[i].text);
        if (!pattern) return Fail("unknown request `" + Show(m_words[i].text) + "`");
        s->requests.push_back(*pattern);
    }
    return true;
}

// Builds the pattern aside and adds it to the statement only when every option has been read. An
// option given twice keeps the later value: `index=1 index=2` gives 2.
bool StatementParser::Request(size_t at, Statement* s) {
    if (at >= m_words.size()) return Fail("a request name or number is missing");
    auto pattern = ParseRequestName(m_words[at].text);
    if (!pattern) return Fail("unknown request `" + Show(m_words[at].text) + "`");
    for (size_t i = at + 1; i < m_words.size(); ++i) {
        const std::string& w = m_words[i].text;
        size_t eq = w.find('=');
        std::string key = w.substr(0, eq);
        // Without a `=` the whole word is the key and the argument is empty.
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

bool StatementParser::Tolerance(size_t at, Statement* s) {
    // The tolerance is optional, but once begun it must be a mark and a number that end the line,
    // as in `+- 0.01`.
    if (at >= m_words.size()) return true;
    if ((m_words[at].text != "+-" && m_words[at].text != "tol") || m_words[at].quoted ||
        at + 2 != m_words.size()) {
        return Usage();
    }
    // Reads the operator that Compare stored, so Compare must have run before this.
    if (s->compare != "==") return Fail("a tolerance goes only with ==");
    std::string tol;
    if (!Value(at + 1, &tol)) return false;
    double t = std::strtod(tol.c_str(), nullptr);
    // Written as a negation so that a NaN fails too; `t < 0.0` would let it through.
    if (!(t >= 0.0)) return Fail("the tolerance must be zero or more, not `" + Show(tol) + "`");
    s->tolerance = t;
    return true;
}

// Stores the operator as written before checking it, so s->compare is set even when this fails.
bool StatementParser::Compare(size_t at, Statement* s) {
    static const char* kOps[] = {"==", "!=", "<", "<=", ">", ">="};
    if (at >= m_words.size()) return Usage();
    s->compare = m_words[at].text;
    bool known = false;
    for (const char* op : kOps) known = known || s->compare == op;
    if (!known || m_words[at].quoted)
        return Fail("`" + Show(s->compare) + "` is not one of == != < <= > >=");
    return true;
}

// Reads PIN[INDEX] or PIN[FIRST..LAST]. The search starts at word 2, after the two words of the
// keyword.
bool StatementParser::SamplePin(bool range, size_t* at, Statement* s) {
    // The index may stick to the pin (`2[5]`, `out[5]`); a quoted name ends
    // its word by itself (`"Out"[5]`).
    for (size_t i = 2; i < m_words.size(); ++i) {
        if (m_words[i].quoted) continue;
        size_t open = m_words[i].text.find('[');
        if (open == std::string::npos) continue;
        // Splits `2[5]` into `2` and `[5]`, and `2 out[5]` into `2`, `out` and `[5]`, so Pin can
        // read pin and direction as anywhere else. A bracket at the front already is a word of its
        // own.
        if (open > 0) {
            Word bracket{m_words[i].text.substr(open), false};
            m_words[i].text.resize(open);
            m_words.insert(m_words.begin() + static_cast<std::ptrdiff_t>(i) + 1, bracket);
        }
        break;
    }
    *at = 2;
    if (!Pin(at, &s->pin)) return false;
    const std::string& word = *at < m_words.size() ? m_words[*at].text : std::string();
    // Three characters are the least that can hold both brackets and something between them, so
    // `[]` is refused here.
    if (*at >= m_words.size() || m_words[*at].quoted || word.size() < 3 || word.front() != '[' ||
        word.back() != ']') {
        return Usage();
    }
    std::string inside = word.substr(1, word.size() - 2);
    size_t dots = inside.find("..");
    // The dots must agree with the statement: `[10..20]` fits `expect samples` only, and `[10]`
    // fits `expect sample` only.
    if ((dots != std::string::npos) != range) {
        return Fail(range ? "`expect samples` takes a range PIN[FIRST..LAST]"
                          : "`expect sample` takes one index PIN[INDEX]; a range goes with "
                            "`expect samples`");
    }
    int64_t first = 0, last = 0;
    // A single index is read as a range of one, with first equal to last, so both forms share the
    // checks below.
    std::string a = range ? inside.substr(0, dots) : inside;
    std::string b = range ? inside.substr(dots + 2) : inside;
    // The bounds are tested as 64-bit numbers, because the casts below would wrap a negative or
    // too large clock into a valid one.
    if (!ParseInteger(a, &first) || !ParseInteger(b, &last) || first < 0 || last > UINT32_MAX ||
        first > last) {
        return Fail("`" + Show(word) +
                    "`: sample clocks are integers from 0 to 4294967295, the first not after "
                    "the last");
    }
    s->first = static_cast<uint32_t>(first);
    s->last = static_cast<uint32_t>(last);
    return true;
}

}  // namespace scenario

std::optional<RequestPattern> ParseRequestName(const std::string& word) {
    RequestPattern p;
    p.text = word;
    int64_t number = 0;
    // A number is tried first and leaves `named` false, so Matches will ignore the side. One
    // outside 32 bits is not cut but looked up as a name.
    if (scenario::ParseInteger(word, &number) && number >= INT32_MIN && number <= INT32_MAX) {
        p.opcode = static_cast<int32_t>(number);
        return p;
    }
    if (auto known = FindRequestByName(word)) {
        p.named = true;
        // A name also fixes the side, as the same opcode can mean another request on the other
        // side.
        p.side = known->side;
        p.opcode = known->code;
        return p;
    }
    return std::nullopt;
}

namespace scenario {
namespace {

// UTF-16 text: a byte-order mark of either order, or a NUL in one of the
// first two bytes (ASCII text in UTF-16 has one there).
bool IsUtf16(const std::string& text) {
    if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0) return true;
    return text.substr(0, 2).find('\0') != std::string::npos;
}

// The end of the line that starts at `begin`: its first "\n", "\r\n" or "\r"
// (each ends a line, as editors on any system write them); *next is where
// the next line starts.
size_t LineEnd(const std::string& text, size_t begin, size_t* next) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) {
        *next = text.size();
        // The last line may lack an end mark; it then runs to the end of the text, and *next stops
        // the caller's loop.
        return text.size();
    }
    *next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    return end;
}

}  // namespace
}  // namespace scenario

ParseResult ParseScenario(const std::string& text, const std::string& file,
                          const ParseLimits& limits) {
    ParseResult result;
    result.scenario.file = file;
    // Checked first, since UTF-16 read as bytes would give a NUL error on nearly every line in
    // place of one clear message.
    if (scenario::IsUtf16(text)) {
        result.errors.push_back(scenario::Where(file, 1) + "UTF-16 text; save the script as UTF-8");
        return result;
    }
    scenario::StatementParser parser(file, &result, limits);
    // A UTF-8 byte-order mark, as some editors write one, is not a word.
    size_t begin = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    int number = 0;
    // Each turn moves `begin` past a line end or to the end of the text, so the loop ends. A final
    // newline starts no further line: "a\n" is one line.
    while (begin < text.size() && !parser.Full()) {
        size_t next = 0;
        const size_t end = scenario::LineEnd(text, begin, &next);
        const std::string line = text.substr(begin, end - begin);
        // Counted for every line, blank or bad ones too, so the numbers agree with an editor's.
        ++number;
        // Such a line is reported and not parsed; the lines after it are still read.
        const size_t nul = line.find('\0');
        if (nul != std::string::npos) {
            parser.Error(number, "a NUL byte (column " + std::to_string(nul + 1) +
                                     "); a scenario script is UTF-8 text");
        } else {
            parser.Line(number, line);
        }
        begin = next;
    }
    parser.Finish(number);
    return result;
}

namespace scenario {
namespace {

// Gives the same kind of result as a parse, with no statements and one error, so callers handle a
// refused file like a bad script. The error has no line number, as no line was read.
ParseResult Refused(const std::string& path, const std::string& error, bool over_limit = false) {
    ParseResult result;
    result.scenario.file = path;
    result.errors.push_back(path + ": " + error);
    result.over_limit = over_limit;
    return result;
}

std::string TooLarge(const std::string& what) {
    // The shift by 20 turns bytes into units of 1048576, rounding down.
    return what + ", larger than the " + std::to_string(SE_SCENARIO_MAX_SCRIPT_BYTES >> 20) +
           " MB a scenario script may have (a limit of this tool); not read";
}

}  // namespace
}  // namespace scenario

ParseResult LoadScenarioFile(const std::string& path) {
    // Looked at before it is opened: a FIFO would wait for a writer (for
    // ever, before any time bound), a device may never end.
    const std::string kind = NotAFileKind(path);
    if (!kind.empty()) {
        return scenario::Refused(
            path, kind + ", not a scenario script" + (kind == "a directory" ? "" : "; not read"));
    }
    // 64-bit sizes on Windows too, where stat's are 32 bits.
#if defined(_WIN32)
    struct _stat64 status {};
    const bool sized = _stat64(path.c_str(), &status) == 0;
#else
    struct stat status {};
    const bool sized = stat(path.c_str(), &status) == 0;
#endif
    // A failed stat is no error here: opening the file below fails in its turn and gives the
    // reason. A known size over the limit is refused before anything is read.
    if (sized && static_cast<uint64_t>(status.st_size) > SE_SCENARIO_MAX_SCRIPT_BYTES)
        return scenario::Refused(
            path, scenario::TooLarge(std::to_string(status.st_size) + " bytes"), true);
    std::ifstream file(path, std::ios::binary);
    if (!file) return scenario::Refused(path, std::string("cannot open: ") + std::strerror(errno));
    std::string text;
    char chunk[65536];
    // The limit holds here as well, because a file can grow after stat. Reading stops once the
    // text passes it, at most one chunk beyond.
    while (file && text.size() <= SE_SCENARIO_MAX_SCRIPT_BYTES) {
        file.read(chunk, sizeof chunk);
        // The last read usually comes up short and sets the stream's fail state; gcount tells how
        // much of the chunk is real, so the tail is not lost.
        text.append(chunk, static_cast<size_t>(file.gcount()));
    }
    if (text.size() > SE_SCENARIO_MAX_SCRIPT_BYTES)
        return scenario::Refused(
            path,
            scenario::TooLarge("more than " + std::to_string(SE_SCENARIO_MAX_SCRIPT_BYTES) +
                               " bytes"),
            true);
    return ParseScenario(text, path);
}

}  // namespace semhost
