/*
 * Formats values and foreign text for people and for XML, and parses the enum lists of pins.
 * ParseEnumList leans on Trim and IntegerProblem and records a problem in the item instead of
 * stopping. ShownText and XmlEscaped walk their input by the same UTF-8 check, Utf8Length, and
 * differ in what they do with bytes that fail it: one shows them as hex, the other replaces them.
 * No state is kept between calls.
 */
#include "semhost/core/Text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace semhost {
namespace {

// Strips spaces and tabs only. Text of nothing else gives "", since both searches then return npos
// and the subtraction would mean nothing.
std::string Trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    return b == std::string::npos ? "" : text.substr(b, e - b + 1);
}

// A decimal integer with an optional sign, in 32 bits; "" when it is one.
std::string IntegerProblem(const std::string& number, int32_t* value) {
    // Index of the first digit, past one sign at most. A lone "-" gives 1, which equals its size,
    // so it is refused as having no digits.
    size_t digits = !number.empty() && (number[0] == '-' || number[0] == '+') ? 1 : 0;
    if (digits >= number.size() ||
        number.find_first_not_of("0123456789", digits) != std::string::npos)
        return "\"" + number + "\" is not an integer";
    // strtoll saturates at the 64-bit limits instead of wrapping, so a huge number still fails the
    // range test below.
    long long v = std::strtoll(number.c_str(), nullptr, 10);
    // More than 12 characters is beyond 32 bits whatever strtoll made of it.
    if (number.size() > 12 || v < INT32_MIN || v > INT32_MAX) return "value out of 32-bit range";
    *value = static_cast<int32_t>(v);
    // *value is written only on success; ParseEnumList counts on its default surviving a failed
    // parse.
    return "";
}

}  // namespace

// The buffer holds "0x", up to 13 digits and the terminator; snprintf would cut a larger
// min_digits short.
std::string Hex(uint32_t value, int min_digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*" PRIx32, min_digits, value);
    return text;
}

// The cast keeps the low 32 bits, which is the whole address in a 32-bit program.
std::string Pointer(const void* pointer) {
    return pointer ? Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer))) : "null";
}

// Nine significant digits are enough to read the same float back: 0.1f is shown as 0.100000001.
std::string FloatText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// An item without "=" takes the value after its predecessor's, starting from 0: "a,b=5,c" gives 0,
// 5 and 6. Faulty items stay in the result with their problem set, so positions match the list. An
// empty list has no items, but a trailing comma adds one with an empty label.
std::vector<EnumItem> ParseEnumList(const std::string& list) {
    std::vector<EnumItem> items;
    if (list.empty()) return items;
    int32_t next = 0;
    size_t start = 0;
    for (;;) {
        size_t end = list.find(',', start);
        EnumItem item;
        item.text = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = item.text.find('=');
        item.label = Trim(item.text.substr(0, eq));
        // The default stands unless a valid number replaces it: in "a,b=x,c" b keeps 1 and c gets
        // 2.
        item.value = next;
        const std::string quoted = "item \"" + item.text + "\"";
        if (item.label.empty()) item.problem = quoted + " has no label";
        if (eq != std::string::npos) {
            item.given = true;
            std::string problem = IntegerProblem(Trim(item.text.substr(eq + 1)), &item.value);
            // The first problem found is kept, so a missing label is reported ahead of a bad
            // number.
            if (item.problem.empty() && !problem.empty()) item.problem = quoted + ": " + problem;
        }
        // Added as unsigned because signed overflow is undefined; after 2147483647 the count goes
        // on at -2147483648.
        next = static_cast<int32_t>(static_cast<uint32_t>(item.value) + 1u);
        items.push_back(std::move(item));
        if (end == std::string::npos) return items;
        start = end + 1;
    }
}

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0.
size_t Utf8Length(const std::string& text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and 0xF5
    // and up would pass U+10FFFF, so none of them may lead.
    size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    // Must come before the read of the second byte, which a sequence cut off at the end of the
    // text does not have.
    if (length == 0 || at + length > text.size()) return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) ||
        (c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F))
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Characters that are well-formed UTF-8 and still act on a terminal or on
// how a line reads: the C1 controls (U+0080..U+009F; U+009B starts an escape
// sequence on some terminals), the line and paragraph separators, and the
// bidirectional embeddings, overrides and isolates, which reorder the text
// after them. `sequence` is a well-formed sequence of `length` 2 or 3.
bool IsActingCharacter(const unsigned char* sequence, size_t length) {
    if (length == 2) return sequence[0] == 0xC2 && sequence[1] <= 0x9F;
    if (length != 3 || sequence[0] != 0xE2) return false;
    // The last two bytes joined, so that a range of characters becomes a range of numbers: U+202E
    // is E2 80 AE, hence 0x80AE.
    const uint32_t low = static_cast<uint32_t>(sequence[1]) << 8 | sequence[2];
    return (low >= 0x80A8 && low <= 0x80AE) ||  // U+2028..U+202E
           (low >= 0x81A6 && low <= 0x81A9);    // U+2066..U+2069
}

}  // namespace

