// What `semhost run` takes from the scenario room besides the run itself: a
// host profile's settings put into the script, and the audio outputs written
// as a WAV.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "semhost/scenario/Scenario.h"
#include "semhost/scenario/Trace.h"
#include "semhost/scenario/Wav.h"

namespace {

// The message after `<<` is evaluated just when the check fails, so `front()` is reached with at
// least one error in the list.
semhost::Scenario Parse(const std::string& text) {
    semhost::ParseResult parsed = semhost::ParseScenario(text, "t.scn");
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
    return parsed.scenario;
}

TEST(HostProfile, SettingsGoRightAfterTheModuleLineAndTheScriptStillWins) {
    semhost::Scenario scenario = Parse("module m\n\nblock-size 16\nstart a\n");
    std::vector<std::string> notes;
    // A block size beyond what a script may set is clamped to the largest one.
    semhost::ApplyHostProfile({.idle_ms = 20, .block_size = 100000}, "p.json", scenario, &notes);
    const auto& s = scenario.statements;
    // Three parsed statements plus two inserted ones. This has to be an ASSERT, because the checks
    // below index up to `s[3]`.
    ASSERT_EQ(s.size(), 5u);
    EXPECT_TRUE(s[0].Is("module"));
    EXPECT_TRUE(s[1].Is("idle-interval"));
    EXPECT_EQ(s[1].number, 20);
    EXPECT_EQ(s[1].text, "idle-interval 20 (host profile p.json)");
    EXPECT_TRUE(s[2].Is("block-size"));
    EXPECT_EQ(s[2].number, 8192);
    EXPECT_EQ(s[2].text, "block-size 8192 (host profile p.json)");
    // Placed on the line of the statement they go before.
    EXPECT_EQ(s[1].line, 3);
    EXPECT_EQ(s[2].line, 3);
    EXPECT_TRUE(s[3].Is("block-size"));  // the script's own, after them
    // Order matters here: the note about the cut comes before the one giving the value set, and
    // the note on what the host has no setting for comes last.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "host profile: idle-interval 20",
                         "host profile: the block size 100000 is beyond the stand-in host's "
                         "longest block (8192 samples); cut to it",
                         "host profile: block-size 8192",
                         "host profile: the stand-in host has no setting for the floating-point "
                         "state, the threads or the stack alignment on entry; they stay as this "
                         "process has them"}));
}

TEST(HostProfile, WhatWasNotMeasuredIsNotSet) {
    semhost::Scenario scenario = Parse("module m\nstart a\n");
    std::vector<std::string> notes;
    semhost::ApplyHostProfile({}, "p.json", scenario, &notes);
    ASSERT_EQ(scenario.statements.size(), 2u);
    EXPECT_TRUE(scenario.statements[1].Is("start"));
    // An empty profile still leaves one note, though no statement was inserted. Its text isn't
    // checked here.
    EXPECT_EQ(notes.size(), 1u);
}

TEST(OutputWav, OneChannelPerAudioOutputAndNoneIsRefused) {
    const std::string path = ::testing::TempDir() + "/outputs.wav";
    // A file left by an earlier run would make the check that the refused write created nothing
    // fail.
    std::remove(path.c_str());
    auto track = [](int32_t index, int32_t direction, std::vector<float> samples) {
        semhost::AudioTrack t;
        t.pin.index = index;
        t.pin.direction = direction;
        t.samples = std::move(samples);
        return t;
    };
    std::string error;
    // The input track does hold a sample, so the refusal comes from its direction and not from
    // missing data.
    EXPECT_FALSE(semhost::WriteOutputWav(path, {track(0, DR_IN, {1.0f})}, &error));
    EXPECT_EQ(error, path +
                         ": not written: no audio output was processed (an fsample output on the "
                         "audio side, within `pin-count`)");
    EXPECT_FALSE(std::ifstream(path).good());

    // The input's 9.0 must not reach the file. The outputs have two samples and one, which also
    // covers channels of unequal length.
    const std::vector<semhost::AudioTrack> audio = {
        track(0, DR_IN, {9.0f}), track(1, DR_OUT, {0.5f, -0.5f}), track(2, DR_OUT, {0.25f})};
    ASSERT_TRUE(semhost::WriteOutputWav(path, audio, &error)) << error;
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // No sample rate is passed to `WriteOutputWav`, so this also pins the rate it writes to 44100.
    EXPECT_EQ(bytes.str(), semhost::WavBytes({{0.5f, -0.5f}, {0.25f}}, 44100));
}

}  // namespace
