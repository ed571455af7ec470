// Audio in scenarios: fills feed the audio inputs block by block, sample
// checks read what the module left in its outputs at a sample clock, audio
// pins are refused where a value is meant, and WAV files go both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "AudioModule.h"
#include "semhost/scenario/Scenario.h"
#include "semhost/scenario/Trace.h"
#include "semhost/scenario/Wav.h"
#include "setest/Linked.h"

namespace {

using semhost::ParseScenario;
using semhost::RunScenario;

// A named array rather than a string literal, because it is passed to setest::Linked as a template
// argument, and C++ does not accept a literal there.
constexpr char kAudioModule[] = "se_testmodule_audio";

// The caller owns the result. Each test keeps it in a local for as long as its runs need it, since
// RunScenario takes the library by reference.
std::unique_ptr<semhost::ModuleLibrary> Linked() {
    return setest::Linked<kAudioModule, testmodule_audio::Module, testmodule_audio::GuiModule>();
}

// A parse error fails the test but does not stop it: the scenario is run as far as it was parsed.
// The name t.scn given here is the prefix that the expected messages below carry.
semhost::RunResult RunText(const std::string& text, const semhost::ModuleLibrary& library) {
    semhost::ParseResult parsed = ParseScenario(text, "t.scn");
    // errors.front() is evaluated only when the expectation fails, so it is not called on an empty
    // list.
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
    return RunScenario(parsed.scenario, library);
}

// Returns the first track with that pin name, or null if there is none. The pointer leads into the
// result's own trace, so the RunResult must outlive it.
const semhost::AudioTrack* Track(const semhost::RunResult& r, const std::string& name) {
    for (const auto& t : r.trace.audio)
        if (t.pin.name == name) return &t;
    return nullptr;
}

// The lowest `bytes` bytes of v, least significant first, the order WAV fields use: Le(0x4000, 2)
// gives 00 40. Higher bytes are dropped, so Le(0x8000, 2) also serves as the 16-bit sample -32768.
// `bytes` may be at most 4, as a shift of a uint32_t by 32 is undefined; the 64-bit sample below
// is therefore built from two calls.
std::string Le(uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// A WAV file of the given format around raw sample bytes.
std::string WavFile(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                    const std::string& data, bool extensible = false) {
    // The byte rate and the frame size are computed from the arguments without checking them, so
    // the same helper can build headers a reader must refuse, such as 0 channels or 12-bit
    // samples. An extensible file carries the code 0xFFFE here and its real format further on.
    std::string fmt = Le(extensible ? 0xFFFE : format, 2) + Le(channels, 2) + Le(rate, 4) +
                      Le(rate * channels * bits / 8, 4) + Le(channels * bits / 8, 2) + Le(bits, 2);
    if (extensible) {
        // cbSize 22, valid bits, channel mask, then the sub-format GUID whose
        // first two bytes are the plain format code.
        fmt += Le(22, 2) + Le(bits, 2) + Le(0, 4) + Le(format, 2) + std::string(14, '\x11');
    }
    // The LIST chunk states 3 bytes but takes 4, so a reader that does not skip the pad byte
    // misses the data chunk. The pad is appended as a char because a "\0" inside a literal would
    // end the text there. The data chunk itself gets no pad, even when its length is odd.
    std::string body = "WAVE" + std::string("fmt ") + Le(static_cast<uint32_t>(fmt.size()), 4) +
                       fmt + "LIST" + Le(3, 4) + "abc" + '\0' +  // an odd chunk, padded
                       "data" + Le(static_cast<uint32_t>(data.size()), 4) + data;
    // The RIFF size counts from "WAVE" on, which is the file's length less 8.
    return "RIFF" + Le(static_cast<uint32_t>(body.size()), 4) + body;
}

std::string TempFile(const std::string& name, const std::string& bytes) {
    std::string path = testing::TempDir() + name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before its path goes to a reader. Binary mode keeps the bytes as they are.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(AudioScenarioParse, FillAndSampleChecksReportTheirUsage) {
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"fill 1 noise 1", "t.scn:2: usage: fill PIN constant V | ramp FROM TO [N]"},
        {"fill 1 ramp 0", "t.scn:2: usage: fill PIN constant V"},
        {"fill 1 ramp 0 1 0", "t.scn:2: the ramp's length must be an integer from 1"},
        {"fill 1 constant loud", "t.scn:2: `loud` is not a number"},
        {"fill 1 sine inf 1", "t.scn:2: a sine needs a finite frequency of 0 or more"},
        {"fill 1 sine -1 1", "t.scn:2: a sine needs a finite frequency of 0 or more"},
        {"fill 1 wav a.wav 0", "t.scn:2: the channel must be an integer from 1 to 256"},
        {"expect sample 2 == 0", "t.scn:2: usage: expect sample PIN[INDEX] OP VALUE"},
        {"expect sample 2[1..3] == 0", "t.scn:2: `expect sample` takes one index"},
        {"expect samples 2[3] == 0", "t.scn:2: `expect samples` takes a range"},
        {"expect samples 2[5..3] == 0", "t.scn:2: `[5..3]`: sample clocks are integers"},
        {"expect sample 2[-1] == 0", "t.scn:2: `[-1]`: sample clocks are integers"},
        {"expect sample 2[4294967296] == 0", "t.scn:2: `[4294967296]`: sample clocks"},
        {"expect sample 2[1] ~ 0", "t.scn:2: `~` is not one of"},
        {"expect sample 2[1] < 0 tol 1", "t.scn:2: a tolerance goes only with =="},
        {"expect sample 2[1] == 0 tol", "t.scn:2: usage: expect sample PIN[INDEX]"},
    };
    for (const auto& c : cases) {
        semhost::ParseResult parsed = ParseScenario(std::string("module m\n") + c.line, "t.scn");
        ASSERT_FALSE(parsed.errors.empty()) << c.line;
        // rfind with position 0 matches at the start only, so this is a prefix test: the table may
        // give just the beginning of a long usage message.
        EXPECT_EQ(parsed.errors[0].rfind(c.error, 0), 0u) << c.line << " gave " << parsed.errors[0];
    }
}

// Statement 0 is the module line, so s[k] comes from line k + 1 of the text.
TEST(AudioScenarioParse, PinsIndexesAndTolerances) {
    semhost::ParseResult parsed = ParseScenario(
        "module m\n"
        "expect sample \"Out\" out[7] == 0.5 tol 1e-3\n"
        "expect samples 2[0..0x10] >= -1\n"
        "expect sample \"Out\"[4294967295] == 0 +- 0\n"
        "fill \"In\" ramp -1 1\n"
        "fill \"In\" wav \"my file.wav\" 2\n"
        "expect 3 == 1 tol 0.5\n",
        "t.scn");
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
    const auto& s = parsed.scenario.statements;
    ASSERT_EQ(s.size(), 7u);
    EXPECT_TRUE(s[1].Is("expect sample"));
    EXPECT_EQ(s[1].pin.name, "Out");
    EXPECT_EQ(s[1].pin.direction, DR_OUT);
    // A single index is stored as a range of one, first and last being equal.
    EXPECT_EQ(s[1].first, 7u);
    EXPECT_EQ(s[1].last, 7u);
    EXPECT_DOUBLE_EQ(*s[1].tolerance, 1e-3);
    EXPECT_TRUE(s[2].pin.by_index);
    EXPECT_EQ(s[2].pin.index, 2);
    EXPECT_EQ(s[2].first, 0u);
    // Hexadecimal is accepted and the end is inclusive: [0..0x10] covers the 17 samples 0 to 16.
    EXPECT_EQ(s[2].last, 16u);
    EXPECT_EQ(s[2].compare, ">=");
    // The highest sample clock that parses, 2^32 - 1; the next one, 4294967296, is among the
    // refused lines of the test above.
    EXPECT_EQ(s[3].first, 4294967295u);
    EXPECT_EQ(s[4].fill, semhost::AudioFill::Ramp);
    EXPECT_EQ(s[4].numbers, (std::vector<double>{-1, 1, 0}));  // 0: one block
    EXPECT_EQ(s[5].fill, semhost::AudioFill::Wav);
    EXPECT_EQ(s[5].name, "my file.wav");
    // For a WAV fill, `number` holds the channel, counted from 1 as in the text.
    EXPECT_EQ(s[5].number, 2);
    // A tolerance is also taken by a plain `expect` on a value, not just by the sample checks.
    EXPECT_DOUBLE_EQ(*s[6].tolerance, 0.5);
}

// Each source, sample by sample from the clock of its fill; an input without
// a fill is silent, and the module's output is the input times its gain.
TEST(AudioScenarioRun, FillsFeedTheInputFromTheirOwnClock) {
    // The two channels differ in every frame, so reading the wrong one shows. 0xC000 is -16384 as
    // a signed 16-bit number, and -16384 / 32768 = -0.5.
    const std::string stereo =
        TempFile("stereo16.wav", WavFile(1, 2, 44100, 16,
                                         Le(0x4000, 2) + Le(0xC000, 2) +    // frame 0:  0.5, -0.5
                                             Le(0x2000, 2) + Le(0x8000, 2)  // frame 1: 0.25, -1
                                         ));
    auto library = Linked();
    // Each fill replaces the one before and counts from the first sample processed after it. A
    // ramp reaches its end value one sample past its length: from 1 to 2 over 8 samples it steps
    // by 0.125, gives 1.875 at its eighth sample, and holds 2 from the ninth. The sine at 11025 Hz
    // has 44100 / 11025 = 4 samples a period.
    semhost::RunResult r = RunText(
        "module se_testmodule_audio\n"
        "pin-count 2\n"
        "block-size 8\n"
        "start a\n"
        "process\n"                     // 0..7: no fill, silence
        "fill \"In\" constant -0.75\n"  // 8..15
        "process\n"
        "fill \"In\" ramp 1 2\n"  // 16..: over one block (8), then 2
        "process 2\n"
        "fill \"In\" ramp 0 1 4\n"  // 32..: 0, .25, .5, .75, then 1
        "process\n"
        "fill \"In\" sine 11025 2\n"  // 40..: four samples a period, phase 0 at 40
        "process\n"
        "fill \"In\" wav \"" +
            stereo +
            "\" 2\n"  // 48..: -0.5, -1, then silence
            "process\n",
        *library);
    ASSERT_TRUE(r.Passed()) << r.error;
    const semhost::AudioTrack* in = Track(r, "In");
    const semhost::AudioTrack* out = Track(r, "Out");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    // audio_index counts audio pins alone, from 0. Pin 0, "Level", lives on the GUI side, so pin 1
    // of the description has audio index 0.
    EXPECT_EQ(in->audio_index, 0);
    EXPECT_EQ(out->audio_index, 1);  // description 2, the second on the audio side
    EXPECT_EQ(r.trace.audio.size(), 2u);
    // The script processes 7 blocks of 8 samples: 1 + 1 + 2 + 1 + 1 + 1.
    ASSERT_EQ(in->samples.size(), 56u);
    ASSERT_EQ(out->samples.size(), 56u);
    const float s = 0.0f;
    const std::vector<float> wanted = {
        s,      s,      s,      s,      s,      s,      s,      s,       // silence
        -0.75f, -0.75f, -0.75f, -0.75f, -0.75f, -0.75f, -0.75f, -0.75f,  // constant
        1.0f,   1.125f, 1.25f,  1.375f, 1.5f,   1.625f, 1.75f,  1.875f,  // ramp over the block
        2,      2,      2,      2,      2,      2,      2,      2,       // and held
        0,      0.25f,  0.5f,   0.75f,  1,      1,      1,      1,       // ramp over 4
        0,      2,      0,      -2,     0,      2,      0,      -2,      // sine
        -0.5f,  -1,     s,      s,      s,      s,      s,      s,       // WAV channel 2, then 0
    };
    for (size_t k = 0; k < wanted.size(); ++k) {
        // Near rather than equal, because a computed sine need not be exactly 0 at its half
        // period.
        EXPECT_NEAR(in->samples[k], wanted[k], 1e-6) << "In sample " << k;
        EXPECT_NEAR(out->samples[k], testmodule_audio::kInitialGain * wanted[k], 1e-6)
            << "Out sample " << k;
    }
}

TEST(AudioScenarioRun, SampleChecksThatMustFailDoFail) {
    auto library = Linked();
    // Line numbers matter here: the numbers in the remarks are lines of this script, and the
    // expected failures below name them, so adding or removing a line shifts them. Out runs from 0
    // to 31.5 over the block. Out[0] lies exactly 31.5 from the target of the first check, and
    // Out[10] = 5 lies exactly 0.25 from 5.25, so both also show that a tolerance includes its
    // bounds.
    semhost::RunResult r = RunText(
        "module se_testmodule_audio\n"
        "pin-count 2\n"
        "start a\n"
        "fill \"In\" ramp 0 64 64\n"  // In[k] = k, Out[k] = k / 2
        "process\n"
        "expect samples \"Out\"[0..63] == 31.5 +- 31.5\n"  // holds
        "expect samples \"Out\"[0..63] < 30\n"             // 7: the last 4 do not
        "expect sample \"Out\"[10] == 5\n"                 // holds
        "expect sample \"Out\"[10] == 5.5\n"               // 9
        "expect sample 2[10] == 5.25 tol 0.25\n"           // holds
        "expect sample \"Out\"[64] == 0\n"                 // 11: not processed yet
        "start b\n"
        "process\n"                        // samples 64..127, by b
        "expect sample \"Out\"[0] == 0\n"  // 14: processed by a
        "fill \"In\" constant nan\n"
        "process\n"
        "expect samples \"Out\"[128..191] == nan\n"  // holds
        "expect sample \"Out\"[128] != nan\n",       // 18
        *library);
    // A failed check is recorded in `failures` and the run goes on to the next statement; `error`
    // stays empty. The refusals in the next test end up in `error` instead.
    EXPECT_EQ(r.error, "");
    std::vector<std::string> lines;
    // Cuts "t.scn:7: ..." down to "t.scn:7". The first colon is at position 5, so the search for
    // the second starts at 6.
    for (const auto& f : r.failures) lines.push_back(f.substr(0, f.find(':', 6)));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"t.scn:7", "t.scn:9", "t.scn:11", "t.scn:14", "t.scn:18"}));
    // Stops the test here if the count is wrong, since the lines below index the list and the
    // expectation above does not stop it.
    ASSERT_EQ(r.failures.size(), 5u);
    // Out[k] = k / 2 first reaches 30 at k = 60, so samples 60 to 63 break the limit of < 30.
    EXPECT_NE(r.failures[0].find("pin 2 \"Out\": 4 of 64 samples do not match; the first: "
                                 "sample 60 is 30"),
              std::string::npos)
        << r.failures[0];
    EXPECT_NE(r.failures[1].find("pin 2 \"Out\": sample 10 is 5"), std::string::npos)
        << r.failures[1];
    EXPECT_NE(r.failures[2].find("sample 64 was not processed (samples 0..63 were)"),
              std::string::npos)
        << r.failures[2];
    // The sample clock runs on across instances: b's first block is 64..127, not 0..63. A check
    // made while b is current therefore cannot read the samples a produced.
    EXPECT_NE(r.failures[3].find("sample 0 was processed by another instance"), std::string::npos)
        << r.failures[3];
}

