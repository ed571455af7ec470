// The numbers of a CSV row, formatted without the C library's printf: a float
// as printf's "%.9g" writes it (FloatText), and integers.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace semhost::csv {

enum : int {
    kFloatChars = 24,  // room for any text FloatChars writes ("-1.17549435e-38")
};

#if defined(_WIN32)
constexpr bool kNanWithoutSign = true;  // the Windows C runtime writes "nan" whatever the sign
#else
constexpr bool kNanWithoutSign = false;
#endif

// The nine digits of n (below 10^9), leading zeros included, two at a time,
// the two halves apart so that their divisions overlap.
inline void PutNineDigits(char* out, uint32_t n) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const uint32_t high = n / 10000;  // five digits
    const uint32_t low = n % 10000;   // four
    const uint32_t pairs[4] = {high / 100 % 100, high % 100, low / 100, low % 100};
    out[0] = static_cast<char>('0' + high / 10000);
    for (int i = 0; i < 4; ++i) {
        out[1 + 2 * i] = kPairs[2 * pairs[i]];
        out[2 + 2 * i] = kPairs[2 * pairs[i] + 1];
    }
}

// Copies `count` characters one by one: read back so soon after they were
// written a character at a time, wider loads would wait for those writes.
inline char* CopyFresh(char* out, const char* from, int count) {
    for (int i = 0; i < count; ++i) out[i] = from[i];
    return out + count;
}

// %.9g of the nine significant digits `digits` (10^8 <= digits < 10^9) times
// 10^(exponent - 8), for |exponent| < 100: fixed for -4 <= exponent < 9, else
// d.dddddddde+XX, with trailing zeros (and a point left alone) dropped.
inline char* PutG9(char* out, uint32_t digits, int exponent) {
    char all[9];
    PutNineDigits(all, digits);
    int used = 9;
    while (used > 1 && all[used - 1] == '0') --used;
    if (exponent < -4 || exponent >= 9) {
        *out++ = all[0];
        if (used > 1) {
            *out++ = '.';
            out = CopyFresh(out, all + 1, used - 1);
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        *out++ = static_cast<char>('0' + magnitude / 10);
        *out++ = static_cast<char>('0' + magnitude % 10);
        return out;
    }
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i) *out++ = '0';
        return CopyFresh(out, all, used);
    }
    const int point = exponent + 1;  // digits before the point
    if (used <= point) return CopyFresh(out, all, point);
    out = CopyFresh(out, all, point);
    *out++ = '.';
    return CopyFresh(out, all + point, used - point);
}

// The nine significant digits of |value| and its decimal exponent, exactly,
// in 64-bit integers: value = m * 2^e (m < 2^24), so value * 10^k is
// m * 5^k * 2^(e + k), and m * 5^k fits in 64 bits for k <= 17. Rounded half
// to even, as printf and to_chars round. For 10^-9 <= |value| < 10^9 (k from
// 0 to 17) and normal floats; false for the others, which to_chars writes.
inline bool G9Digits(uint32_t bits, uint32_t* digits, int* exponent) {
    static constexpr auto kPow5 = [] {
        std::array<uint64_t, 18> powers{};
        powers[0] = 1;
        for (size_t k = 1; k < powers.size(); ++k) powers[k] = powers[k - 1] * 5;
        return powers;
    }();
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    if (biased == 0 || biased == 0xFF) return false;  // zero, subnormal, infinite, NaN
    const uint64_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
    const int binary = biased - 127;  // 2^binary <= |value| < 2^(binary + 1)
    // floor(log10(|value|)) or one less: (binary * 1233) >> 12 is
    // floor(binary * log10(2)) for |binary| < 681.
    int decimal = (binary * 1233) >> 12;
    for (int attempt = 0; attempt < 2; ++attempt, ++decimal) {
        const int k = 8 - decimal;
        if (k < 0 || k > 17) return false;
        const uint64_t product = mantissa * kPow5[k];
        const int shift = (150 - biased) - k;  // value * 10^k = product / 2^shift
        uint64_t whole = 0;
        if (shift <= 0) {
            if (shift < -20) return false;
            whole = product << -shift;
        } else if (shift < 64) {
            whole = product >> shift;
            const uint64_t rest = product & ((uint64_t{1} << shift) - 1);
            const uint64_t half = uint64_t{1} << (shift - 1);
            if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
        }
        // the estimate was one short, or the digits rounded up to 10^9
        if (whole >= 1000000000u) continue;
        if (whole < 100000000u) return false;
        *digits = static_cast<uint32_t>(whole);
        *exponent = decimal;
        return true;
    }
    return false;
}

// The float of `bits` as printf("%.9g", value) writes it, into
// [first, first + kFloatChars). The sign is read from the bits, not with
// std::signbit: on x87 that is an fxam that waits for the value's load.
inline char* FloatChars(char* first, uint32_t bits) {
    uint32_t digits = 0;
    int exponent = 0;
    if (G9Digits(bits, &digits, &exponent)) {
        if ((bits >> 31) != 0) *first++ = '-';
        return PutG9(first, digits, exponent);
    }
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    if (kNanWithoutSign && std::isnan(value)) return std::copy_n("nan", 3, first);
    return std::to_chars(first, first + kFloatChars, static_cast<double>(value),
                         std::chars_format::general, 9)
        .ptr;
}

// An integer of the row (the elapsed time is 64-bit; 32-bit division is the
// cheaper one on this 32-bit tool).
template <typename Integer>
char* IntegerChars(char* first, char* last, Integer value) {
    if (value >= 0 && static_cast<uint64_t>(value) <= UINT32_MAX)
        return std::to_chars(first, last, static_cast<uint32_t>(value)).ptr;
    return std::to_chars(first, last, value).ptr;
}

// The text of an integer column that mostly grows by a little from one row
// to the next (the elapsed time, the clock): its digits are kept, and a step
// below 10^4 is added to them in place; any other value is written anew.
class Counter {
public:
    char* Put(char* out, int64_t value) {
        const bool step = m_set && m_value >= 0 && value >= m_value && value - m_value < 10000;
        if (!step || !Add(static_cast<uint32_t>(value - m_value))) {
            m_length =
                static_cast<int>(IntegerChars(m_text, m_text + sizeof m_text, value) - m_text);
        }
        m_value = value;
        m_set = true;
        return CopyFresh(out, m_text, m_length);
    }

private:
    // false when the sum needs one digit more (the digits are then not the sum).
    bool Add(uint32_t step) {
        for (int i = m_length - 1; i >= 0 && step != 0; --i) {
            const uint32_t sum = static_cast<uint32_t>(m_text[i] - '0') + step;
            m_text[i] = static_cast<char>('0' + sum % 10);
            step = sum / 10;
        }
        return step == 0;
    }

    int64_t m_value = 0;
    bool m_set = false;
    int m_length = 0;
    char m_text[20] = {};
};

}  // namespace semhost::csv
