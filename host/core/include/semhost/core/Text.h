// The small texts every room of the host writes: numbers in hex, floats,
// addresses, and the enumeration lists of DT_ENUM pins.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace semhost {

// "0x1f": lower-case hex digits, padded with zeros to min_digits ("0x037f"
// for 4).
std::string Hex(uint32_t value, int min_digits = 0);

// An address as Hex, or "null".
std::string Pointer(const void* pointer);

// A float as "%.9g": nine significant digits read back to the very same float
// (1e30f is "1.00000002e+30"), so a message shows exactly what was sent. Traces,
// scenario messages and validation reports all use this one form.
std::string FloatText(float value);

// The four bytes of a float, and back: how the pin store keeps a DT_FLOAT pin.
// Inline, so that test programs without the host's library use them too.
inline uint32_t FloatBits(float value) {
    return std::bit_cast<uint32_t>(value);
}
inline float FloatFromBits(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// One item of an enumeration list.
struct EnumItem {
    std::string label;  // blanks around it removed
    int32_t value = 0;
    bool given = false;   // "label=value"; without "=value" it is the previous value + 1
    std::string text;     // the item as written, for messages
    std::string problem;  // "" when well formed, else "item \"...\" ..." saying why not
};

// The grammar of an enumeration list, the one that `semhost info` shows and
// the validator checks: items separated by commas (every comma separates two
// items, so "A=0," ends with an empty one); an item is a label, optionally
// followed by "=" and a decimal 32-bit integer, blanks around either ignored.
// The first item without a value is 0.
std::vector<EnumItem> ParseEnumList(const std::string& list);

// Text from outside (a script word, a pin name) fit for one line of a
// message: a backslash, NUL, control bytes and DEL as \\, \0, \t, \n, \r,
// \xNN; well-formed UTF-8 passes and any other byte from 0x80 up is \xNN, so
// the message is valid UTF-8, as are the characters that act on a terminal or
// reorder the line (C1 controls, U+2028/U+2029, bidirectional controls), each
// of their bytes as \xNN. Longer than `limit` bytes, it is cut there
// (never inside a character) with "... (N bytes)" after it.
std::string ShownText(const std::string& text, size_t limit = 80);

// Text for XML 1.0 (an element's content or a quoted attribute): & < > " '
// escaped; bytes that are not well-formed UTF-8 and characters XML cannot
// hold (the control characters but tab, newline and CR; U+FFFE, U+FFFF) are
// each U+FFFD, one per byte of a malformed sequence.
std::string XmlEscaped(const std::string& text);

#if defined(_WIN32)
// What the system says of a Windows error code, in UTF-8, followed by
// "(Windows error N)"; only the code when the system has no text for it.
std::string WindowsErrorText(unsigned long code);
#endif

}  // namespace semhost
