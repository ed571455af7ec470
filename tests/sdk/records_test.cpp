// The two exports and the records they hand out, read the way a host reads
// them: as bytes at fixed offsets.
#include <cstring>

#include "SdkFixture.h"
#include "TestModule.h"

// The two exports are called as a host would call them, and their results are read as 32-bit words
// at fixed offsets, so a moved or resized field fails even if the code still compiles.
// getModuleProperties fills a caller's record; makeModule returns the record embedded in a new
// audio or GUI object. A test that makes an object ends it by sending its side's close opcode,
// which answers 1, and does not touch the record afterwards.
extern "C" int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info);
extern "C" void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                     void* host_handle);

namespace {

// Copying the bytes avoids alignment and aliasing trouble when the source is a plain byte array.
uint32_t WordAt(const void* record, size_t offset) {
    uint32_t word;
    std::memcpy(&word, static_cast<const unsigned char*>(record) + offset, sizeof word);
    return word;
}

uint32_t Address(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// A function pointer does not convert to const void*, so Address cannot take one.
template <typename F>
uint32_t FunctionAddress(F* f) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f));
}

// A recognisable value that is only compared. It points to no object here, so code that followed
// it would likely crash.
void* const kHandle = reinterpret_cast<void*>(uintptr_t{0xC0DE1234});

class EntryTest : public SdkTest {};

TEST_F(EntryTest, PropertiesOfModuleZero) {
    unsigned char bytes[sizeof(SEModuleInfo)];
    // A word the export left unwritten would read as 0xA5A5A5A5 and not pass for a zero or a size.
    std::memset(bytes, 0xA5, sizeof bytes);
    ASSERT_EQ(getModuleProperties(0, reinterpret_cast<SEModuleInfo*>(bytes)), 1);
    EXPECT_EQ(WordAt(bytes, 0), WordAt(bytes, 4)) << "name and id are the same pointer";
    EXPECT_STREQ(reinterpret_cast<const char*>(WordAt(bytes, 0)), "se_testmodule");
    const char* about = reinterpret_cast<const char*>(WordAt(bytes, 8));
    ASSERT_NE(about, nullptr);
    EXPECT_GT(std::strlen(about), 0u);
    EXPECT_EQ(WordAt(bytes, 12), 512u);
    EXPECT_EQ(WordAt(bytes, 16), 256u);
    EXPECT_EQ(WordAt(bytes, 20), 2230u);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(EntryTest, PropertiesOfAnyOtherIndexWriteOnlyTheVersion) {
    for (int32_t index : {1, 2, -1, 0x7FFFFFFF}) {
        unsigned char bytes[sizeof(SEModuleInfo)];
        // Each byte gets its own value, 0x30 up to 0x47, so bytes moved within the record are
        // noticed too.
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(0x30 + i);
        unsigned char expected[sizeof bytes];
        std::memcpy(expected, bytes, sizeof bytes);
        const uint32_t version = 2230;
        // The version is written even though the call answers 0, so a caller must use the return
        // value to tell whether the rest was filled.
        std::memcpy(expected + 20, &version, 4);

        EXPECT_EQ(getModuleProperties(index, reinterpret_cast<SEModuleInfo*>(bytes)), 0)
            << "index " << index;
        EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0)
            << "index " << index << ": only offset 20 may change";
    }
}

TEST_F(EntryTest, MakeModuleRefusesOtherTypesAndIndexes) {
    struct Case {
        int32_t index, type;
    } cases[] = {{0, 0}, {0, 3}, {0, -1}, {5, MT_AUDIO}, {5, MT_GUI}, {-1, MT_AUDIO}};
    for (const Case& c : cases)
        EXPECT_EQ(makeModule(c.index, c.type, &RecordingHost::Callback, kHandle), nullptr)
            << "index " << c.index << " type " << c.type;
    EXPECT_TRUE(host.log.empty());
}