TEST(AudioScenarioRun, AudioPinsAreRefusedWhereAValueIsMeant) {
    // The two files differ in their sample rate alone, so the refusal of this one can come from
    // nothing else.
    const std::string fast = TempFile("fast.wav", WavFile(3, 1, 48000, 32, Le(0, 4)));
    const std::string mono = TempFile("mono.wav", WavFile(3, 1, 44100, 32, Le(0, 4)));
    const std::string fifo = testing::TempDir() + "fifo.wav";
    ::unlink(fifo.c_str());
    // mkfifo fails if the path exists, so a FIFO left by an earlier run is unlinked first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // One byte over the limit, sparse: a valid header, the rest never written.
    const std::string huge = TempFile("huge.wav", WavFile(3, 1, 44100, 32, Le(0, 4)));
    // truncate also lengthens a file: 2^28 + 1 = 268435457 bytes, the size the expected message
    // quotes, without that much being written to disk.
    ASSERT_EQ(::truncate(huge.c_str(), (1 << 28) + 1), 0) << std::strerror(errno);
    auto library = Linked();
    const std::string start = "module se_testmodule_audio\npin-count 2\nstart a\n";
    const struct {
        std::string script;
        const char* error;
    } cases[] = {
        {start + "set \"Out\" 1\n",
         "t.scn:4: pin 2 \"Out\" is an audio pin (fsample): feed it with `fill`, check it with "
         "`expect sample`"},
        {start + "expect \"In\" == 0\n", "t.scn:4: pin 1 \"In\" is an audio pin (fsample)"},
        {start + "fill \"Level\" constant 1\n",
         "t.scn:4: pin 0 \"Level\" (float, GUI side) is not an audio pin"},
        {start + "expect sample 0[0] == 0\n", "t.scn:4: pin 0 \"Level\" (float, GUI side)"},
        {start + "fill \"Out\" constant 1\n", "t.scn:4: pin 2 \"Out\" is an audio output"},
        {"module se_testmodule_audio\npin-count 1\nstart a\nfill \"In\" constant 1\n"
         "expect sample \"Out\"[0] == 0\n",
         "t.scn:5: pin 2 \"Out\" is audio pin 1, but the host reported fewer pins to this "
         "instance, so it has no buffer: `pin-count 2` (or more) before `new`"},
        {"module se_testmodule_audio\npin-count 0\nstart a\nfill \"In\" constant 1\n",
         "t.scn:4: pin 1 \"In\" is audio pin 0, but the host reported fewer pins"},
        {start + "set \"Level\" 1 at 63\n",
         "t.scn:4: pin 0 \"Level\" lives on the GUI side only: `at SAMPLE` times a change of the "
         "audio side"},
        {start + "fill \"In\" wav " + testing::TempDir() + "none.wav\n", "none.wav: cannot open"},
        {start + "fill \"In\" wav " + fast + "\n", "fast.wav: 48000 Hz; the host runs at 44100 Hz"},
        {start + "fill \"In\" wav " + mono + " 2\n", "mono.wav: no channel 2 (it has 1)"},
        // Paths that are no file: refused at once, before anything is opened
        // (opening a FIFO waits for a writer; a device reads without end).
        {start + "fill \"In\" wav " + fifo + "\n",
         "fifo.wav: a FIFO (named pipe), not a WAV file; not read"},
        {start + "fill \"In\" wav /dev/zero\n", "/dev/zero: a device, not a WAV file; not read"},
        {start + "fill \"In\" wav " + testing::TempDir() + "\n", "a directory, not a WAV file"},
        {start + "fill \"In\" wav " + huge + "\n",
         "huge.wav: 268435457 bytes, larger than 256 MB; not read"},
    };
    // Every script here parses, as RunText expects; the refusal comes when the statement is run
    // against the module's pins or the file system. The text is searched anywhere in the error,
    // because file messages carry the temporary directory's path before the name.
    for (const auto& c : cases) {
        semhost::RunResult r = RunText(c.script, *library);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.script << " gave " << r.error;
    }
}

