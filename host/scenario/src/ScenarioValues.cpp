/*
 * Turns the text of script values into numbers and tests floats against them. ParseInteger and
 * IsNumber accept a text only if it is read to its end. ToFloat, BeyondFloat and ToInt32 make no
 * such check of their own, so they need text that IsNumber accepts: ToInt32 would read "12x" as
 * 12.
 */
#include "ScenarioValues.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace semhost::scenario {

std::string Where(const std::string& file, int line) {
    return file + ":" + std::to_string(line) + ": ";
}

bool ParseInteger(const std::string& text, int64_t* out) {
    if (text.empty()) return false;
    // strtoll sets errno on overflow but never clears it, so a stale error would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

bool IsNumber(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return *end == '\0';
}

bool BeyondFloat(const std::string& text) {
    // Only "inf" and "infinity" (any case, with a sign) hold an i.
    return std::isinf(ToFloat(text)) && text.find_first_of("iI") == std::string::npos;
}

float ToFloat(const std::string& text) {
    return std::strtof(text.c_str(), nullptr);
}

bool ToInt32(const std::string& text, int32_t* out) {
    int64_t i = 0;
    if (ParseInteger(text, &i)) {
        if (i < INT32_MIN || i > INT32_MAX) return false;
        *out = static_cast<int32_t>(i);
        return true;
    }
    // "1e3" gets here because strtoll stops at the e, and gives 1000; "1.5" fails the trunc test.
    // The range test must precede the cast, which is undefined beyond int32_t.
    double d = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(d) || d != std::trunc(d) || d < INT32_MIN || d > INT32_MAX) return false;
    *out = static_cast<int32_t>(d);
    return true;
}

bool CompareFloat(const std::string& compare, float actual, float wanted,
                  const std::optional<double>& tolerance) {
    double a = actual, w = wanted;
    if (compare == "==") {
        if (std::isnan(wanted)) return std::isnan(actual);
        if (tolerance) return std::fabs(a - w) <= *tolerance;
        if (wanted == 0.0f && std::signbit(wanted)) return actual == 0.0f && std::signbit(actual);
        return actual == wanted;
    }
    if (compare == "!=") return std::isnan(wanted) ? !std::isnan(actual) : !(actual == wanted);
    if (compare == "<") return a < w;
    if (compare == "<=") return a <= w;
    if (compare == ">") return a > w;
    // Any other operator text also lands here, as ">=".
    return a >= w;
}

}  // namespace semhost::scenario