// The limit counts bytes of the input, not of the longer escaped output, and a character is never
// split. With limit 2, "h" followed by a two-byte character and "llo" shows as "h... (6 bytes)".
std::string ShownText(const std::string& text, size_t limit) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // 0 marks a byte that starts no valid sequence. It is counted as one byte wherever the
        // position moves, or the loop would stand still.
        const size_t length = c >= 0x80 ? Utf8Length(text, i) : 1;
        if (i + std::max<size_t>(length, 1) > limit) break;
        char hex[8];
        if (length > 1 &&
            IsActingCharacter(reinterpret_cast<const unsigned char*>(text.data()) + i, length)) {
            for (size_t k = 0; k < length; ++k) {
                std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[i + k]));
                out += hex;
            }
        } else if (length > 1) {
            out.append(text, i, length);
        } else if (c == '\\') {
            // Doubled so that a backslash in the text cannot be mistaken for the start of an
            // escape written here.
            out += "\\\\";
        } else if (c == 0) {
            out += "\\0";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7f) {
            // Control bytes, DEL, and bytes that are not part of valid UTF-8.
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
        i += std::max<size_t>(length, 1);
    }
    // Reached with input left over only when the limit stopped the loop; the size given is that of
    // the whole text.
    if (i < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c >= 0x80 ? Utf8Length(text, i) : 1;
        // U+FFFE and U+FFFF are well-formed UTF-8 that XML 1.0 still cannot hold.
        const bool noncharacter = length == 3 && c == 0xEF &&
                                  static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                                  static_cast<unsigned char>(text[i + 2]) >= 0xBE;
        // An invalid byte is replaced singly and the scan resumes at the next one, while a
        // noncharacter's three bytes become one replacement. Among the control characters below
        // 0x20, XML 1.0 allows only tab, line feed and carriage return.
        if (length == 0 || noncharacter || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            i += std::max<size_t>(length, 1);
            continue;
        }
        // The lead byte of a longer sequence is 0xC2 or more, so it matches no case and the whole
        // sequence is copied by the default.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

#if defined(_WIN32)
std::string WindowsErrorText(unsigned long code) {
    const std::string number = "Windows error " + std::to_string(code);
    wchar_t* wide = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer, so it is passed the
    // address of `wide`, and LocalFree must release it. IGNORE_INSERTS leaves "%1" in place, as no
    // arguments are supplied.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
    std::string text;
    if (length != 0 && wide != nullptr) {
        // The first call only measures. The length is passed explicitly, so no terminator is
        // counted or written into the string.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr,
                                              0, nullptr, nullptr);
        if (bytes > 0) {
            text.resize(static_cast<size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), bytes,
                                nullptr, nullptr);
        }
    }
    if (wide != nullptr) LocalFree(wide);
    // One line, without the final full stop; an insert left as "%1" names the file.
    while (!text.empty() && std::strchr(" \t\r\n.", text.back()) != nullptr) text.pop_back();
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    // The replacement contains no "%1", so searching again from the start comes to an end.
    for (size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1"))
        text.replace(at, 2, "the file");
    return text.empty() ? number : text + " (" + number + ")";
}
#endif

}  // namespace semhost