TEST(AudioScenarioRun, AudioPinsGetAudioPanelsAndNoValueColumn) {
    auto library = Linked();
    semhost::RunResult r = RunText(
        "module se_testmodule_audio\npin-count 2\nstart a\nfill \"In\" sine 441 1\nprocess 40\n",
        *library);
    ASSERT_TRUE(r.Passed()) << r.error;
    std::string csv = semhost::TraceCsv(r.trace);
    // In and Out keep their place in the header, but their cells stay empty. The row below reads
    // elapsed 0, time 0, instance a, Level 0, then nothing for In, Out and texts.
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "elapsed_ms,time_ms,instance,Level,In,Out,texts");
    EXPECT_NE(csv.find("\n0,0,a,0,,,\n"), std::string::npos) << csv;
    std::string svg = semhost::TraceSvg(r.trace, "gain");
    EXPECT_NE(svg.find("In (in, audio pin 0)"), std::string::npos);
    EXPECT_NE(svg.find("Out (out, audio pin 1)"), std::string::npos);
    EXPECT_NE(svg.find("sample clock (samples)"), std::string::npos);
    // 2560 samples: more than the plot's pixels, drawn as one range per column.
    EXPECT_EQ(Track(r, "Out")->samples.size(), 2560u);
}

TEST(Wav, FloatFilesGoBothWaysBitForBit) {
    const float nan = std::nanf("");
    // The values are chosen for what a careless conversion loses: the sign of zero, a tiny number,
    // NaN and infinity. The channels also have different lengths, so the writer has to even them
    // out.
    std::vector<std::vector<float>> channels = {{0.5f, -0.0f, 1e-30f, nan, INFINITY},
                                                {-1.0f, 0.25f}};
    std::string bytes = semhost::WavBytes(channels, 44100);
    // The header a reader relies on: float format, 2 channels, 44100 Hz, 32 bits.
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // Bytes 20 to 23 hold the format code, 3 for float, and the channel count.
    EXPECT_EQ(bytes.substr(20, 4), Le(3, 2) + Le(2, 2));
    EXPECT_EQ(bytes.substr(24, 4), Le(44100, 4));
    EXPECT_EQ(bytes.substr(34, 2), Le(32, 2));
    // 58 bytes come before the samples; then 5 frames of 2 channels at 4 bytes make 40, or 98 in
    // total. The longer channel sets the number of frames.
    EXPECT_EQ(bytes.size(), 58u + 5 * 2 * 4);
    semhost::WavData back;
    std::string error;
    ASSERT_TRUE(semhost::ParseWav(bytes, "x.wav", &back, &error)) << error;
    EXPECT_EQ(back.sample_rate, 44100u);
    ASSERT_EQ(back.channels.size(), 2u);
    channels[1].resize(5, 0.0f);  // the shorter channel is padded with silence
    for (size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(back.channels[c].size(), 5u);
        // Bytes are compared, not floats: NaN is unequal to itself, and -0.0 == 0.0 would hide a
        // lost sign. The size assertion above keeps memcmp within the vector.
        EXPECT_EQ(std::memcmp(back.channels[c].data(), channels[c].data(), 5 * sizeof(float)), 0)
            << "channel " << c;
    }
}

