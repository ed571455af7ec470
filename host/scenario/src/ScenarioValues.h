// What the scenario parser and runner share: message places and the number
// forms of the language (docs/scenarios.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "semhost/core/Host.h"

namespace semhost::scenario {

// The longest block a script may ask for (`block-size`): the host's pin
// buffers hold this many samples.
inline constexpr int32_t kMaxBlockSamples = SE_MAX_BLOCK_SIZE;

// "FILE:LINE: ", the start of every message about a statement.
std::string Where(const std::string& file, int line);

// A whole number as C writes it (decimal, 0x hex, 0 octal), in 64 bits.
bool ParseInteger(const std::string& text, int64_t* out);
// A VALUE as C reads it, plus nan, inf, -inf, -0 (which strtod reads too).
bool IsNumber(const std::string& text);
// A finite literal (not inf, nan) whose float is infinite: beyond the float range.
bool BeyondFloat(const std::string& text);
// Rounded once to single precision: strtof, never strtod then a cast.
float ToFloat(const std::string& text);
// A VALUE that is a 32-bit integer (written as one, or as a whole float).
bool ToInt32(const std::string& text, int32_t* out);

// A float compared as `expect` compares float pins: `== nan` matches any NaN,
// `== -0` only negative zero, a tolerance makes `==` a distance test, and
// the other comparisons follow C.
bool CompareFloat(const std::string& compare, float actual, float wanted,
                  const std::optional<double>& tolerance);

}  // namespace semhost::scenario
