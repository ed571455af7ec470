// The scenario parser's side of the statement table: the words of one line
// and the checks a statement's parse function builds from. Every check that
// fails reports its error on the line and answers false, so a parse function
// is a chain of them (ScenarioStatements.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "semhost/scenario/Scenario.h"

namespace semhost::scenario {

struct Word {
    std::string text;
    bool quoted = false;
};

class StatementParser {
public:
    StatementParser(const std::string& file, ParseResult* result, const ParseLimits& limits = {})
        : m_file(file), m_result(result), m_limits(limits) {}

    // One line of the script, numbered from 1.
    void Line(int line, const std::string& raw);
    // After the last line (`lines` of them).
    void Finish(int lines);
    // An error on `line`, kept up to the limit, counted beyond.
    void Error(int line, const std::string& message);
    // Whether the script went past the statements' limit: no line after it
    // is read.
    bool Full() const { return m_result->over_limit; }

    // ---- For the parse functions. Indices count every word of the line,
    // the keyword's included.
    size_t Size() const { return m_words.size(); }
    const Word& At(size_t at) const { return m_words[at]; }
    // Whether word `at` is there, unquoted, and reads `text`.
    bool Reads(size_t at, const char* text) const;

    bool Fail(const std::string& message);
    // `usage: ...` with the statement's usage unless the line has from
    // `min` to `max` words, the keyword's included.
    bool Count(size_t min, size_t max);
    bool Usage() { return Fail(std::string("usage: ") + m_kind->usage); }
    bool Int(size_t at, int64_t lo, int64_t hi, int64_t* out, const std::string& what);
    // PIN [in|out] starting at `at`; advances `at` past it.
    bool Pin(size_t* at, PinRef* pin);
    // A VALUE as written, checked.
    bool Value(size_t at, std::string* value);
    // A VALUE as C reads it.
    bool Number(size_t at, double* out);
    // REQUEST [index=I] [value=V] [opt=F] from `at` to the end of the line.
    bool Request(size_t at, Statement* s);
    // REQUEST... or `none` from `at` to the end of the line.
    bool RequestList(size_t at, Statement* s);
    // OP at `at`, one of == != < <= > >=; the usage when there is none.
    bool Compare(size_t at, Statement* s);
    // `+- TOL` or `tol TOL` at `at`, the end of an expectation.
    bool Tolerance(size_t at, Statement* s);
    // PIN[FIRST..LAST] (range) or PIN[INDEX] from word 2: the pin, then the
    // sample clocks into s->first and s->last; *at past the brackets.
    bool SamplePin(bool range, size_t* at, Statement* s);

private:
    bool Parse(Statement* s);

    std::string m_file;
    ParseResult* m_result;
    ParseLimits m_limits;
    int m_line = 0;
    std::vector<Word> m_words;
    const StatementKind* m_kind = nullptr;  // the statement being parsed
    bool m_seen_statement = false;
    int64_t m_unshown_errors = 0;  // beyond the limit
    int m_last_error_line = 0;
};

}  // namespace semhost::scenario
