// The small texts of the host core: ShownText's escapes at the edge of every
// range it treats apart, the two texts of a log entry, and the names of
// requests, which scripts, logs and flags all use.
#include <gtest/gtest.h>

#include <string>

#include "semhost/core/LogText.h"
#include "semhost/core/Names.h"
#include "semhost/core/Text.h"

namespace {

using semhost::Side;

TEST(ShownText, EscapesCutsAndKeepsUtf8) {
    // The limit counts bytes of the text: "abcd" with a limit of 4 passes whole, while "ab" and a
    // two-byte character with a limit of 3 are cut after "ab", and the note gives the full length.
    // The text with a zero byte needs its length spelled out, or the string would end at the zero.
    // A backslash is doubled, so that a real one cannot be taken for the start of an escape.
    const struct {
        std::string text;
        size_t limit;
        std::string shown;
    } cases[] = {
        {"plain", 80, "plain"},
        {std::string("a\0b", 3), 80, "a\\0b"},
        {"tab\tcr\rlf\nbell\a\x1b[0m\x7f\\", 80, "tab\\tcr\\rlf\\nbell\\x07\\x1b[0m\\x7f\\\\"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", 80,
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"bad \xc3 \xff \xc0\xaf \xed\xa0\x80", 80, "bad \\xc3 \\xff \\xc0\\xaf \\xed\\xa0\\x80"},
        // C1 controls (NEL, CSI), the line separator, a right-to-left override
        // and an isolate are escaped; their neighbours U+00A0, U+2027, U+202F
        // and U+206A pass.
        {"\xc2\x85\xc2\x9b\xc2\xa0 \xe2\x80\xa7\xe2\x80\xa8 \xe2\x80\xae\xe2\x80\xaf "
         "\xe2\x81\xa6\xe2\x81\xaa",
         80,
         "\\xc2\\x85\\xc2\\x9b\xc2\xa0 \xe2\x80\xa7\\xe2\\x80\\xa8 \\xe2\\x80\\xae\xe2\x80\xaf "
         "\\xe2\\x81\\xa6\xe2\x81\xaa"},
        {std::string(1000000, 'x'), 8, "xxxxxxxx... (1000000 bytes)"},
        {"ab\xc3\xa9", 3, "ab... (4 bytes)"},  // never half a character
        {"abcd", 4, "abcd"},
    };
    for (const auto& c : cases) EXPECT_EQ(semhost::ShownText(c.text, c.limit), c.shown) << c.text;
}

// Each row is a character or byte at the edge of a range ShownText treats
// apart, between "<" and ">": shown as it is, or escaped byte by byte.
TEST(ShownText, EachRangeEndsExactlyAtItsEdges) {
    // The overlong rows spell a value that a shorter form can hold: C1 BF would be 0x7F, E0 9F BF
    // 0x7FF and F0 8F BF BF 0xFFFF. F4 90 80 80 would be 0x110000, one past the last character.
    // Rows on both sides of an edge, such as U+2065 and U+2066, catch a comparison that is off by
    // one.
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"last control byte", "\x1f", "\\x1f"},
        {"space", " ", " "},
        {"tilde", "~", "~"},
        {"DEL", "\x7f", "\\x7f"},
        {"U+0080, first C1 control", "\xc2\x80", "\\xc2\\x80"},
        {"U+009F, last C1 control", "\xc2\x9f", "\\xc2\\x9f"},
        {"U+00A0, after the C1 controls", "\xc2\xa0", "\xc2\xa0"},
        {"lead byte C1: overlong", "\xc1\xbf", "\\xc1\\xbf"},
        {"U+07FF, last of two bytes", "\xdf\xbf", "\xdf\xbf"},
        {"E0 9F: overlong", "\xe0\x9f\xbf", "\\xe0\\x9f\\xbf"},
        {"U+0800, first of three bytes", "\xe0\xa0\x80", "\xe0\xa0\x80"},
        {"U+D7FF, before the surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
        {"U+D800, a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"U+FFFF, last of three bytes", "\xef\xbf\xbf", "\xef\xbf\xbf"},
        {"F0 8F: overlong", "\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
        {"U+10000, first of four bytes", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
        {"U+10FFFF, the last character", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"F4 90: beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"lead byte F5", "\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
        {"a lead byte without its continuation", "\xc3(", "\\xc3("},
        {"U+2027, before the separators", "\xe2\x80\xa7", "\xe2\x80\xa7"},
        {"U+2028, line separator", "\xe2\x80\xa8", "\\xe2\\x80\\xa8"},
        {"U+202E, right-to-left override", "\xe2\x80\xae", "\\xe2\\x80\\xae"},
        {"U+202F, after the overrides", "\xe2\x80\xaf", "\xe2\x80\xaf"},
        {"U+2065, before the isolates", "\xe2\x81\xa5", "\xe2\x81\xa5"},
        {"U+2066, first isolate", "\xe2\x81\xa6", "\\xe2\\x81\\xa6"},
        {"U+2069, last isolate", "\xe2\x81\xa9", "\\xe2\\x81\\xa9"},
        {"U+206A, after the isolates", "\xe2\x81\xaa", "\xe2\x81\xaa"},
    };
    for (const auto& c : cases) {
        // The brackets show that the neighbours survive: a broken sequence must not swallow the
        // byte after it, be it "(" or ">". No limit is passed, so the default applies.
        EXPECT_EQ(semhost::ShownText("<" + c.text + ">"), "<" + c.shown + ">") << c.what;
    }
}

TEST(LogText, CallsAndRequestsInTheFormsTheToolsPrint) {
    semhost::LogEntry process;
    process.kind = semhost::LogKind::Call;
    process.instance = 3;
    process.opcode = semhost::SE_CALL_PROCESS;
    process.index = 5;
    process.value = 64;
    // The entries are copied from one another, so a field keeps its value until it is set again.
    // This one still carries the value 64, which its text leaves out, and all four remain of kind
    // Call.
    semhost::LogEntry event = process;
    event.opcode = semhost::SE_CALL_EVENT;
    event.index = ET_DATA;
    semhost::LogEntry dispatch = process;
    dispatch.side = Side::Gui;
    dispatch.opcode = GOP_IDLE;
    dispatch.index = 0;
    dispatch.value = -1;
    // 0.1 has no exact binary form. Nine significant digits, enough to tell any two floats apart,
    // show it as 0.100000001.
    dispatch.opt = 0.1f;
    dispatch.time_ms = 10;
    int word = 0;
    semhost::LogEntry audio = dispatch;
    audio.side = Side::Audio;
    audio.opcode = OP_OPEN;
    audio.ptr = &word;
    EXPECT_EQ(semhost::CallText(process), "process function of instance 3 (offset 5, 64 samples)");
    // Appended, not "text" + ...: GCC 12 at -O3 warns of an overlapping copy in
    // operator+(const char*, string&&), which breaks the optimised builds.
    std::string event_text = "event entry of instance 3 (type ";
    event_text += std::to_string(ET_DATA) + ")";
    EXPECT_EQ(semhost::CallText(event), event_text);
    // The opcode 10 is written out here, so this also fixes the number of GOP_IDLE; the texts for
    // ET_DATA and OP_OPEN take theirs from the constants.
    EXPECT_EQ(
        semhost::CallText(dispatch),
        "GUI opcode 10 to instance 3 (index 0, value -1, ptr null, opt 0.100000001) at 10 ms");
    std::string audio_text = "audio opcode ";
    audio_text += std::to_string(OP_OPEN) + " to instance 3 (index 0, value -1, ptr " +
                  semhost::Pointer(&word) + ", opt 0.100000001) at 10 ms";
    EXPECT_EQ(semhost::CallText(audio), audio_text);

    // The same fields in two forms: the line leaves out opt, and the script text carries it. A
    // code without a name reads "request 50" in the line but is the bare number in the script
    // text.
    const struct {
        Side side;
        int32_t opcode;
        const char* line;    // RequestLine
        const char* script;  // ScriptRequestText
    } requests[] = {
        {Side::Audio, HR_GET_PIN_BUFFER, "HR_GET_PIN_BUFFER(index 2, value -7)",
         "HR_GET_PIN_BUFFER(index=2 value=-7 opt=1.5)"},
        // The code of an audio request on the GUI side is a GUI request.
        {Side::Gui, HR_GET_PIN_COUNT, "GHR_GET_PIN_VALUE(index 2, value -7)",
         "GHR_GET_PIN_VALUE(index=2 value=-7 opt=1.5)"},
        {Side::Gui, 50, "request 50(index 2, value -7)", "50(index=2 value=-7 opt=1.5)"},
        {Side::Audio, -1, "request -1(index 2, value -7)", "-1(index=2 value=-7 opt=1.5)"},
    };
    for (const auto& r : requests) {
        semhost::LogEntry e;
        e.side = r.side;
        e.opcode = r.opcode;
        e.index = 2;
        e.value = -7;
        e.opt = 1.5f;
        EXPECT_EQ(semhost::RequestLine(e), r.line);
        EXPECT_EQ(semhost::ScriptRequestText(e), r.script);
    }
}

TEST(RequestNames, EveryNameLeadsBackToItsCodeAndSide) {
    // Every code either side may send, a little beyond the framework's: each
    // named one is found by its name, on its side, and nothing else is.
    int named = 0;
    for (Side side : {Side::Audio, Side::Gui}) {
        // The range takes in codes without a name, -1 among them, for which RequestName must fall
        // back to the number.
        for (int32_t code = -1; code < 64; ++code) {
            const char* name = side == Side::Audio ? semhost::AudioRequestName(code)
                                                   : semhost::GuiRequestName(code);
            std::string text = semhost::RequestName(side, code);
            if (!name) {
                EXPECT_EQ(text, "request " + std::to_string(code));
                continue;
            }
            ++named;
            EXPECT_EQ(text, name);
            // Matching only at the start keeps a "GHR_" name from passing as an "HR_" one.
            EXPECT_EQ(text.rfind(side == Side::Audio ? "HR_" : "GHR_", 0), 0u) << text;
            auto found = semhost::FindRequestByName(name);
            ASSERT_TRUE(found.has_value()) << name;
            EXPECT_EQ(found->side, side) << name;
            // Getting the same code back also shows that no two codes in the range share a name on
            // one side.
            EXPECT_EQ(found->code, code) << name;
        }
    }
    // If every lookup gave null, the loop would pass without testing a single name.
    EXPECT_GT(named, 0);
    // The loop would still pass if two names were swapped in both directions of the lookup; these
    // rows tie spelled-out names to their constants.
    const struct {
        const char* name;
        Side side;
        int32_t code;
    } spelled[] = {
        {"HR_QUEUE_EVENT", Side::Audio, HR_QUEUE_EVENT},
        {"HR_PROCESS_FUNCTION_CHANGED", Side::Audio, HR_PROCESS_FUNCTION_CHANGED},
        {"GHR_SET_PIN_TEXT", Side::Gui, GHR_SET_PIN_TEXT},
        {"GHR_SET_IDLE", Side::Gui, GHR_SET_IDLE},
    };
    for (const auto& s : spelled) {
        auto found = semhost::FindRequestByName(s.name);
        ASSERT_TRUE(found.has_value()) << s.name;
        EXPECT_EQ(found->side, s.side) << s.name;
        EXPECT_EQ(found->code, s.code) << s.name;
    }
    // Only the exact name is found: a number, a bare prefix, lower case, a trailing space and the
    // fallback form "request 7" are all refused.
    for (const char* stranger : {"", "14", "HR_", "hr_queue_event", "GHR_SET_IDLE ", "request 7"})
        EXPECT_FALSE(semhost::FindRequestByName(stranger).has_value()) << stranger;
}

TEST(DataTypeNames, EachDatatypeAndAnUnknownOne) {
    const struct {
        int32_t datatype;
        const char* name;
    } cases[] = {{DT_ENUM, "enum"},   {DT_BOOL, "bool"}, {DT_FSAMPLE, "fsample"},
                 {DT_FLOAT, "float"}, {DT_INT, "int"},   {99, "datatype 99"}};
    for (const auto& c : cases) EXPECT_EQ(semhost::DataTypeName(c.datatype), c.name);
}

}  // namespace
