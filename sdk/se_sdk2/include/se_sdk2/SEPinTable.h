// A module's pin descriptions as a constant table. A module's DescribePin
// answers from it with one call:
//
//     constexpr SEPinRow kPins[] = {
//         {"Gain", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
//         {"Mode", DR_IN, DT_ENUM, IO_UI_COMMUNICATION, "Off=0,On=1"},
//     };
//     bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
//         return SEDescribePinFromTable(kPins, index, properties);
//     }
//
// The row's position in the table is the pin's description index, which the
// host stores with saved patches: a new pin goes at the end, and an existing
// row never moves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "se_sdk2/se_records.h"

struct SEPinRow {
    const char* name;                 // static text
    int32_t direction;                // DR_IN or DR_OUT
    int32_t datatype;                 // DT_ code
    int32_t flags;                    // IO_ flags
    const char* enum_list = nullptr;  // DT_ENUM pins: "Label=value,..."; written only when set
};

// Fills *properties from rows[index] and returns true; for an index outside
// 0..count-1 (negative ones included) or a null record, returns false and
// writes nothing. Writes only name, direction, datatype, flags and, where the
// row has one, enum_list: the other fields keep what the caller put there
// (GetPinProperties zeroes the record first; a pin with a variable of its
// object sets variable_address after this call).
inline bool SEDescribePinFromTable(const SEPinRow* rows, int32_t count, int32_t index,
                                   SEPinProperties* properties) {
    if (index < 0 || index >= count || rows == nullptr || properties == nullptr) return false;
    const SEPinRow& row = rows[index];
    properties->name = row.name;
    properties->direction = row.direction;
    properties->datatype = row.datatype;
    if (row.enum_list != nullptr) properties->enum_list = row.enum_list;
    properties->flags = row.flags;
    return true;
}

template <std::size_t N>
inline bool SEDescribePinFromTable(const SEPinRow (&rows)[N], int32_t index,
                                   SEPinProperties* properties) {
    static_assert(N <= 0x7FFFFFFF, "a pin index is a signed 32-bit number");
    return SEDescribePinFromTable(rows, static_cast<int32_t>(N), index, properties);
}