TEST_F(EntryTest, AudioRecordByteByByte) {
    auto* record =
        static_cast<SEAudioStruct*>(makeModule(0, MT_AUDIO, &RecordingHost::Callback, kHandle));
    ASSERT_NE(record, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    // The words in little-endian order: 0x5345504C, then 1. The GUI record's magic differs only in
    // its first byte, 0x4D.
    const unsigned char magic[8] = {0x4C, 0x50, 0x45, 0x53, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(bytes, magic, 8), 0);
    EXPECT_EQ(WordAt(record, 8), 0xC0DE1234u);
    auto* object = static_cast<SEModule_base*>(reinterpret_cast<void*>(WordAt(record, 12)));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->AudioStruct(), record) << "object word points at the embedding object";
    EXPECT_EQ(WordAt(record, 16), 0u);
    EXPECT_EQ(WordAt(record, 20), FunctionAddress(&SEModule_base::DispatchEntry));
    // A pointer to a member function is not a plain address and cannot be cast like the static
    // entries, so SEMemberCodeWord supplies the word to compare.
    EXPECT_EQ(WordAt(record, 24), SEMemberCodeWord(&SEModule_base::DefaultProcess));
    EXPECT_EQ(WordAt(record, 28), FunctionAddress(&SEModule_base::EventEntry));
    for (size_t offset = 32; offset < 48; offset += 4) EXPECT_EQ(WordAt(record, offset), 0u);

    // A fresh object: the defaults, and nothing sent while it was made.
    EXPECT_EQ(object->SampleRate(), 44100.0f);
    EXPECT_EQ(object->BlockSize(), 1024);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(Send(record, OP_CLOSE), 1);
}

TEST_F(EntryTest, GuiRecordByteByByte) {
    auto* record =
        static_cast<SEGuiStruct*>(makeModule(0, MT_GUI, &RecordingHost::Callback, kHandle));
    ASSERT_NE(record, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    const unsigned char magic[8] = {0x4D, 0x50, 0x45, 0x53, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(bytes, magic, 8), 0);
    // The layouts differ by side: here the dispatcher is at 8 and the handle at 12, while the
    // audio record has the handle at 8 and the dispatcher at 20.
    EXPECT_EQ(WordAt(record, 8), FunctionAddress(&SEGUI_base::DispatchEntry));
    EXPECT_EQ(WordAt(record, 12), 0xC0DE1234u);
    auto* object = static_cast<SEGUI_base*>(reinterpret_cast<void*>(WordAt(record, 16)));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GuiStruct(), record);
    for (size_t offset = 20; offset < 40; ++offset) EXPECT_EQ(bytes[offset], 0u) << offset;
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(Send(record, GOP_CLOSE), 1);
}

TEST_F(EntryTest, EveryObjectHasItsOwnRecordAndTheHandleIsNotRead) {
    void* a = makeModule(0, MT_AUDIO, &RecordingHost::Callback, nullptr);
    // A null callback does not stop an object from being made; it matters only once a request is
    // sent.
    void* b = makeModule(0, MT_AUDIO, nullptr, kHandle);
    void* g = makeModule(0, MT_GUI, nullptr, nullptr);
    ASSERT_TRUE(a && b && g);
    EXPECT_NE(a, b);
    EXPECT_EQ(WordAt(a, 8), 0u);
    EXPECT_EQ(WordAt(b, 8), Address(kHandle));
    EXPECT_EQ(Send(static_cast<SEAudioStruct*>(a), OP_CLOSE), 1);
    EXPECT_EQ(Send(static_cast<SEAudioStruct*>(b), OP_CLOSE), 1);
    // The GUI object's destructor of se_testmodule sends GHR_SET_IDLE 0: with
    // no callback that is the GUI side's check, and nothing is called.
    EXPECT_EQ(Send(static_cast<SEGuiStruct*>(g), GOP_CLOSE), 1);
    // The one check comes from the GUI object, so closing b, which has no callback either,
    // reported nothing.
    ExpectOneCheck("seaudioMaster", "SEGUI_base");
}

}  // namespace
