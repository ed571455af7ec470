// What several check families use: texts of module data, the values a host
// may hold, and the steps that drive a session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Session.h"

namespace semhost::validate {

enum : int32_t {
    kMaxDescriptions = SE_MAX_PIN_DESCRIPTIONS,  // a pin walk must end before this
    kMaxText = 4096,                             // a module text must end within this
    kBusyMs = 200,                               // idle time while a module is busy
    kFill = 0xA5,                                // the pattern records are pre-filled with
};

// A module text: "\"...\"", or why it cannot be read.
bool TextOk(const char* text, std::string* shown);
// prefix + number, built by appending: GCC 12 warns (-Wrestrict, wrongly) on
// "literal" + std::to_string(n) at -O3.
std::string Named(const char* prefix, int64_t number);
void FillPattern(void* record, size_t size);
// "opcode 4 (index 0, value 0, opt 0)", a dispatcher call as a failure names it.
std::string OpText(int32_t opcode, int32_t index, int32_t value, float opt);

// Float values no module may choke on: NaN, +-inf, +-1e30, -1, 0, -0.
extern const float kFloatValues[8];
// Integer values for a pin: the edges of int32 and, for an enum, each value +-1.
std::vector<int32_t> IntValues(const PinInfo& pin);

void SetEveryPin(Context& c, Session& s, Instance& instance, int32_t int_value, float float_value);
void SetBoolPins(Context& c, Session& s, Instance& instance, int32_t value);
void Advance(Context& c, Session& s, uint32_t ms);

}  // namespace semhost::validate
