// The statements of the scenario language (docs/scenarios.md), one row
// each: the keyword, its usage, and the two functions below it, one that
// parses the words after the keyword (ScenarioParser.h has the checks) and
// one that does what the statement says to the run (ScenarioRunner.h).
#include <climits>
#include <cmath>
#include <cstdint>

#include "ScenarioParser.h"
#include "ScenarioRunner.h"
#include "ScenarioValues.h"
#include "semhost/core/Names.h"
#include "semhost/core/Text.h"
#include "semhost/core/VirtualPlatform.h"

namespace semhost::scenario {
namespace {

using Parser = StatementParser;

// ---- Set-up: the module, and how the host behaves.

bool ParseModule(Parser& p, Statement& s) {
    // Defines the statement language as pairs of functions joined by a table. A parse function
    // fills a Statement from the words of a line, through checks that have already reported their
    // error when they answer false; the run function later reads the same fields and drives the
    // host, the tracer and the audio recorder through the Runner. Fields such as number, name and
    // pin serve several statements with different meanings, so the two functions of a pair must
    // agree on them. A run function answers false only to stop the run: a failed expectation goes
    // through Failure and still answers true.
    if (!p.Count(2, 2)) return false;
    s.name = p.At(1).text;
    return true;
}

// Compares names only, and changes nothing in the run. A mismatch is an error and not a failure,
// so no later statement runs against the wrong module.
bool RunModule(Runner& r, const Statement& s) {
    std::string name = r.Library().Name();
    if (name == s.name) return true;
    return r.Error("the script is for module \"" + ShownText(s.name) + "\", but " +
                   r.Library().Label() + " holds \"" + ShownText(name) + "\"");
}

// KEYWORD N, N from lo to hi, into s.number; `what` names N in the error.
bool ParseNumber(Parser& p, Statement& s, int64_t lo, int64_t hi, const std::string& what) {
    // Count has to come first: Int reads word 1, which is known to exist only after the count has
    // passed.
    return p.Count(2, 2) && p.Int(1, lo, hi, &s.number, what);
}

bool ParsePinCount(Parser& p, Statement& s) {
    // The whole signed range is accepted, so a script may also give zero or a negative count; the
    // bounds only ensure that the cast in RunPinCount loses nothing.
    return ParseNumber(p, s, INT32_MIN, INT32_MAX, "pin-count");
}

bool RunPinCount(Runner& r, const Statement& s) {
    r.GetHost().SetPinCount(static_cast<int32_t>(s.number));
    return true;
}

bool ParseIdleInterval(Parser& p, Statement& s) {
    // Zero and negative values are refused here, so RunIdleInterval hands the host a positive
    // interval.
    return ParseNumber(p, s, 1, INT32_MAX, "idle-interval");
}

bool RunIdleInterval(Runner& r, const Statement& s) {
    r.GetHost().SetIdleInterval(static_cast<int32_t>(s.number));
    return true;
}

bool ParseBlockSize(Parser& p, Statement& s) {
    return ParseNumber(p, s, 1, kMaxBlockSamples, "block-size");
}

bool RunBlockSize(Runner& r, const Statement& s) {
    r.SetBlockSize(static_cast<int32_t>(s.number));
    return true;
}

bool ParseSampleRate(Parser& p, Statement& s) {
    return ParseNumber(p, s, 1, SE_SCENARIO_MAX_SAMPLE_RATE, "sample-rate");
}

bool RunSampleRate(Runner& r, const Statement& s) {
    r.SetSampleRate(static_cast<uint32_t>(s.number));
    return true;
}

bool ParseClock(Parser& p, Statement& s) {
    return ParseNumber(p, s, INT32_MIN, INT32_MAX, "the clock");
}

bool RunClock(Runner& r, const Statement& s) {
    // The tracer is rebased while the host still has its old time, and only then does the clock
    // change. Both get the same 32 bits: `clock -1` is 4294967295 to the tracer and -1 to the
    // host.
    r.Tracer().Rebase(static_cast<uint32_t>(s.number));
    r.GetHost().SetClock(static_cast<int32_t>(s.number));
    return true;
}

// ---- Instances and their lifecycle.

bool ParseName(Parser& p, Statement& s) {
    if (!p.Count(2, 2)) return false;
    s.name = p.At(1).text;
    return true;
}

bool ParseBare(Parser& p, Statement&) {
    return p.Count(1, 1);
}

// A new instance, the current one from now on.
bool MakeInstance(Runner& r, const Statement& s) {
    // Names identify instances for `use`, so a duplicate is refused before anything is created. On
    // either error the current instance stays as it was.
    if (r.GetHost().Find(s.name))
        return r.Error("an instance named " + ShownText(s.name) + " exists already");
    std::string error;
    Instance* instance = r.GetHost().NewInstance(s.name, &error);
    if (!instance) return r.Error(error);
    r.SetCurrent(instance);
    // RunStart opens the instance only after this function has returned, which puts the settings
    // ahead of OP_OPEN for `start` as well as for `new`.
    r.TellSettings(*instance);
    return true;
}

bool RunNew(Runner& r, const Statement& s) {
    return MakeInstance(r, s);
}

bool RunUse(Runner& r, const Statement& s) {
    Instance* instance = r.GetHost().Find(s.name);
    if (!instance) return r.Error("no instance named " + ShownText(s.name));
    r.SetCurrent(instance);
    return true;
}

bool RunOpen(Runner& r, const Statement&) {
    if (!r.RequireCurrent()) return false;
    r.GetHost().Open(r.Current());
    return true;
}

bool ParseInit(Parser& p, Statement& s) {
    if (!p.Count(1, 2)) return false;
    // Without a flag s.number keeps the default it has in Statement, and RunInit passes that on.
    return p.Size() != 2 || p.Int(1, INT32_MIN, INT32_MAX, &s.number, "the flag");
}

bool RunInit(Runner& r, const Statement& s) {
    if (!r.RequireCurrent()) return false;
    r.GetHost().Initialise(r.Current(), static_cast<int32_t>(s.number));
    return true;
}

// Does the work of `new`, `open` and `init 0` as one statement. The request window is kept per
// statement, so an `expect requests` after it covers the requests of all these steps together.
bool RunStart(Runner& r, const Statement& s) {
    if (!MakeInstance(r, s)) return false;
    r.GetHost().Open(r.Current());
    r.GetHost().Initialise(r.Current(), 0);
    return true;
}

// KEYWORD [N]: N calls or blocks, 1 when not given.
bool ParseRepeat(Parser& p, Statement& s) {
    if (!p.Count(1, 2)) return false;
    // Set first, so that Int overwrites it only when a count is given. A count of 0 is valid and
    // makes RunProcess run no block.
    s.number = 1;
    return p.Size() != 2 || p.Int(1, 0, 1000000, &s.number, "the count");
}

bool RunProcess(Runner& r, const Statement& s) {
    if (!r.RequireCurrent()) return false;
    Instance& instance = r.Current();
    if (!instance.Opened()) return r.Error("`process` before `open`: the host sends OP_OPEN first");
    // Closed() is asked again before each block, so the loop ends early if the instance is closed
    // partway through.
    for (int64_t b = 0; b < s.number && !instance.Closed(); ++b) {
        // Block by block, so each block's inputs are fed and its outputs kept.
        r.Audio().FeedInputs(instance);
        r.GetHost().Process(instance, 1);
        r.Audio().KeepOutputs(instance);
    }
    return true;
}

bool ParseMessage(Parser& p, Statement& s) {
    // The script gives the value first and the optional index second. The index travels in
    // s.pin.index merely as a number: it is not resolved as a pin, so any 32-bit value can be
    // sent.
    if (!p.Count(2, 3) || !p.Int(1, INT32_MIN, INT32_MAX, &s.number, "the value")) return false;
    int64_t index = 0;
    if (p.Size() == 3 && !p.Int(2, INT32_MIN, INT32_MAX, &index, "the index")) return false;
    s.pin.index = static_cast<int32_t>(index);
    return true;
}

bool RunMessage(Runner& r, const Statement& s) {
    if (!r.RequireCurrent()) return false;
    r.GetHost().AudioCall(r.Current(), OP_MESSAGE, s.pin.index, static_cast<int32_t>(s.number),
                          nullptr, 0.0f);
    return true;
}

bool RunClose(Runner& r, const Statement&) {
    if (!r.RequireCurrent()) return false;
    r.GetHost().Close(r.Current());
    // Recorded here because the next line clears the current instance, after which Step has
    // nothing to record. Statements that need an instance are then errors until `new`, `use` or
    // `start` names one.
    r.Tracer().Record(r.Current());
    r.SetCurrent(nullptr);
    return true;
}

// ---- Pins from outside.

bool ParsePinValue(Parser& p, Statement& s) {
    size_t at = 1;
    if (!p.Pin(&at, &s.pin) || !p.Value(at, &s.value)) return false;
    // The value must be the last word. In `poke 3 in 0.5` the pin takes words 1 and 2, so `at` is
    // 3 and the line has 4 words. Usage answers false after reporting.
    return at + 1 == p.Size() || p.Usage();
}

// set PIN VALUE [at SAMPLE]
bool ParseSet(Parser& p, Statement& s) {
    size_t at = 1;
    if (!p.Pin(&at, &s.pin) || !p.Value(at, &s.value)) return false;
    if (at + 1 == p.Size()) return true;
    int64_t sample = 0;
    // For `set 3 1 at 64`, `at` is 2 and the line has 5 words, so the keyword is word 3 and the
    // sample word 4. Any other length is a usage error, and the length is tested before the later
    // words are read.
    if (at + 3 != p.Size() || p.At(at + 1).quoted || p.At(at + 1).text != "at") return p.Usage();
    if (!p.Int(at + 2, 0, UINT32_MAX, &sample, "the sample")) return false;
    s.at = static_cast<uint32_t>(sample);
    return true;
}

// `set` and `poke`: the value stored, with a notification or without.
bool StorePin(Runner& r, const Statement& s, bool notify) {
    int32_t index = 0;
    uint32_t bits = 0;
    // The order matters: ResolvePin reads the current instance, and ValueBits needs the index that
    // ResolvePin finds.
    if (!r.RequireCurrent() || !r.ResolvePin(s.pin, &index) || !r.ValueBits(index, s.value, &bits))
        return false;
    if (s.at) {
        if (r.Current().Pins()[static_cast<size_t>(index)].audio_index < 0)
            return r.Error(r.PinName(index) +
                           " lives on the GUI side only: `at SAMPLE` times a "
                           "change of the audio side");
        const uint32_t now = r.GetHost().SampleClock();
        // The sample at the clock itself is still to come, so only earlier ones are refused: with
        // the clock at 64, `at 63` is an error and `at 64` is accepted.
        if (*s.at < now) {
            return r.Error("sample " + std::to_string(*s.at) + " is processed already (the " +
                           "sample clock is at " + std::to_string(now) + ")");
        }
        // Only `set` gets here, because the parse function of `poke` has no `at` form; that is why
        // notify is not passed on.
        r.GetHost().SetPinAt(r.Current(), index, bits, *s.at);
        return true;
    }
    r.GetHost().SetPin(r.Current(), index, bits, notify);
    return true;
}

bool RunSet(Runner& r, const Statement& s) {
    return StorePin(r, s, true);
}

bool RunPoke(Runner& r, const Statement& s) {
    return StorePin(r, s, false);
}

bool ParseNotify(Parser& p, Statement& s) {
    size_t at = 1;
    if (!p.Pin(&at, &s.pin)) return false;
    return at == p.Size() || p.Usage();
}

bool RunNotify(Runner& r, const Statement& s) {
    int32_t index = 0;
    if (!r.RequireCurrent() || !r.ResolvePin(s.pin, &index)) return false;
    r.GetHost().Notify(r.Current(), index);
    return true;
}

bool ParseText(Parser& p, Statement& s) {
    size_t at = 1;
    if (!p.Pin(&at, &s.pin)) return false;
    // The quotes are required, so a stray unquoted word is a usage error and does not become the
    // pin's text.
    if (at + 1 != p.Size() || !p.At(at).quoted) return p.Usage();
    s.name = p.At(at).text;
    return true;
}

bool RunText(Runner& r, const Statement& s) {
    int32_t index = 0;
    if (!r.RequireCurrent() || !r.ResolvePin(s.pin, &index)) return false;
    r.GetHost().SetPinText(r.Current(), index, s.name);
    r.Tracer().Record(r.Current());
    return true;
}

// ---- The Ctrl key and time.

bool ParseCtrl(Parser& p, Statement& s) {
    if (!p.Count(2, 2)) return false;
    const std::string& w = p.At(1).text;
    if (w == "down")
        s.ctrl = CtrlState::Down;
    else if (w == "up")
        s.ctrl = CtrlState::Up;
    else if (w == "pressed")
        s.ctrl = CtrlState::Pressed;
    else
        return p.Usage();
    return true;
}

bool RunCtrl(Runner& r, const Statement& s) {
    VirtualPlatform::SetCtrl(s.ctrl);
    r.Tracer().Mark(s.ctrl == CtrlState::Down ? "Ctrl down"
                    : s.ctrl == CtrlState::Up ? "Ctrl up"
                                              : "Ctrl pressed");
    return true;
}

bool ParseAdvance(Parser& p, Statement& s) {
    // The upper bound is the largest value that the cast to uint32_t in RunAdvance can carry.
    return ParseNumber(p, s, 0, UINT32_MAX, "the time");
}

bool RunAdvance(Runner& r, const Statement& s) {
    r.GetHost().Advance(static_cast<uint32_t>(s.number));
    return true;
}

bool RunIdle(Runner& r, const Statement& s) {
    if (!r.RequireCurrent()) return false;
    r.GetHost().Idle(r.Current(), static_cast<int32_t>(s.number));
    return true;
}

// ---- Expectations of pins and idle calls.

bool ParseExpectPin(Parser& p, Statement& s) {
    // A bare `expect` may have been meant as one of several forms, so it gets a wider message than
    // this row's own usage.
    if (p.Size() < 2)
        return p.Fail(
            "usage: expect PIN OP VALUE, expect idle on|off, expect sent|not-sent|requests "
            "...");
    size_t at = 1;
    // Pin moves `at` to the operator, and the rest is counted from there. In `expect 3 == 0.5 +-
    // 0.1` the operator is word 2, the value word 3, and the tolerance starts at word 4.
    if (!p.Pin(&at, &s.pin) || !p.Compare(at, &s) || !p.Value(at + 1, &s.value)) return false;
    return p.Tolerance(at + 2, &s);
}

// "<", "<=", ">" or ">=" (the parser admits no other operator here).
bool Ordered(const std::string& compare, int64_t a, int64_t b) {
    // Whatever is not one of the first three counts as `>=`, so a caller has to deal with `==` and
    // `!=` itself.
    if (compare == "<") return a < b;
    if (compare == "<=") return a <= b;
    if (compare == ">") return a > b;
    return a >= b;
}

bool RunExpectPin(Runner& r, const Statement& s) {
    int32_t index = 0;
    if (!r.RequireCurrent() || !r.ResolvePin(s.pin, &index)) return false;
    const Instance& instance = r.Current();
    bool pass = false;
    if (instance.IsFloatPin(index)) {
        pass = CompareFloat(s.compare, instance.GetFloat(index), ToFloat(s.value), s.tolerance);
    } else {
        uint32_t bits = 0;
        if (!r.ValueBits(index, s.value, &bits)) return false;
        // The bits go back to a signed value before they are widened, so that -1 is compared as -1
        // and not as 4294967295. In 64 bits the subtraction below cannot overflow, even between
        // the two ends of the 32-bit range.
        int64_t a = instance.GetInt(index), w = static_cast<int32_t>(bits);
        if (s.compare == "==")
            pass = s.tolerance ? std::fabs(static_cast<double>(a - w)) <= *s.tolerance : a == w;
        else if (s.compare == "!=")
            pass = a != w;
        else
            pass = Ordered(s.compare, a, w);
    }
    if (!pass) r.Failure(r.PinText(index));
    return true;
}

// expect text PIN == "TEXT", expect text PIN != "TEXT"
bool ParseExpectText(Parser& p, Statement& s) {
    // Word 1 is `text`, the second half of the keyword, so the pin starts at word 2.
    size_t at = 2;
    if (!p.Pin(&at, &s.pin)) return false;
    if (at + 2 != p.Size() || p.At(at).quoted || !p.At(at + 1).quoted) return p.Usage();
    s.compare = p.At(at).text;
    if (s.compare != "==" && s.compare != "!=") return p.Usage();
    s.name = p.At(at + 1).text;
    return true;
}

bool RunExpectText(Runner& r, const Statement& s) {
    int32_t index = 0;
    if (!r.RequireCurrent() || !r.ResolvePin(s.pin, &index)) return false;
    const std::string& text = r.Current().Pins()[static_cast<size_t>(index)].text;
    // Two truths are compared, whether the texts are equal and whether they should be. Equal texts
    // under `!=` give true against false, which is a failure.
    if ((text == s.name) != (s.compare == "=="))
        r.Failure(r.PinName(index) + " has the text \"" + ShownText(text) + "\"");
    return true;
}

bool ParseExpectIdle(Parser& p, Statement& s) {
    if (p.Size() != 3 || (p.At(2).text != "on" && p.At(2).text != "off")) return p.Usage();
    s.idle_on = p.At(2).text == "on";
    return true;
}

bool RunExpectIdle(Runner& r, const Statement& s) {
    if (!r.RequireCurrent()) return false;
    const bool on = r.Current().IdleOn();
    if (on != s.idle_on) r.Failure(std::string("idle calls are ") + (on ? "on" : "off"));
    return true;
}

// ---- Expectations of the requests of the latest statement that called the module.

bool ParseRequest(Parser& p, Statement& s) {
    return p.Request(2, &s);
}

bool RunExpectSent(Runner& r, const Statement& s) {
    // RequestWindows looks its patterns up by the statement's address, so this must be the
    // scenario's own statement and not a copy.
    if (!r.Windows().Matched(s)) r.Failure("not sent; the requests were " + r.Windows().Text());
    return true;
}

bool RunExpectNotSent(Runner& r, const Statement& s) {
    if (r.Windows().Matched(s)) r.Failure("sent; the requests were " + r.Windows().Text());
    return true;
}

bool ParseRequestList(Parser& p, Statement& s) {
    return p.RequestList(2, &s);
}

bool RunExpectRequests(Runner& r, const Statement& s) {
    if (!r.Windows().Are(s.requests)) r.Failure("the requests were " + r.Windows().Text());
    return true;
}

// ---- Audio pins.

bool ParseFill(Parser& p, Statement& s) {
    size_t at = 1;
    if (!p.Pin(&at, &s.pin)) return false;
    // This test also protects the subtraction below: with no word left after the pin, `p.Size() -
    // at - 1` would wrap round to a huge unsigned number.
    if (at >= p.Size() || p.At(at).quoted) return p.Usage();
    const std::string kind = p.At(at).text;
    // The number of words after the kind. `fill 1 ramp 0 1 64` has 6 words and `at` is 2, which
    // leaves 3: FROM, TO and N.
    const size_t rest = p.Size() - at - 1;
    double a = 0, b = 0;
    int64_t n = 0;
    if (kind == "constant") {
        s.fill = AudioFill::Constant;
        if (rest != 1) return p.Usage();
        if (!p.Number(at + 1, &a)) return false;
        s.numbers = {a};
    } else if (kind == "ramp") {
        s.fill = AudioFill::Ramp;
        if (rest != 2 && rest != 3) return p.Usage();
        if (!p.Number(at + 1, &a) || !p.Number(at + 2, &b)) return false;
        if (rest == 3 && !p.Int(at + 3, 1, INT32_MAX, &n, "the ramp's length")) return false;
        // RunFill reads these by position. N stays 0 when it is not given, which Int would refuse
        // from a script, so 0 can only mean that the length was left out.
        s.numbers = {a, b, static_cast<double>(n)};
    } else if (kind == "sine") {
        s.fill = AudioFill::Sine;
        if (rest != 2) return p.Usage();
        if (!p.Number(at + 1, &a) || !p.Number(at + 2, &b)) return false;
        // The finite test also stops NaN, which `a < 0` alone would let through.
        if (!std::isfinite(a) || a < 0 || !std::isfinite(b))
            return p.Fail("a sine needs a finite frequency of 0 or more and a finite amplitude");
        s.numbers = {a, b};
    } else if (kind == "wav") {
        s.fill = AudioFill::Wav;
        if (rest != 1 && rest != 2) return p.Usage();
        s.name = p.At(at + 1).text;
        s.number = 1;
        if (rest == 2 && !p.Int(at + 2, 1, 256, &s.number, "the channel")) return false;
    } else {
        return p.Usage();
    }
    return true;
}

bool RunFill(Runner& r, const Statement& s) {
    int32_t index = 0, audio = 0;
    if (!r.RequireCurrent() || !r.ResolveAudioPin(s.pin, &index, &audio)) return false;
    if (r.Current().Pins()[static_cast<size_t>(index)].info.direction != DR_IN) {
        return r.Error(r.PinName(index) +
                       " is an audio output: the module writes it; check it with `expect "
                       "sample`");
    }
    AudioSource source;
    source.kind = s.fill;
    source.start = r.GetHost().SampleClock();
    // Set before ReadWavSource is called, because the file has to have this rate.
    source.rate = r.SampleRate();
    if (s.fill == AudioFill::Wav) {
        std::string error;
        if (!ReadWavSource(r.Script().file, s.name, s.number, &source, &error))
            return r.Error(error);
    } else {
        source.a = s.numbers.at(0);
        source.b = s.numbers.size() > 1 ? s.numbers[1] : 0.0;
        if (s.fill == AudioFill::Ramp) {
            double n = s.numbers.at(2);
            // A ramp without N lasts one block: with blocks of 64 samples, `ramp 0 1` gets a
            // length of 64. The length is fixed now, so a later `block-size` does not change it.
            source.length =
                n >= 1 ? static_cast<uint32_t>(n) : static_cast<uint32_t>(r.Audio().Block());
        }
    }
    // Stored under the instance id and the description index, not the audio index, so fills of the
    // same pin on two instances are kept apart.
    r.Audio().Fill(r.Current().Id(), index, std::move(source));
    return true;
}

// expect sample PIN[I] OP V [+- TOL], expect samples PIN[I..J] OP V [+- TOL]
bool ParseSamples(Parser& p, Statement& s, bool range) {
    size_t at = 0;
    if (!p.SamplePin(range, &at, &s)) return false;
    if (!p.Compare(at + 1, &s) || !p.Value(at + 2, &s.value)) return false;
    return p.Tolerance(at + 3, &s);
}

bool ParseExpectSample(Parser& p, Statement& s) {
    return ParseSamples(p, s, false);
}

bool ParseExpectSamples(Parser& p, Statement& s) {
    return ParseSamples(p, s, true);
}

// Why sample `clock` of the track cannot be compared, or "" when it can.
std::string Unprocessed(Runner& r, int32_t index, const AudioTrack* track, uint32_t clock) {
    // A pin without a track counts as having no samples. The range test comes first, and
    // RunExpectSamples relies on it before it reads the track. With 128 samples kept, clock 127
    // passes and clock 128 is reported.
    const size_t kept = track ? track->samples.size() : 0;
    if (clock >= kept) {
        return r.PinName(index) + ": sample " + std::to_string(clock) +
               " was not processed (samples 0.." +
               (kept ? std::to_string(kept - 1) : std::string("-1")) + " were)";
    }
    // A track is found by pin alone, so a kept sample may come from another instance with the same
    // pin index; the owner of the clock tells them apart.
    if (r.Audio().OwnerOf(clock) != r.Current().Id())
        return r.PinName(index) + ": sample " + std::to_string(clock) +
               " was processed by another instance";
    return "";
}

bool RunExpectSamples(Runner& r, const Statement& s) {
    int32_t index = 0, audio = 0;
    if (!r.RequireCurrent() || !r.ResolveAudioPin(s.pin, &index, &audio)) return false;
    const AudioTrack* track = r.Audio().Track(index);
    const float wanted = ToFloat(s.value);
    uint64_t failed = 0;
    uint32_t first_failed = 0;
    // The counter has 64 bits so that the loop ends even when the last clock is 4294967295; a
    // 32-bit counter would wrap to 0 and go on.
    for (uint64_t c = s.first; c <= s.last; ++c) {
        const uint32_t clock = static_cast<uint32_t>(c);
        const std::string unprocessed = Unprocessed(r, index, track, clock);
        if (!unprocessed.empty()) {
            r.Failure(unprocessed);
            // One sample that cannot be compared settles the statement: it is reported in place of
            // the mismatches counted so far, and the rest of the range is skipped.
            return true;
        }
        if (!CompareFloat(s.compare, track->samples[clock], wanted, s.tolerance)) {
            if (failed++ == 0) first_failed = clock;
        }
    }
    if (failed == 0) return true;
    std::string found =
        "sample " + std::to_string(first_failed) + " is " + FloatText(track->samples[first_failed]);
    // If 3 samples of [0..63] are wrong and the earliest is 10, the message says `3 of 64 samples
    // do not match` and then gives sample 10. A single sample needs no count.
    if (s.first != s.last) {
        found = std::to_string(failed) + " of " +
                std::to_string(static_cast<uint64_t>(s.last) - s.first + 1) +
                " samples do not match; the first: " + found;
    }
    r.Failure(r.PinName(index) + ": " + found);
    return true;
}

// Each row holds the keyword, its usage, the parse function and the run function, in that order. A
// two-word keyword such as `expect idle` takes up words 0 and 1, so its parse function has to
// start at word 2, whereas plain `expect` starts at word 1. Functions are shared where the syntax
// or the effect is the same: `new`, `use` and `start` parse alike, and both sample expectations
// run alike.
const StatementKind kStatements[] = {
    {"module", "module NAME", ParseModule, RunModule},
    {"pin-count", "pin-count N", ParsePinCount, RunPinCount},
    {"idle-interval", "idle-interval N", ParseIdleInterval, RunIdleInterval},
    {"block-size", "block-size N", ParseBlockSize, RunBlockSize},
    {"sample-rate", "sample-rate N", ParseSampleRate, RunSampleRate},
    {"clock", "clock T", ParseClock, RunClock},
    {"new", "new NAME", ParseName, RunNew},
    {"use", "use NAME", ParseName, RunUse},
    {"open", "open", ParseBare, RunOpen},
    {"init", "init [FLAG]", ParseInit, RunInit},
    {"start", "start NAME", ParseName, RunStart},
    {"process", "process [N]", ParseRepeat, RunProcess},
    {"message", "message VALUE [INDEX]", ParseMessage, RunMessage},
    {"close", "close", ParseBare, RunClose},
    {"set", "set PIN VALUE [at SAMPLE]", ParseSet, RunSet},
    {"poke", "poke PIN VALUE", ParsePinValue, RunPoke},
    {"notify", "notify PIN", ParseNotify, RunNotify},
    {"text", "text PIN \"TEXT\"", ParseText, RunText},
    {"ctrl", "ctrl down|up|pressed", ParseCtrl, RunCtrl},
    {"advance", "advance MS", ParseAdvance, RunAdvance},
    {"idle", "idle [N]", ParseRepeat, RunIdle},
    {"expect", "expect PIN OP VALUE [+- TOL]", ParseExpectPin, RunExpectPin},
    {"expect idle", "expect idle on|off", ParseExpectIdle, RunExpectIdle},
    {"expect text", "expect text PIN ==|!= \"TEXT\"", ParseExpectText, RunExpectText},
    {"expect sent", "expect sent REQUEST [index=I] [value=V] [opt=F]", ParseRequest, RunExpectSent},
    {"expect not-sent", "expect not-sent REQUEST [index=I] [value=V] [opt=F]", ParseRequest,
     RunExpectNotSent},
    {"expect requests", "expect requests REQUEST... (or none)", ParseRequestList,
     RunExpectRequests},
    {"fill", "fill PIN constant V | ramp FROM TO [N] | sine FREQ AMP | wav FILE [CHANNEL]",
     ParseFill, RunFill},
    {"expect sample", "expect sample PIN[INDEX] OP VALUE [+- TOL]", ParseExpectSample,
     RunExpectSamples},
    {"expect samples", "expect samples PIN[FIRST..LAST] OP VALUE [+- TOL]", ParseExpectSamples,
     RunExpectSamples},
};

}  // namespace
}  // namespace semhost::scenario

namespace semhost {

std::span<const StatementKind> ScenarioStatements() {
    // The table has static storage, so the span stays valid for the whole run of the program.
    return scenario::kStatements;
}

}  // namespace semhost