// Integer samples are divided by half their range, so the lowest value is -1 and the highest stays
// just below 1, as 32767 / 32768 does. 8-bit samples are unsigned around 0x80: 0xC0 gives (192 -
// 128) / 128 = 0.5. The extensible cases pass only if the format is taken from the sub-format
// field. The 8-bit data states its length because its first byte is a null.
TEST(Wav, EveryReadFormatScalesToFullRange) {
    const struct {
        uint16_t format, bits;
        bool extensible;
        std::string data;
        std::vector<float> wanted;
    } cases[] = {
        {1, 8, false, std::string("\x00\x80\xC0", 3), {-1.0f, 0.0f, 0.5f}},
        {1,
         16,
         false,
         Le(0x8000, 2) + Le(0x7FFF, 2) + Le(0xE000, 2),
         {-1, 32767 / 32768.0f, -0.25f}},
        {1, 24, false, Le(0x800000, 3) + Le(0x400000, 3), {-1.0f, 0.5f}},
        {1, 32, true, Le(0x80000000u, 4) + Le(0x20000000, 4), {-1.0f, 0.25f}},
        {3, 64, false, Le(0, 4) + Le(0x3FE00000, 4), {0.5f}},  // the double 0.5
        {3, 32, true, Le(0xBF400000u, 4), {-0.75f}},
    };
    for (const auto& c : cases) {
        semhost::WavData wav;
        std::string error;
        std::string bytes(WavFile(c.format, 1, 44100, c.bits, c.data, c.extensible));
        ASSERT_TRUE(semhost::ParseWav(bytes, "x.wav", &wav, &error))
            << c.format << "/" << c.bits << ": " << error;
        ASSERT_EQ(wav.channels.size(), 1u);
        // Exact equality is right here, as each wanted value can be held by a float without
        // rounding.
        EXPECT_EQ(wav.channels[0], c.wanted) << c.format << "/" << c.bits;
    }
}

