// SEDescribePinFromTable: a row is written exactly, nothing outside the table
// is, and the record's other fields keep the caller's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "se_sdk2/SEPinTable.h"

namespace {

// The table lookup is tested against a record prefilled with 0xA5 and compared whole, so a stray
// write to a field outside the row shows up as well as a wrong value.
constexpr unsigned char kPattern = 0xA5;

const char kList[] = "Off=0,On=1";
// A and B leave out the list, which stands for a pin without one.
const SEPinRow kRows[] = {
    {"A", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
    {"B", DR_OUT, DT_FSAMPLE, 0},
    {"C", DR_IN, DT_ENUM, IO_UI_COMMUNICATION | IO_UI_DUAL, kList},
};

SEPinProperties Patterned() {
    SEPinProperties p;
    std::memset(&p, kPattern, sizeof p);
    return p;
}

TEST(PinTable, WritesExactlyTheRowsFieldsAndTheListOnlyWhereTheRowHasOne) {
    for (int32_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const SEPinRow& row = kRows[index];
        SEPinProperties got = Patterned();
        ASSERT_TRUE(SEDescribePinFromTable(kRows, index, &got));

        SEPinProperties expected = Patterned();
        expected.name = row.name;
        expected.direction = row.direction;
        expected.datatype = row.datatype;
        expected.flags = row.flags;
        // For A and B the expected record keeps the pattern here, so even writing a null list
        // would fail the comparison.
        if (row.enum_list) expected.enum_list = row.enum_list;
        EXPECT_EQ(0, std::memcmp(&got, &expected, sizeof got));
    }
}

TEST(PinTable, AnIndexOutsideTheTableOrANullRecordWritesNothing) {
    const SEPinProperties untouched = Patterned();
    // 3 is the first index past the rows; the negative ones must fail rather than read before the
    // table.
    for (int32_t index :
         {3, 4, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(index);
        SEPinProperties got = Patterned();
        EXPECT_FALSE(SEDescribePinFromTable(kRows, index, &got));
        EXPECT_EQ(0, std::memcmp(&got, &untouched, sizeof got));
    }
    EXPECT_FALSE(SEDescribePinFromTable(kRows, 0, nullptr));
    // The count form: a shorter count ends the table early.
    SEPinProperties got = Patterned();
    // Row 2 exists in kRows, but a count of 2 allows only indexes 0 and 1.
    EXPECT_FALSE(SEDescribePinFromTable(kRows, 2, 2, &got));
    EXPECT_EQ(0, std::memcmp(&got, &untouched, sizeof got));
}

}  // namespace
