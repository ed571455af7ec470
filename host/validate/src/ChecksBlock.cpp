// block.*: the audio side driven through the process function, with the
// host's pin count set to the audio-side descriptions and a buffer for every
// sample pin: block sizes, sample rates, the same stream cut into other
// blocks, inputs no arithmetic likes, and the time denormal input costs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {
namespace {

enum : int32_t {
    kSizeSamples = 256,     // at least this many samples at each block size (and 2 blocks)
    kRateBlocks = 8,        // blocks of SE_DEFAULT_BLOCK_SIZE at each sample rate
    kStreamSamples = 2048,  // the stream block.invariance cuts two ways
    kChangeAt = 1024,       // where both cuts have a boundary, and pins change
    kInputBlocks = 8,       // blocks of SE_DEFAULT_BLOCK_SIZE for each input kind
    kTimedBlocks = 2,       // blocks of SE_MAX_BLOCK_SIZE in one timed trial
    kTimedTrials = 3,       // the fastest trial of each input counts
};
// How block.invariance cuts the stream the second time (then repeated).
constexpr int32_t kOddCuts[] = {1, 2, 3, 5, 7, 11, 13, 17, 29, 31, 64, 41};
constexpr float kDefaultRate = 44100.0f;

// "%g", with the same words for NaN and infinities on every C runtime.
std::string Num(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

enum class Input { Normal, Silence, Denormal, NaN, PlusInf, MinusInf, Mixed };

const char* InputName(Input kind) {
    switch (kind) {
        case Input::Normal:
            return "a normal signal";
        case Input::Silence:
            return "silence";
        case Input::Denormal:
            return "denormals";
        case Input::NaN:
            return "NaN";
        case Input::PlusInf:
            return "+Inf";
        case Input::MinusInf:
            return "-Inf";
        case Input::Mixed:
            return "NaN, +-Inf, denormals and normal samples mixed";
    }
    return "?";
}

bool Finite(Input kind) {
    return kind == Input::Normal || kind == Input::Silence || kind == Input::Denormal;
}

// Sample n of input pin `pin`: the same for a given (kind, pin, n) however
// the stream is cut into blocks.
float InputSample(Input kind, int32_t pin, int64_t n) {
    const float wave = static_cast<float>(std::sin(0.013 * static_cast<double>(n) * (pin + 1)));
    switch (kind) {
        case Input::Normal:
            return 0.25f + 0.5f * wave;
        case Input::Silence:
            return 0.0f;
        case Input::Denormal:
            return 1e-39f * (1.5f + wave);
        case Input::NaN:
            return std::numeric_limits<float>::quiet_NaN();
        case Input::PlusInf:
            return std::numeric_limits<float>::infinity();
        case Input::MinusInf:
            return -std::numeric_limits<float>::infinity();
        case Input::Mixed:
            break;
    }
    const Input cycle[] = {Input::NaN, Input::Normal, Input::PlusInf, Input::Denormal,
                           Input::MinusInf};
    return InputSample(cycle[n % 5], pin, n);
}

// The audio side as the module describes it: audio pin p is the p-th
// description that belongs on the audio side.
struct AudioSide {
    std::vector<int32_t> description;  // of each audio pin
    std::vector<std::string> names;
    std::vector<int32_t> inputs, outputs;  // the DT_FSAMPLE audio pins
    int32_t Count() const { return static_cast<int32_t>(description.size()); }
    std::string Label(int32_t p) const {
        return "audio pin " + std::to_string(p) + " \"" + names[static_cast<size_t>(p)] + "\"";
    }
};

AudioSide ReadAudioSide(const Instance& instance) {
    AudioSide side;
    const auto& pins = instance.Pins();
    for (size_t d = 0; d < pins.size(); ++d) {
        const PinInfo& info = pins[d].info;
        SEPinProperties p{};
        p.flags = info.flags;
        if (!SEBelongsOnAudioSide(p)) continue;
        int32_t audio = side.Count();
        side.description.push_back(static_cast<int32_t>(d));
        side.names.push_back(info.name);
        if (info.datatype == DT_FSAMPLE)
            (info.direction == DR_IN ? side.inputs : side.outputs).push_back(audio);
    }
    return side;
}

// The audio side of a first instance, or nothing (c skipped) when the module
// has no sample pin.
bool FindAudioSide(Context& c, AudioSide* side) {
    Session session(c, true);
    Instance* probe = session.New("probe");
    if (!probe) return false;
    *side = ReadAudioSide(*probe);
    if (side->inputs.empty() && side->outputs.empty()) {
        c.Skip(
            "the module describes no audio pin (no DT_FSAMPLE pin on the audio side): "
            "there is no sample stream to drive");
        return false;
    }
    return true;
}

// One instance with the pin count set to the audio side, told the rate and
// block size, opened.
Instance* OpenAudio(Context& c, Session& s, const AudioSide& side, const std::string& name,
                    float rate, int32_t block) {
    Host& host = s.SessionHost();
    host.SetPinCount(side.Count());
    Instance* instance = s.New(name);
    if (!instance) return nullptr;
    c.Step("OP_SET_SAMPLE_RATE " + Num(rate) + " to instance " + name);
    int32_t answer = host.AudioCall(*instance, OP_SET_SAMPLE_RATE, 0, 0, nullptr, rate);
    if (answer != 0)
        c.Fail("OP_SET_SAMPLE_RATE " + Num(rate) + " answered " + std::to_string(answer) +
               ", expected 0");
    c.Step("OP_SET_BLOCK_SIZE " + std::to_string(block) + " to instance " + name);
    answer = host.AudioCall(*instance, OP_SET_BLOCK_SIZE, 0, block, nullptr, 0.0f);
    if (answer != 0)
        c.Fail("OP_SET_BLOCK_SIZE " + std::to_string(block) + " answered " +
               std::to_string(answer) + ", expected 0");
    host.SetBlockSize(block);
    c.Step("OP_OPEN to instance " + name + " with a host pin count of " +
           std::to_string(side.Count()));
    host.Open(*instance);
    return instance;
}

// What the outputs held after each block, one vector per output.
using Outputs = std::vector<std::vector<float>>;

// One block of `length` samples from stream position `at`: the inputs
// filled, the process function run, the outputs read.
void RunBlock(Session& s, Instance& instance, const AudioSide& side, Input kind, int64_t at,
              int32_t length, Outputs* outputs) {
    for (int32_t p : side.inputs) {
        float* buffer = instance.PinBuffer(p);
        if (!buffer) continue;
        for (int32_t i = 0; i < length; ++i) buffer[i] = InputSample(kind, p, at + i);
    }
    s.SessionHost().SetBlockSize(length);
    s.SessionHost().Process(instance, 1);
    if (!outputs) return;
    outputs->resize(side.outputs.size());
    for (size_t o = 0; o < side.outputs.size(); ++o) {
        const float* buffer = instance.PinBuffer(side.outputs[o]);
        for (int32_t i = 0; i < length; ++i) (*outputs)[o].push_back(buffer ? buffer[i] : 0.0f);
    }
}

// Fails c for the first output sample that is not finite, for finite input.
void RequireFinite(Context& c, const AudioSide& side, const Outputs& outputs,
                   const std::string& where) {
    for (size_t o = 0; o < outputs.size(); ++o) {
        for (size_t n = 0; n < outputs[o].size(); ++n) {
            if (std::isfinite(outputs[o][n])) continue;
            c.Fail(where + ": " + side.Label(side.outputs[o]) + " is " + Num(outputs[o][n]) +
                   " at sample " + std::to_string(n) + " for finite input");
            break;
        }
    }
}

// Fails c for every pin request since log entry `from` that names an audio
// pin beyond the audio side, saying which description such an index is.
void RequireAudioPins(Context& c, Session& s, const AudioSide& side, size_t from) {
    const auto& log = s.SessionHost().Log();
    for (size_t i = from; i < log.size(); ++i) {
        const LogEntry& e = log[i];
        if (e.kind != LogKind::Request) continue;
        bool pin_request = e.opcode == HR_PIN_DATA || e.opcode == HR_PIN_QUERY ||
                           e.opcode == HR_TRANSMIT_PIN_STATUS || e.opcode == HR_GET_PIN_BUFFER ||
                           e.opcode == HR_GET_BUFFER_CLOCK;
        if (!pin_request || (e.index >= 0 && e.index < side.Count())) continue;
        std::string hint;
        for (int32_t p = 0; p < side.Count(); ++p)
            if (side.description[static_cast<size_t>(p)] == e.index)
                hint = " (description " + std::to_string(e.index) + " is " + side.Label(p) +
                       ": an audio pin counts only the audio-side descriptions)";
        c.Fail(RequestLine(e) + ": audio pin " + std::to_string(e.index) + ", but the module has " +
               std::to_string(side.Count()) + " audio pin(s)" + hint);
    }
}

// The audio-side pins that are not sample pins, changed as a host changes
// them: the value stored, then ET_PIN_STATUS for the audio pin.
void ChangePins(Context& c, Session& s, Instance& instance, const AudioSide& side) {
    Host& host = s.SessionHost();
    for (int32_t p = 0; p < side.Count(); ++p) {
        int32_t d = side.description[static_cast<size_t>(p)];
        const PinInfo& info = instance.Pins()[static_cast<size_t>(d)].info;
        if (info.datatype == DT_FSAMPLE || info.direction != DR_IN) continue;
        c.Step("change " + side.Label(p) + " at sample " + std::to_string(host.SampleClock()));
        if (info.datatype == DT_FLOAT)
            host.SetPinFloat(instance, d, 0.75f, false);
        else
            host.SetPinInt(instance, d, 1, false);
        SEEvent event{};
        event.time_stamp = host.SampleClock();
        event.event_type = ET_PIN_STATUS;
        event.int_value = 1;
        event.ptr_value = reinterpret_cast<void*>(static_cast<intptr_t>(p));
        host.DeliverEvent(instance, event);
    }
}

// The stream of block.invariance cut into `cuts` (repeated), the pins
// changed at kChangeAt, a boundary of every cut used.
Outputs CutStream(Context& c, const AudioSide& side, const std::vector<int32_t>& cuts,
                  const std::string& name) {
    Outputs outputs;
    Session session(c, true);
    Instance* instance = OpenAudio(c, session, side, name, kDefaultRate, SE_DEFAULT_BLOCK_SIZE);
    if (!instance) return outputs;
    int64_t at = 0;
    for (size_t k = 0; at < kStreamSamples && !c.Failed(); ++k) {
        int64_t length = cuts[k % cuts.size()];
        if (at < kChangeAt && at + length > kChangeAt) length = kChangeAt - at;
        if (at + length > kStreamSamples) length = kStreamSamples - at;
        if (at == kChangeAt) ChangePins(c, session, *instance, side);
        c.Step("process samples " + std::to_string(at) + ".." + std::to_string(at + length - 1) +
               " (" + name + ")");
        RunBlock(session, *instance, side, Input::Normal, at, static_cast<int32_t>(length),
                 &outputs);
        at += length;
    }
    return outputs;
}

std::string Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Num(value) + " (" + Hex(bits) + ")";
}

// Seconds per sample of `kind` input over the fastest of kTimedTrials, the
// inputs filled once and the blocks as long as the host allows, so that what
// is timed is the module's own work.
double TimePerSample(Context& c, Session& s, Instance& instance, const AudioSide& side,
                     Input kind) {
    for (int32_t p : side.inputs) {
        float* buffer = instance.PinBuffer(p);
        if (!buffer) continue;
        for (int32_t i = 0; i < SE_MAX_BLOCK_SIZE; ++i) buffer[i] = InputSample(kind, p, i);
    }
    Host& host = s.SessionHost();
    host.SetBlockSize(SE_MAX_BLOCK_SIZE);
    c.Step("time " + std::to_string(kTimedTrials) + " x " + std::to_string(kTimedBlocks) +
           " blocks of " + std::to_string(SE_MAX_BLOCK_SIZE) + " samples of " + InputName(kind));
    double best = std::numeric_limits<double>::infinity();
    for (int32_t trial = 0; trial < kTimedTrials; ++trial) {
        auto start = std::chrono::steady_clock::now();
        host.Process(instance, kTimedBlocks);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best / (double{kTimedBlocks} * double{SE_MAX_BLOCK_SIZE});
}

}  // namespace

void CheckBlockSizes(Context& c) {
    AudioSide side;
    if (!FindAudioSide(c, &side)) return;
    for (int32_t size : kBlockSizes) {
        Session session(c, true);
        std::string name = Named("block", size);
        Instance* instance = OpenAudio(c, session, side, name, kDefaultRate, size);
        if (!instance) return;
        Outputs outputs;
        int32_t blocks = std::max<int32_t>(2, (kSizeSamples + size - 1) / size);
        for (int32_t b = 0; b < blocks; ++b) {
            c.Step("process block " + std::to_string(b) + " of " + std::to_string(size) +
                   " samples");
            RunBlock(session, *instance, side, Input::Normal, int64_t{b} * size, size, &outputs);
        }
        RequireAudioPins(c, session, side, 0);
        RequireFinite(c, side, outputs, "blocks of " + std::to_string(size));
        session.Finish();
        if (c.Failed()) return;
    }
}

void CheckSampleRates(Context& c) {
    AudioSide side;
    if (!FindAudioSide(c, &side)) return;
    for (int32_t rate : kSampleRates) {
        Session session(c, true);
        Instance* instance = OpenAudio(c, session, side, Named("rate", rate),
                                       static_cast<float>(rate), SE_DEFAULT_BLOCK_SIZE);
        if (!instance) return;
        Outputs outputs;
        for (int32_t b = 0; b < kRateBlocks; ++b) {
            c.Step("process block " + std::to_string(b) + " at " + std::to_string(rate) + " Hz");
            RunBlock(session, *instance, side, Input::Normal, int64_t{b} * SE_DEFAULT_BLOCK_SIZE,
                     SE_DEFAULT_BLOCK_SIZE, &outputs);
        }
        RequireAudioPins(c, session, side, 0);
        RequireFinite(c, side, outputs, "at " + std::to_string(rate) + " Hz");
        session.Finish();
        if (c.Failed()) return;
    }
}

void CheckBlockInvariance(Context& c) {
    AudioSide side;
    if (!FindAudioSide(c, &side)) return;
    const std::vector<int32_t> even{SE_DEFAULT_BLOCK_SIZE};
    const std::vector<int32_t> odd(std::begin(kOddCuts), std::end(kOddCuts));
    Outputs first = CutStream(c, side, even, "blocks of 64");
    Outputs second = CutStream(c, side, odd, "blocks of " + ListText(kOddCuts));
    if (c.Failed()) return;
    for (size_t o = 0; o < first.size() && o < second.size(); ++o) {
        for (size_t n = 0; n < first[o].size() && n < second[o].size(); ++n) {
            if (std::memcmp(&first[o][n], &second[o][n], sizeof(float)) == 0) continue;
            c.Fail(side.Label(side.outputs[o]) + " differs first at sample " + std::to_string(n) +
                   ": " + Bits(first[o][n]) + " in blocks of 64, " + Bits(second[o][n]) +
                   " in blocks of " + ListText(kOddCuts) +
                   " (the same input, events and pin changes)");
            break;
        }
    }
}

void CheckInputValues(Context& c) {
    AudioSide side;
    if (!FindAudioSide(c, &side)) return;
    if (side.inputs.empty()) {
        c.Skip("the module has no audio input pin (DT_FSAMPLE, DR_IN) to feed");
        return;
    }
    for (Input kind : {Input::Normal, Input::Silence, Input::Denormal, Input::NaN, Input::PlusInf,
                       Input::MinusInf, Input::Mixed}) {
        Session session(c, true);
        Instance* instance =
            OpenAudio(c, session, side, InputName(kind), kDefaultRate, SE_DEFAULT_BLOCK_SIZE);
        if (!instance) return;
        Outputs outputs;
        for (int32_t b = 0; b < kInputBlocks; ++b) {
            c.Step("process block " + std::to_string(b) + " of " + InputName(kind));
            RunBlock(session, *instance, side, kind, int64_t{b} * SE_DEFAULT_BLOCK_SIZE,
                     SE_DEFAULT_BLOCK_SIZE, &outputs);
        }
        if (Finite(kind)) RequireFinite(c, side, outputs, std::string("with ") + InputName(kind));
    }
}

void CheckDenormalTime(Context& c) {
    AudioSide side;
    if (!FindAudioSide(c, &side)) return;
    if (side.inputs.empty()) {
        c.Skip("the module has no audio input pin (DT_FSAMPLE, DR_IN) to feed denormals");
        return;
    }
    Session session(c, true);
    Instance* instance = OpenAudio(c, session, side, "timed", kDefaultRate, SE_MAX_BLOCK_SIZE);
    if (!instance) return;
    session.SessionHost().SetLogLimit(4096);
    // The caller's flush-to-zero and denormals-are-zero off, as a host that
    // leaves them to the module has them.
    const uint32_t saved = fpu::Mxcsr();
    fpu::SetMxcsr(saved & ~(fpu::kMxcsrFlushToZero | fpu::kMxcsrDenormalsAreZero));
    double normal = TimePerSample(c, session, *instance, side, Input::Normal);
    double denormal = TimePerSample(c, session, *instance, side, Input::Denormal);
    fpu::SetMxcsr(saved);
    session.SessionHost().SetLogLimit(0);
    if (normal > 0 && denormal > double{kDenormalSlowdown} * normal)
        c.Warn("a sample of denormal input takes " + Num(denormal / normal) + " times as long as " +
               "one of normal input (" + Num(denormal * 1e9) + " ns against " + Num(normal * 1e9) +
               " ns, FTZ and DAZ off): flush denormals in the module");
}

}  // namespace semhost::validate