TEST(Wav, BadFilesAreRefusedWithTheirName) {
    std::string good = WavFile(1, 1, 44100, 16, Le(1, 2) + Le(2, 2));
    // The header still promises 4 bytes of samples, but 3 are left.
    std::string cut = good.substr(0, good.size() - 1);
    std::string no_fmt = "RIFF" + Le(16, 4) + "WAVE" + "data" + Le(0, 4);
    std::string no_data = WavFile(1, 1, 44100, 16, "");
    // Renames the chunk to one of the same length, so its size and the rest of the file stay
    // valid. rfind takes the last "data", which is the chunk's name because the chunk is empty.
    no_data.replace(no_data.rfind("data"), 4, "junk");
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {"", "x.wav: not a WAV file"},
        {std::string("RIFF\x04\0\0\0AVI ", 12), "x.wav: not a WAV file"},
        {cut, "x.wav: the data chunk runs past the end of the file"},
        {no_fmt, "x.wav: no fmt chunk"},
        {no_data, "x.wav: no data chunk"},
        {WavFile(2, 1, 44100, 4, "ab"), "x.wav: format 2 with 4-bit samples is not read"},
        {WavFile(1, 1, 44100, 12, "ab"), "x.wav: format 1 with 12-bit samples is not read"},
        {WavFile(1, 0, 44100, 16, "ab"), "x.wav: 0 channels"},
        {WavFile(1, 1, 0, 16, "ab"), "x.wav: sample rate 0"},
    };
    for (const auto& c : cases) {
        semhost::WavData wav;
        std::string error;
        EXPECT_FALSE(semhost::ParseWav(c.bytes, "x.wav", &wav, &error)) << c.error;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// The file is read a piece at a time: a data chunk of many pieces, whose
// 9-byte frames (3 channels of 24 bits) straddle the pieces' bounds, after a
// chunk before the fmt chunk, reads sample for sample as the bytes say; a
// header that claims more than the file holds is refused before any sizing.
TEST(Wav, AFileIsReadInPiecesSampleForSample) {
    const uint32_t frames = 50000;  // 450,000 bytes of samples
    std::string data;
    // Sample n = 3f + c has the value 37n, so no two samples are equal and a lost, repeated or
    // swapped one shows. The largest, 149999 x 37 = 5549963, is below 2^23, so the samples are all
    // positive.
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < 3; ++c) data += Le((f * 3 + c) * 37 % 0x1000000, 3);
    std::string bytes = WavFile(1, 3, 44100, 24, data);
    // Offset 12 is just after "WAVE", ahead of the fmt chunk. The RIFF size is rewritten after
    // this, since the file has grown by 10 bytes.
    bytes.insert(12, "junk" + Le(2, 4) + "xy");
    bytes.replace(4, 4, Le(static_cast<uint32_t>(bytes.size() - 8), 4));
    semhost::WavData wav;
    std::string error;
    ASSERT_TRUE(semhost::ReadWavFile(TempFile("pieces.wav", bytes), &wav, &error)) << error;
    ASSERT_EQ(wav.channels.size(), 3u);
    for (uint32_t c = 0; c < 3; ++c) {
        ASSERT_EQ(wav.channels[c].size(), frames);
        // A step of 997 frames checks 51 of them in each channel, from frame 0 to 49850.
        for (uint32_t f = 0; f < frames; f += 997) {
            // Moves the 24-bit value to the top of 32 bits and back, which extends its sign:
            // 0x800000 would become -8388608, hence -1.0 below.
            int32_t v = static_cast<int32_t>(((f * 3 + c) * 37 % 0x1000000) << 8) >> 8;
            ASSERT_EQ(wav.channels[c][f], static_cast<float>(v / 8388608.0)) << c << "/" << f;
        }
        // The stepped loop ends at frame 49850, so the last frame, 49999, is checked apart; it is
        // the one an incomplete final piece would spoil.
        int32_t last = static_cast<int32_t>((((frames - 1) * 3 + c) * 37 % 0x1000000) << 8) >> 8;
        EXPECT_EQ(wav.channels[c].back(), static_cast<float>(last / 8388608.0)) << c;
    }
    std::string lying = WavFile(1, 1, 44100, 16, Le(1, 2));
    // The size field follows the four letters of the chunk's name. It now claims nearly 4 GB where
    // 2 bytes are present.
    lying.replace(lying.rfind("data") + 4, 4, Le(0xFFFFFFF0u, 4));
    EXPECT_FALSE(semhost::ReadWavFile(TempFile("lying.wav", lying), &wav, &error));
    EXPECT_NE(error.find("lying.wav: the data chunk runs past the end of the file"),
              std::string::npos)
        << error;
}

}  // namespace
