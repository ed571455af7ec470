// The shared recording host itself: the two sides share request numbers
// (14 is HR_GET_PIN_COUNT on the audio side and GHR_GET_PIN_VALUE on the
// GUI side), so every answer and every match depends on its telling the
// sides apart by the record's magic.
#include <cstring>

#include "SdkFixture.h"

namespace {

using setest::RequestMatch;
using setest::Side;

TEST_F(SdkTest, RecordingHostAnswersEachSideByItsOwnRulesAndMatchesBySide) {
    SEAudioStruct audio{};
    audio.magic = SE_MAGIC_AUDIO;
    SEGuiStruct gui{};
    gui.magic = SE_MAGIC_GUI;
    int32_t stranger = 0x12345678;  // no record at all

    host.answers[HR_GET_PIN_COUNT] = 5;
    host.pin_bits[3] = 0xCAFEF00Du;
    host.float_pins = {4};

    EXPECT_EQ(RecordingHost::Callback(&audio, HR_GET_PIN_COUNT, 3, 0, nullptr, 0.0f), 5);
    uint32_t read = 0;
    EXPECT_EQ(RecordingHost::Callback(&gui, GHR_GET_PIN_VALUE, 3, 0, &read, 0.0f), 0);
    EXPECT_EQ(read, 0xCAFEF00Du) << "the GUI side reads the pin store, not the table";
    EXPECT_EQ(RecordingHost::Callback(&stranger, HR_GET_PIN_COUNT, 3, 0, nullptr, 0.0f), 5);

    // A float pin stores opt, any other pin value.
    RecordingHost::Callback(&gui, GHR_SET_PIN_VALUE, 4, 7, nullptr, 0.5f);
    RecordingHost::Callback(&gui, GHR_SET_PIN_VALUE, 5, 7, nullptr, 0.5f);
    EXPECT_EQ(host.pin_bits[4], FloatBits(0.5f));
    EXPECT_EQ(host.pin_bits[5], 7u);
    EXPECT_EQ(host.FloatPin(4), 0.5f);

    ASSERT_EQ(host.log.size(), 5u);
    EXPECT_EQ(host.log[0].side, Side::Audio);
    EXPECT_EQ(host.log[1].side, Side::Gui);
    EXPECT_EQ(host.log[2].side, Side::Unknown);

    const struct {
        const char* what;
        RequestMatch match;
        std::vector<const void*> records;  // of the matching requests, in order
    } cases[] = {
        {"opcode 14, either side", RequestMatch().Opcode(14), {&audio, &gui, &stranger}},
        {"opcode 14, GUI side", RequestMatch().From(Side::Gui).Opcode(14), {&gui}},
        {"audio side", RequestMatch().From(Side::Audio), {&audio}},
        {"GUI pin 5", RequestMatch().From(Side::Gui).Index(5), {&gui}},
        {"value 7", RequestMatch().Value(7), {&gui, &gui}},
        {"the stranger's record", RequestMatch().Record(&stranger), {&stranger}},
        {"GUI side, index 3, value 1", RequestMatch().From(Side::Gui).Index(3).Value(1), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const void*> records;
        for (const HostRequest& r : host.Requests(c.match)) records.push_back(r.record);
        EXPECT_EQ(records, c.records);
    }
}

}  // namespace
