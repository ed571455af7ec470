// The numbers of the binary interface, written out. The framework and the
// stand-in host both take their codes from se_records.h, so a changed number
// there (two opcodes swapped, a request code moved by one) changes both sides
// at once and every behaviour test still passes; saved patches and the real
// host know only the numbers. Each named constant is compared here with the
// number the host uses for it.
#include <gtest/gtest.h>

#include <cstdint>

#include "se_sdk2/se_records.h"

namespace {

struct Code {
    const char* name;
    int64_t named;   // the header's constant
    int64_t number;  // what the host and saved patches know
};

#define SE_CODE(name, number) \
    { #name, static_cast < int64_t>(name), number }

const Code kCodes[] = {
    // makeModule's object types, the record magics and versions, the properties.
    SE_CODE(MT_AUDIO, 1),
    SE_CODE(MT_GUI, 2),
    SE_CODE(SE_MAGIC_AUDIO, 0x5345504C),
    SE_CODE(SE_MAGIC_GUI, 0x5345504D),
    SE_CODE(SE_RECORD_VERSION, 1),
    SE_CODE(SE_PROPERTY_A, 512),
    SE_CODE(SE_PROPERTY_B, 256),
    SE_CODE(SE_SDK_VERSION, 2230),
    SE_CODE(SE_PROCESS_INFO_VERSION, 1),
    SE_CODE(SE_MEMBER_POINTER_SIZE, 8),
    SE_CODE(SE_PROCESS_INFO_KIND, 1002),
    // Audio dispatcher opcodes.
    SE_CODE(OP_OPEN, 0),
    SE_CODE(OP_CLOSE, 1),
    SE_CODE(OP_SET_SAMPLE_RATE, 2),
    SE_CODE(OP_SET_BLOCK_SIZE, 3),
    SE_CODE(OP_DESCRIBE_PIN, 6),
    SE_CODE(OP_RESERVED_7, 7),
    SE_CODE(OP_NOTIFY, 8),
    SE_CODE(OP_RESERVED_10, 10),
    SE_CODE(OP_MESSAGE, 12),
    SE_CODE(OP_GET_PROCESS_INFO, 13),
    // Audio host requests.
    SE_CODE(HR_PIN_DATA, 0),
    SE_CODE(HR_PIN_QUERY, 1),
    SE_CODE(HR_GET_SAMPLE_CLOCK, 3),
    SE_CODE(HR_TRANSMIT_PIN_STATUS, 4),
    SE_CODE(HR_GET_PIN_BUFFER, 7),
    SE_CODE(HR_GET_BUFFER_CLOCK, 8),
    SE_CODE(HR_NOTHING_TO_PROCESS, 10),
    SE_CODE(HR_GET_PIN_COUNT, 14),
    SE_CODE(HR_QUEUE_EVENT, 19),
    SE_CODE(HR_PROCESS_FUNCTION_CHANGED, 22),
    // Pin directions, datatypes and flags.
    SE_CODE(DR_IN, 0),
    SE_CODE(DR_OUT, 1),
    SE_CODE(DT_ENUM, 0),
    SE_CODE(DT_BOOL, 4),
    SE_CODE(DT_FSAMPLE, 5),
    SE_CODE(DT_FLOAT, 6),
    SE_CODE(DT_INT, 8),
    SE_CODE(IO_AUTO_REPEAT, 0x8),
    SE_CODE(IO_PRIVATE, 0x100),
    SE_CODE(IO_UI_COMMUNICATION, 0x400),
    SE_CODE(IO_UI_DUAL, 0x8000),
    SE_CODE(IO_PATCH_STORE, 0x10000),
    // Event types.
    SE_CODE(ET_PIN_STATUS, 0),
    SE_CODE(ET_DATA, 2),
    SE_CODE(ET_CALL_FUNCTION, 21),
    // GUI dispatcher opcodes.
    SE_CODE(GOP_INITIALISE, 0),
    SE_CODE(GOP_CLOSE, 1),
    SE_CODE(GOP_OPCODE2, 2),
    SE_CODE(GOP_OPCODE3, 3),
    SE_CODE(GOP_OPCODE4, 4),
    SE_CODE(GOP_OPCODE5, 5),
    SE_CODE(GOP_OPCODE6, 6),
    SE_CODE(GOP_PIN_CHANGED, 7),
    SE_CODE(GOP_OPCODE8, 8),
    SE_CODE(GOP_OPCODE9, 9),
    SE_CODE(GOP_IDLE, 10),
    SE_CODE(GOP_OPCODE11, 11),
    SE_CODE(GOP_OPCODE12, 12),
    SE_CODE(GOP_LAST, 12),
    // GUI host requests.
    SE_CODE(GHR_SET_PIN_TEXT, 6),
    SE_CODE(GHR_GET_PIN_TEXT, 7),
    SE_CODE(GHR_REQUEST_8, 8),
    SE_CODE(GHR_GET_PIN_VALUE, 14),
    SE_CODE(GHR_SET_PIN_VALUE, 15),
    SE_CODE(GHR_GET_PIN_WIDE_TEXT, 17),
    SE_CODE(GHR_REQUEST_18, 18),
    SE_CODE(GHR_REQUEST_19, 19),
    SE_CODE(GHR_QUERY_20, 20),
    SE_CODE(GHR_SET_IDLE, 22),
};

#undef SE_CODE

TEST(AbiNumbers, EveryNamedCodeHasItsWireNumber) {
    for (const Code& c : kCodes) {
        EXPECT_EQ(c.named, c.number) << c.name;
    }
}

}  // namespace
