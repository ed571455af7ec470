// The guards around the sample buffers the host hands out: what a module
// writes outside its span, its buffer or a process call, or into an input,
// is flagged with pin, block and sample; a module that keeps to its span sees
// exactly what it would see without the guards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "setest/HostFixture.h"

namespace {

using semhost::Side;

// A pin of the audio side (scripted::Pin makes GUI pins).
SEPinProperties AudioPin(const char* name, int32_t direction) {
    SEPinProperties pin = scripted::Pin(name, direction, DT_FSAMPLE);
    pin.flags = 0;
    return pin;
}

// "In" is audio pin 0, "Out" audio pin 1; "Level" a GUI-side float.
class BufferGuards : public setest::HostFixture {
protected:
    void SetUp() override {
        MakeHost({AudioPin("In", DR_IN), AudioPin("Out", DR_OUT),
                  scripted::Pin("Level", DR_OUT, DT_FLOAT)},
                 2);
        host->SetBlockSize(64);
        host->Open(*instance);
        in = instance->PinBuffer(0);
        out = instance->PinBuffer(1);
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
    }

    // Queues an event at sample `at`, which cuts the next block there.
    void CutAt(uint32_t at) {
        Inside(Side::Audio, [at](scripted::Object& audio) {
            SEEvent e{at, ET_DATA, 0, 0, nullptr, 0};
            scripted::Send(audio, HR_QUEUE_EVENT, 0, 0, &e);
        });
    }

