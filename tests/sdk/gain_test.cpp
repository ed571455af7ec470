// The gain example on a recording host: its pins bound by audio-side index,
// the output computed span by span, a new gain taking effect at the sample of
// its event, and the GUI side's decibels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Gain.h"
#include "se_sdk2/se_entry.h"
#include "setest/RecordingHost.h"

namespace {

using setest::HostRequest;
using setest::RecordingHost;

class GainTest : public ::testing::Test {
protected:
    void SetUp() override {
        in.assign(16, 0.0f);
        out.assign(16, -99.0f);
        for (size_t i = 0; i < in.size(); ++i) in[i] = 0.5f + static_cast<float>(i);
        host.on_request = [this](const HostRequest& r) -> int32_t {
            if (r.opcode == HR_GET_PIN_COUNT) return pin_count;
            if (r.opcode == HR_GET_SAMPLE_CLOCK) return static_cast<int32_t>(host.sample_clock);
            if (r.opcode == HR_GET_PIN_BUFFER) {
                buffer_requests.push_back(r.index);
                float* buffer = r.index == gain::AUDIO_IN    ? in.data()
                                : r.index == gain::AUDIO_OUT ? out.data()
                                                             : nullptr;
                return static_cast<int32_t>(reinterpret_cast<uintptr_t>(buffer));
            }
            return 0;
        };
        record = static_cast<SEAudioStruct*>(se::MakeModule<gain::Module, gain::GuiModule>(
            0, MT_AUDIO, &RecordingHost::Callback, &host_handle));
        ASSERT_NE(record, nullptr);
    }
    void TearDown() override {
        if (record) record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f);
    }
    gain::Module& Module() { return *static_cast<gain::Module*>(record->object); }
    void Open() { record->dispatcher(record, OP_OPEN, 0, 0, nullptr, 0.0f); }
    // Calls the process function through the record, as the host does.
    void Process(int32_t offset, int32_t frames) {
        record->process_function(record->object, offset, frames);
    }
    // What the host does for a new gain: write the variable the description
    // named, then deliver ET_PIN_STATUS for audio pin 0 at the current clock.
    void HostSetsGain(float value) {
        SEPinProperties p{};
        ASSERT_EQ(1, record->dispatcher(record, OP_DESCRIBE_PIN, gain::PIN_GAIN, 0, &p, 0.0f));
        ASSERT_NE(p.variable_address, nullptr);
        std::memcpy(p.variable_address, &value, sizeof value);
        SEEvent e = {host.sample_clock,
                     ET_PIN_STATUS,
                     1,
                     0,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(gain::AUDIO_GAIN)),
                     0};
        record->event_function(record->object, &e);
    }

    RecordingHost host;
    int host_handle = 0;
    int32_t pin_count = gain::AUDIO_PINS;
    std::vector<float> in, out;
    std::vector<int32_t> buffer_requests;
    SEAudioStruct* record = nullptr;
};

TEST_F(GainTest, OpenBindsThreeAudioPinsAndAsksBuffersOnlyForTheSamplePins) {
    Open();
    // The framework's order: a process function first, then the base Open.
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.front().opcode, HR_PROCESS_FUNCTION_CHANGED);
    EXPECT_EQ(Module().PinCount(), 3);
    // "Gain" has a variable, so its pin asks nothing; "In" and "Out" are
    // descriptions 2 and 3 but audio pins 1 and 2.
    EXPECT_EQ(buffer_requests, (std::vector<int32_t>{1, 2}));
    for (int32_t p = 0; p < 3; ++p) EXPECT_TRUE(Module().GetPin(p)->IsBound()) << p;
    SEPinProperties described{};
    ASSERT_TRUE(Module().DescribePin(gain::PIN_GAIN, &described));
    EXPECT_EQ(Module().GetPin(gain::AUDIO_GAIN)->GetVariable(), described.variable_address);
    EXPECT_EQ(Module().GetPin(gain::AUDIO_GAIN)->GetDatatype(), DT_FLOAT);
    EXPECT_EQ(Module().GetPin(gain::AUDIO_IN)->Buffer(), in.data());
    EXPECT_EQ(Module().GetPin(gain::AUDIO_OUT)->Buffer(), out.data());
}

TEST_F(GainTest, ProcessWritesOnlyItsSpanAndANewGainStartsAtTheSampleOfItsEvent) {
    Open();
    Process(0, 4);  // gain 1 until the host writes it
    host.sample_clock = 4;
    HostSetsGain(0.25f);
    Process(4, 3);
    host.sample_clock = 7;
    HostSetsGain(0.0f);  // silence: the process function changes
    Process(7, 2);
    host.sample_clock = 9;
    HostSetsGain(-2.0f);
    Process(9, 3);
    for (size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const float expected = i < 4    ? in[i]
                               : i < 7  ? in[i] * 0.25f
                               : i < 9  ? 0.0f
                               : i < 12 ? in[i] * -2.0f
                                        : -99.0f;  // beyond every span: untouched
        EXPECT_EQ(out[i], expected);
    }
    EXPECT_EQ(host.Requests(HR_PROCESS_FUNCTION_CHANGED).size(), 4u)
        << "ProcessNothing and then Process at open, ProcessSilence at 0, Process again at -2";
    EXPECT_TRUE(host.Requests(HR_NOTHING_TO_PROCESS).empty());
}

// The stand-in host's default pin count is 0; a host that gives fewer pins
// or no buffers gets HR_NOTHING_TO_PROCESS and no write anywhere.
TEST_F(GainTest, WithoutItsBuffersTheModuleHasNothingToProcess) {
    for (int32_t count : {0, 2}) {
        SCOPED_TRACE(count);
        TearDown();
        pin_count = count;
        SetUp();
        Open();
        EXPECT_EQ(Module().PinCount(), count);
        Process(0, 8);
        EXPECT_EQ(host.Requests(HR_NOTHING_TO_PROCESS).size(), 1u);
        for (float v : out) EXPECT_EQ(v, -99.0f);
        host.log.clear();
    }
}

TEST_F(GainTest, TheGuiSideShowsTheGainInDecibels) {
    host.on_request = nullptr;  // the GUI side reads and writes the host's pin store
    host.float_pins = {gain::PIN_GAIN, gain::PIN_GAIN_DB};
    auto* gui = static_cast<SEGuiStruct*>(se::MakeModule<gain::Module, gain::GuiModule>(
        0, MT_GUI, &RecordingHost::Callback, &host_handle));
    ASSERT_NE(gui, nullptr);
    struct Case {
        float gain;
        float decibels;
    };
    const Case cases[] = {{1.0f, 0.0f}, {0.5f, -6.0206f}, {-10.0f, 20.0f}, {0.0f, -INFINITY}};
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        host.SetFloatPin(gain::PIN_GAIN, c.gain);
        if (first) {
            gui->dispatcher(gui, GOP_INITIALISE, 0, 0, nullptr,
                            0.0f);  // Initialise shows the start value
            first = false;
        } else {
            gui->dispatcher(gui, GOP_PIN_CHANGED, gain::PIN_GAIN, 0, nullptr, 0.0f);
        }
        if (std::isinf(c.decibels)) {
            EXPECT_EQ(host.FloatPin(gain::PIN_GAIN_DB), c.decibels);
        } else {
            EXPECT_NEAR(host.FloatPin(gain::PIN_GAIN_DB), c.decibels, 1e-4f);
        }
    }
    gui->dispatcher(gui, GOP_CLOSE, 0, 0, nullptr, 0.0f);
}

}  // namespace
