// Each shipped module's pin table as the host reads it: the module library is
// loaded, the audio object made with type 1, and audio opcode 6 asked for
// every index, with the record read byte by byte at its offsets. Nothing here
// comes from the framework's headers or the modules' pin enumerators, so two
// pins swapped together with their table rows and enumerator values, or a
// datatype code changed on both sides, are caught: a saved patch addresses
// pins by these indexes and knows only these numbers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

// The platform seam that a native module library leaves for its loader; the
// descriptions use neither function.
extern "C" int32_t se_platform_tick_count(void) {
    return 0;
}
extern "C" int16_t se_platform_ctrl_key_state(void) {
    return 0;
}

namespace {

static_assert(sizeof(void*) == 4, "the records have 32-bit pointers");

typedef int32_t (*HostCallback)(void* record, int32_t opcode, int32_t index, int32_t value,
                                void* ptr, float opt);
typedef int32_t (*Dispatcher)(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                              float opt);
typedef int32_t (*GetModuleProperties)(int32_t index, void* info);
typedef void* (*MakeModule)(int32_t index, int32_t type, HostCallback callback, void* handle);

int g_requests = 0;
int32_t AnswerNothing(void*, int32_t, int32_t, int32_t, void*, float) {
    ++g_requests;
    return 0;  // also 0 pins for the audio side, so nothing is bound
}

struct Row {
    const char* name;
    int32_t direction;      // 0 in, 1 out
    int32_t datatype;       // 0 enum, 4 bool, 6 float
    const char* enum_list;  // enum rows only
};

struct ModuleTable {
    const char* library;
    const char* module_name;
    const Row* rows;
    int32_t count;
};

const Row kRotaflux[] = {
    {"Mouse Down", 1, 4, nullptr},
    {"Animation Position", 0, 6, nullptr},
    {"Increment", 0, 6, nullptr},
    {"Animation Position", 1, 6, nullptr},
    {"Mode", 0, 0, "Shuttle=0,Click-up Ctrl-Click-down=1"},
    {"Infinite ?", 0, 0, "No=0,Yes=1"},
};

const Row kHoldmeter[] = {
    {"Mouse Down", 1, 4, nullptr},
    {"Bool input", 0, 4, nullptr},
    {"Click Duration (ms)", 0, 6, nullptr},
    {"Mode", 0, 0, "Animatition Position=0,MilliSeconds=1"},
    {"Maximum Duration (ms)", 0, 6, nullptr},
    {"Output", 1, 6, nullptr},
    {"Delay (ms)", 0, 6, nullptr},
};

const ModuleTable kModules[] = {
    {SE_ROTAFLUX_SO, "rv_Rotaflux", kRotaflux, 6},
    {SE_HOLDMETER_SO, "rv_Holdmeter", kHoldmeter, 7},
};

constexpr int32_t kFlagsUiCommunication = 1024;
constexpr unsigned char kSentinel = 0xA5;

uint32_t Word(const unsigned char* record, size_t offset) {
    uint32_t word;
    std::memcpy(&word, record + offset, sizeof word);
    return word;
}

const char* Text(const unsigned char* record, size_t offset) {
    const char* text;
    std::memcpy(&text, record + offset, sizeof text);
    return text;
}

bool Untouched(const unsigned char* record, size_t offset, size_t size) {
    for (size_t i = offset; i < offset + size; ++i) {
        if (record[i] != kSentinel) return false;
    }
    return true;
}

TEST(ShippedPinTables, EachIndexDescribesItsRowByteForByte) {
    for (const ModuleTable& m : kModules) {
        SCOPED_TRACE(m.module_name);
        void* library = dlopen(m.library, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto properties =
            reinterpret_cast<GetModuleProperties>(dlsym(library, "getModuleProperties"));
        auto make = reinterpret_cast<MakeModule>(dlsym(library, "makeModule"));
        ASSERT_NE(properties, nullptr);
        ASSERT_NE(make, nullptr);

        unsigned char info[24] = {};
        ASSERT_EQ(properties(0, info), 1);
        ASSERT_NE(Text(info, 0), nullptr);
        EXPECT_STREQ(Text(info, 0), m.module_name);

        g_requests = 0;
        int handle = 0;
        auto* record = static_cast<unsigned char*>(make(0, 1, &AnswerNothing, &handle));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Word(record, 0), 0x5345504Cu) << "not an audio record";
        Dispatcher dispatch;
        std::memcpy(&dispatch, record + 20, sizeof dispatch);
        ASSERT_NE(dispatch, nullptr);

        for (int32_t i = 0; i < m.count; ++i) {
            const Row& row = m.rows[i];
            SCOPED_TRACE(testing::Message() << "pin " << i << " \"" << row.name << "\"");
            unsigned char pin[32];
            std::memset(pin, kSentinel, sizeof pin);
            ASSERT_EQ(dispatch(record, 6, i, 0, pin, 0.0f), 1);
            ASSERT_NE(Text(pin, 12), nullptr);
            EXPECT_STREQ(Text(pin, 12), row.name);
            EXPECT_EQ(Word(pin, 4), static_cast<uint32_t>(row.direction)) << "direction";
            EXPECT_EQ(Word(pin, 8), static_cast<uint32_t>(row.datatype)) << "datatype";
            EXPECT_EQ(Word(pin, 24), static_cast<uint32_t>(kFlagsUiCommunication)) << "flags";
            if (row.enum_list) {
                ASSERT_NE(Text(pin, 20), nullptr);
                EXPECT_STREQ(Text(pin, 20), row.enum_list);
            } else {
                EXPECT_TRUE(Untouched(pin, 20, 4)) << "a list on a pin without one";
            }
            // No variable, and the reserved words as the caller left them.
            EXPECT_TRUE(Untouched(pin, 0, 4)) << "variable address";
            EXPECT_TRUE(Untouched(pin, 16, 4)) << "reserved word at 16";
            EXPECT_TRUE(Untouched(pin, 28, 4)) << "reserved word at 28";
        }
        // The table ends exactly after the last row.
        for (int32_t i : {m.count, m.count + 1, -1}) {
            unsigned char pin[32];
            std::memset(pin, kSentinel, sizeof pin);
            EXPECT_EQ(dispatch(record, 6, i, 0, pin, 0.0f), 0) << "index " << i;
            EXPECT_TRUE(Untouched(pin, 0, sizeof pin)) << "index " << i;
        }
        EXPECT_EQ(g_requests, 0) << "describing a pin sent a request";
        EXPECT_EQ(dispatch(record, 1, 0, 0, nullptr, 0.0f), 1);
        dlclose(library);
    }
}

}  // namespace