    float* in = nullptr;
    float* out = nullptr;
};

struct SpanCase {
    const char* name;
    // What the process function does with In, Out and its span.
    std::function<void(float* in, float* out, int32_t offset, int32_t count)> process;
    const char* flag;  // the one flag expected, or null for none
};

TEST_F(BufferGuards, WhatAProcessCallWritesOutsideItsSpanOrIntoAnInputIsFlagged) {
    const SpanCase cases[] = {
        {"the span exactly",
         [](float* i, float* o, int32_t off, int32_t n) {
             for (int32_t k = off; k < off + n; ++k) o[k] = i[k];
         },
         nullptr},
        {"one past the span", [](float*, float* o, int32_t off, int32_t n) { o[off + n] = 1.0f; },
         "instance a (audio): audio pin 1's buffer written past the span at sample 64 (process "
         "call over samples 0..63 of block 0)"},
        {"before the first sample", [](float*, float* o, int32_t, int32_t) { o[-1] = 1.0f; },
         "instance a (audio): audio pin 1's buffer written before its first sample at sample -1 "
         "(process call over samples 0..63 of block 0)"},
        {"past the buffer",
         [](float*, float* o, int32_t, int32_t) { o[semhost::SE_MAX_BLOCK_SIZE] = 1.0f; },
         "instance a (audio): audio pin 1's buffer written past its end (8192 samples) at sample "
         "8192 (process call over samples 0..63 of block 0)"},
        {"into the input", [](float* i, float*, int32_t off, int32_t) { i[off + 5] *= 2.0f; },
         "instance a (audio): audio pin 0 is an input: its buffer written at sample 5 (process "
         "call over samples 0..63 of block 0)"},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (int32_t k = 0; k < semhost::SE_MAX_BLOCK_SIZE; ++k) in[k] = 0.25f;
        scripted::Module().process_hook = [&](scripted::Object&, int32_t offset, int32_t count) {
            c.process(in, out, offset, count);
        };
        host->Process(*instance, 1);
        if (c.flag) {
            EXPECT_EQ(FlagTexts(), std::vector<std::string>{c.flag});
        } else {
            EXPECT_TRUE(FlagTexts().empty()) << FlagTexts()[0];
        }
        // What the guards stood on is put back: no sample past the span changed.
        EXPECT_EQ(out[64], 0.0f);
        EXPECT_EQ(in[64], 0.25f);
    }
}

TEST_F(BufferGuards, ASpanOfACutBlockIsGuardedOnBothSidesAndSeesTheSamplesBeyondIt) {
    for (int32_t k = 0; k < 64; ++k) in[k] = static_cast<float>(k);
    CutAt(32);  // spans 0..31 and 32..63
    std::vector<float> seen;
    scripted::Module().process_hook = [&](scripted::Object&, int32_t offset, int32_t count) {
        for (int32_t k = offset; k < offset + count; ++k) {
            seen.push_back(in[k]);
            out[k] = in[k];
        }
        if (offset > 0) out[offset - 1] = -1.0f;  // the fault: back into the span before
    };
    host->Process(*instance, 1);
    EXPECT_EQ(FlagTexts(), std::vector<std::string>{
                               "instance a (audio): audio pin 1's buffer written before the span "
                               "at sample 31 (process call over samples 32..63 of block 0)"});
    ASSERT_EQ(seen.size(), 64u);
    for (int32_t k = 0; k < 64; ++k) EXPECT_EQ(seen[static_cast<size_t>(k)], k) << "sample " << k;
    EXPECT_EQ(out[31], 31.0f) << "the sample under the guard is put back";
}

TEST_F(BufferGuards, ABufferFirstAskedForInsideAProcessCallIsGuardedFromTheNextOn) {
    MakeHost({AudioPin("In", DR_IN), AudioPin("Out", DR_OUT)}, 2);
    host->Open(*instance);
    scripted::Module().process_hook = [&](scripted::Object& audio, int32_t offset, int32_t count) {
        auto* o = reinterpret_cast<float*>(
            static_cast<intptr_t>(scripted::Send(audio, HR_GET_PIN_BUFFER, 1)));
        for (int32_t k = offset; k < offset + count; ++k) o[k] = 1.0f;
        if (scripted::Module().processes.size() == 2) o[offset + count] = 1.0f;
    };
    host->Process(*instance, 1);
    EXPECT_TRUE(FlagTexts().empty()) << FlagTexts()[0];
    host->Process(*instance, 1);
    EXPECT_EQ(FlagTexts(), std::vector<std::string>{
                               "instance a (audio): audio pin 1's buffer written past the span "
                               "at sample 64 (process call over samples 0..63 of block 1)"});
}

TEST_F(BufferGuards, AWriteBetweenProcessCallsIsFlaggedOnceWhicheverSideMakesIt) {
    scripted::Module().process_hook = [&](scripted::Object&, int32_t offset, int32_t count) {
        for (int32_t k = offset; k < offset + count; ++k) out[k] = 0.5f;
    };
    host->Process(*instance, 1);
    EXPECT_TRUE(FlagTexts().empty());
    Inside(Side::Audio, [&](scripted::Object&) { out[3] = 1.0f; });
    Inside(Side::Audio, [](scripted::Object&) {});  // nothing new: nothing more told
    Inside(Side::Gui, [&](scripted::Object&) { out[70] = 1.0f; });
    const auto flags = FlagTexts();
    ASSERT_EQ(flags.size(), 1u) << "out[70] lies past the block the host reads";
    EXPECT_EQ(flags[0].rfind("instance a (audio): audio pin 1's buffer written outside a process "
                             "call at sample 3 in audio opcode ",
                             0),
              0u)
        << flags[0];
    EXPECT_NE(flags[0].find(", after 1 block"), std::string::npos) << flags[0];

    host->ClearFlags();
    Inside(Side::Gui, [&](scripted::Object&) { out[10] = 2.0f; });
    ASSERT_EQ(FlagTexts().size(), 1u);
    EXPECT_NE(FlagTexts()[0].find("at sample 10 in GUI opcode "), std::string::npos)
        << FlagTexts()[0];
}

TEST_F(BufferGuards, TheGuiSideSettingAnAudioPinIsFlaggedAndNotStored) {
    host->Initialise(*instance, 0);
    SendFrom(Side::Gui, GHR_SET_PIN_VALUE, 1, 7, nullptr, 0.5f);
    EXPECT_EQ(FlagTexts(),
              std::vector<std::string>{"instance a (GUI): GHR_SET_PIN_VALUE on pin 1 \"Out\", an "
                                       "audio (fsample) pin the GUI side may not write (not "
                                       "stored)"});
    EXPECT_EQ(instance->Bits(1), 0u);
    SendFrom(Side::Gui, GHR_SET_PIN_VALUE, 2, 0, nullptr, 0.5f);  // a float pin: allowed
    EXPECT_EQ(FlagTexts().size(), 1u);
    EXPECT_EQ(instance->GetFloat(2), 0.5f);
}

}  // namespace
