// Running a parsed scenario against a module library in virtual time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "ScenarioValues.h"
#include "semhost/core/LogText.h"
#include "semhost/core/Names.h"
#include "semhost/core/Text.h"
#include "semhost/scenario/Scenario.h"
#include "semhost/scenario/Wav.h"

namespace semhost {

using scenario::ToFloat;
using scenario::ToInt32;
using scenario::Where;

namespace {

enum : size_t {
    kShownRequests = 64,      // requests a message lists before it counts the rest
    kFlagsPerStatement = 64,  // host flags reported for one statement, then counted
    kLogKept = 4096,          // host log entries kept when the run does not keep its log
};

// The requests of one statement, as far as an `expect` can ask about them:
// the first few (enough for the longest `expect requests` and for messages),
// how many there were, and which `expect sent` / `not-sent` patterns of the
// script one of them matched. Its size does not grow with the statement.
struct RequestWindow {
    std::vector<LogEntry> first;
    uint64_t count = 0;
};

bool Matches(const RequestPattern& p, const LogEntry& e) {
    if (e.kind != LogKind::Request || e.opcode != p.opcode) return false;
    if (p.named && e.side != p.side) return false;
    if (p.index && e.index != *p.index) return false;
    if (p.value && e.value != *p.value) return false;
    if (p.opt) {
        if (std::isnan(*p.opt) ? !std::isnan(e.opt) : !(e.opt == *p.opt)) return false;
    }
    return true;
}

enum : uint32_t {
    // Samples kept per audio pin (64 MB of floats): enough for minutes of
    // audio, and a run that processes far more stays within memory.
    kMaxRecordedSamples = 1u << 24,
    kMaxBufferSamples = 8192,  // the host's pin buffers; a block is at most this long
};

// A float compared as `expect` compares float pins: `== nan` matches any NaN,
// `== -0` only negative zero, a tolerance makes `==` a distance test, and
// the other comparisons follow C.
bool CompareFloat(const std::string& compare, float actual, float wanted,
                  const std::optional<double>& tolerance) {
    double a = actual, w = wanted;
    if (compare == "==") {
        if (std::isnan(wanted)) return std::isnan(actual);
        if (tolerance) return std::fabs(a - w) <= *tolerance;
        if (wanted == 0.0f && std::signbit(wanted)) return actual == 0.0f && std::signbit(actual);
        return actual == wanted;
    }
    if (compare == "!=") return std::isnan(wanted) ? !std::isnan(actual) : !(actual == wanted);
    if (compare == "<") return a < w;
    if (compare == "<=") return a <= w;
    if (compare == ">") return a > w;
    return a >= w;
}

// The folder part of a script's path, with its separator ("" for none).
std::string Folder(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

const double kTwoPi = 6.283185307179586476925286766559;

// What one `fill` feeds, sample by sample from the clock of the fill.
struct AudioSource {
    AudioFill kind = AudioFill::Constant;
    uint32_t start = 0;
    double a = 0, b = 0;
    uint32_t length = 1;
    std::vector<float> samples;

    float At(uint32_t clock) const {
        const uint32_t k = clock - start;
        switch (kind) {
            case AudioFill::Constant:
                return static_cast<float>(a);
            case AudioFill::Ramp:
                return k >= length ? static_cast<float>(b)
                                   : static_cast<float>(a + (b - a) * k / length);
            case AudioFill::Sine:
                // a: frequency, b: amplitude; phase 0 at the fill's first sample.
                return static_cast<float>(b *
                                          std::sin(kTwoPi * a * static_cast<double>(k) /
                                                   static_cast<double>(SE_SCENARIO_SAMPLE_RATE)));
            case AudioFill::Wav:
                return k < samples.size() ? samples[k] : 0.0f;
        }
        return 0.0f;
    }
};

class Runner {
public:
    Runner(const Scenario& scenario, const ModuleLibrary& library, const RunOptions& options)
        : m_scenario(scenario), m_library(library), m_options(options), m_host(library) {}

    RunResult Run() {
        VirtualPlatform::Reset();
        IndexPatterns();
        m_host.SetObserver([this](const Instance& instance) {
            if (m_options.on_call_returned) m_options.on_call_returned();
            if (&instance == m_current) Record();
        });
        m_host.SetLogObserver([this](const LogEntry& entry) { Logged(entry); });
        m_host.SetFlagLimit(kFlagsPerStatement);
        if (!m_options.keep_log) m_host.SetLogLimit(kLogKept);
        if (m_library.Binding() == TimeBinding::NotRebound) {
            m_result.notes.push_back(m_library.Label() + ": timing " + m_library.BindingText());
        }
        for (const Statement& s : m_scenario.statements) {
            m_statement = &s;
            if (m_options.on_statement) m_options.on_statement(s);
            ++m_serial;
            m_called = false;
            m_next.first.clear();
            m_next.count = 0;
            m_next_matched.clear();
            bool ok = Execute(s);
            if (m_called) Commit();
            for (const auto& flag : m_host.Flags()) {
                m_result.failures.push_back(Where(m_scenario.file, s.line) +
                                            "host: " + flag.message);
            }
            if (m_host.FlagsDropped() != 0) {
                m_result.failures.push_back(Where(m_scenario.file, s.line) +
                                            "host: " + std::to_string(m_host.FlagsDropped()) +
                                            " more flags in this statement (not shown)");
            }
            m_host.ClearFlags();
            if (m_current) Record();
            if (!ok) break;
        }
        m_host.SetObserver(nullptr);
        m_host.SetLogObserver(nullptr);
        if (m_options.keep_log) m_result.log = m_host.Log();
        return std::move(m_result);
    }

private:
    bool Error(const std::string& message) {
        m_result.error = Where(m_scenario.file, m_statement->line) + message;
        return false;
    }

    void Failure(const std::string& message) {
        m_result.failures.push_back(Where(m_scenario.file, m_statement->line) +
                                    ShownText(m_statement->text, 160) + ": " + message);
    }

    int64_t Elapsed() const {
        return m_elapsed_base +
               static_cast<int64_t>(static_cast<uint32_t>(VirtualPlatform::Time()) - m_base_time);
    }

    // The patterns of every `expect sent` / `not-sent`, once each, by opcode:
    // a request is tested against the few with its code, as it is logged.
    void IndexPatterns() {
        std::map<std::tuple<bool, int, int32_t, std::optional<int32_t>, std::optional<int32_t>,
                            std::optional<uint32_t>>,
                 int>
            ids;
        for (const Statement& s : m_scenario.statements) {
            size_t longest = s.op == ScenarioOp::ExpectRequests ? s.requests.size() + 1 : 0;
            m_first_kept = std::max(m_first_kept, longest);
            if (s.op != ScenarioOp::ExpectSent && s.op != ScenarioOp::ExpectNotSent) continue;
            const RequestPattern& p = s.requests[0];
            std::optional<uint32_t> opt;
            if (p.opt) opt = std::isnan(*p.opt) ? 0x7fc00000u : FloatBits(*p.opt);
            auto key = std::make_tuple(p.named, p.named ? static_cast<int>(p.side) : 0, p.opcode,
                                       p.index, p.value, opt);
            auto [it, added] = ids.emplace(key, static_cast<int>(m_patterns.size()));
            if (added) {
                m_patterns.push_back(&p);
                m_by_opcode[p.opcode].push_back(it->second);
            }
            m_pattern_of[&s] = it->second;
        }
        m_next_stamp.assign(m_patterns.size(), 0);
        m_window_stamp.assign(m_patterns.size(), 0);
    }

    void Logged(const LogEntry& entry) {
        if (entry.kind == LogKind::Call) {
            m_called = true;
            return;
        }
        if (m_next.first.size() < m_first_kept) m_next.first.push_back(entry);
        ++m_next.count;
        auto found = m_by_opcode.find(entry.opcode);
        if (found == m_by_opcode.end()) return;
        for (int id : found->second) {
            auto i = static_cast<size_t>(id);
            if (m_next_stamp[i] == m_serial || !Matches(*m_patterns[i], entry)) continue;
            m_next_stamp[i] = m_serial;
            m_next_matched.push_back(id);
        }
    }

    // The statement called the module: its requests are the window now.
    void Commit() {
        std::swap(m_window, m_next);
        for (int id : m_next_matched) m_window_stamp[static_cast<size_t>(id)] = m_serial;
        m_window_serial = m_serial;
    }

    bool WindowMatched(const Statement& s) const {
        auto found = m_pattern_of.find(&s);
        return m_window_serial != 0 && found != m_pattern_of.end() &&
               m_window_stamp[static_cast<size_t>(found->second)] == m_window_serial;
    }

    void Record() {
        if (!m_current) return;
        if (!m_trace_begun) {
            m_trace_begun = true;
            for (const auto& pin : m_current->Pins()) m_result.trace.pins.push_back(pin.info);
            for (TraceSink* sink : m_options.sinks) sink->Begin(m_result.trace.pins);
            if (!m_options.keep_trace) m_result.trace.pins.clear();
        }
        m_row.elapsed_ms = Elapsed();
        m_row.time_ms = VirtualPlatform::Time();
        const std::vector<uint32_t>& bits = m_current->PinBits();
        if (m_have_row && m_row.elapsed_ms == m_last_elapsed && m_row.bits == bits &&
            m_row.instance == m_current->Name())
            return;
        m_row.instance = m_current->Name();
        m_row.bits = bits;
        m_have_row = true;
        m_last_elapsed = m_row.elapsed_ms;
        for (TraceSink* sink : m_options.sinks) sink->Row(m_row);
        if (m_options.keep_trace) m_result.trace.rows.push_back(m_row);
    }

    bool Current() {
        if (m_current) return true;
        return Error("no current instance (`new NAME` or `start NAME` first)");
    }

    bool ResolvePin(const PinRef& ref, int32_t* index) {
        const auto& pins = m_current->Pins();
        if (ref.by_index) {
            if (!m_current->HasPin(ref.index)) {
                return Error("no pin " + std::to_string(ref.index) + " (the module describes " +
                             std::to_string(pins.size()) + ")");
            }
            *index = ref.index;
            return true;
        }
        std::vector<int32_t> matches;
        for (const auto& pin : pins) {
            if (pin.info.name == ref.name &&
                (ref.direction < 0 || pin.info.direction == ref.direction)) {
                matches.push_back(pin.info.index);
            }
        }
        if (matches.size() == 1) {
            *index = matches[0];
            return true;
        }
        if (matches.size() > 1) {
            return Error("\"" + ShownText(ref.name) + "\" names " + std::to_string(matches.size()) +
                         " pins; add `in` or `out`");
        }
        std::string names;
        for (const auto& pin : pins)
            names += (names.empty() ? "" : ", ") + ("\"" + ShownText(pin.info.name) + "\"");
        return Error("no pin named \"" + ShownText(ref.name) + "\"" +
                     (ref.direction >= 0 ? (ref.direction == DR_IN ? " in" : " out") : "") +
                     " (pins: " + (names.empty() ? "none" : names) + ")");
    }

    bool PinBits(int32_t index, const std::string& value, uint32_t* bits) {
        if (m_current->Pins()[static_cast<size_t>(index)].info.datatype == DT_FSAMPLE) {
            return Error(PinName(index) +
                         " is an audio pin (fsample): feed it with `fill`, check it with "
                         "`expect sample`");
        }
        if (m_current->IsFloatPin(index)) {
            *bits = FloatBits(ToFloat(value));
            return true;
        }
        int32_t i = 0;
        if (!ToInt32(value, &i)) {
            return Error("pin " + std::to_string(index) + " \"" +
                         ShownText(m_current->Pins()[static_cast<size_t>(index)].info.name) +
                         "\" holds a 32-bit integer (" +
                         DataTypeName(m_current->Pins()[static_cast<size_t>(index)].info.datatype) +
                         "): `" + ShownText(value) + "` is not one");
        }
        *bits = static_cast<uint32_t>(i);
        return true;
    }

    std::string PinText(int32_t index) {
        const PinSlot& pin = m_current->Pins()[static_cast<size_t>(index)];
        std::string value = pin.info.datatype == DT_FLOAT
                                ? FloatText(m_current->GetFloat(index))
                                : std::to_string(m_current->GetInt(index));
        return "pin " + std::to_string(index) + " \"" + ShownText(pin.info.name) + "\" (" +
               (pin.info.direction == DR_OUT ? "out" : "in") + ") is " + value;
    }

    // "<", "<=", ">" or ">=" (the parser admits no other operator here).
    template <typename T>
    static bool Ordered(const std::string& compare, T a, T b) {
        if (compare == "<") return a < b;
        if (compare == "<=") return a <= b;
        if (compare == ">") return a > b;
        return a >= b;
    }

    bool ExpectPin(const Statement& s) {
        int32_t index = 0;
        if (!ResolvePin(s.pin, &index)) return false;
        bool pass = false;
        if (m_current->IsFloatPin(index)) {
            pass =
                CompareFloat(s.compare, m_current->GetFloat(index), ToFloat(s.value), s.tolerance);
        } else {
            int32_t wanted = 0;
            uint32_t bits = 0;
            if (!PinBits(index, s.value, &bits)) return false;
            wanted = static_cast<int32_t>(bits);
            int64_t a = m_current->GetInt(index), w = wanted;
            if (s.compare == "==")
                pass = s.tolerance ? std::fabs(static_cast<double>(a - w)) <= *s.tolerance : a == w;
            else if (s.compare == "!=")
                pass = a != w;
            else
                pass = Ordered(s.compare, a, w);
        }
        if (!pass) Failure(PinText(index));
        return true;
    }

    // The window's requests for a message: the first kShownRequests, then
    // how many there were in all.
    std::string Window() const {
        std::string text;
        size_t shown = std::min<size_t>(m_window.first.size(), kShownRequests);
        for (size_t i = 0; i < shown; ++i)
            text += (text.empty() ? "" : ", ") + ScriptRequestText(m_window.first[i]);
        if (m_window.count > shown)
            text += ", ... (" + std::to_string(m_window.count) + " requests)";
        return text.empty() ? "none" : text;
    }

    void ExpectRequests(const Statement& s) {
        if (s.op == ScenarioOp::ExpectRequests) {
            bool pass = m_window.count == s.requests.size();
            for (size_t i = 0; pass && i < s.requests.size(); ++i)
                pass = Matches(s.requests[i], m_window.first[i]);
            if (!pass) Failure("the requests were " + Window());
            return;
        }
        bool found = WindowMatched(s);
        if (s.op == ScenarioOp::ExpectSent && !found)
            Failure("not sent; the requests were " + Window());
        if (s.op == ScenarioOp::ExpectNotSent && found)
            Failure("sent; the requests were " + Window());
    }

    // ---- Audio pins: DT_FSAMPLE descriptions that belong on the audio side.

    std::string PinName(int32_t index) const {
        return "pin " + std::to_string(index) + " \"" +
               ShownText(m_current->Pins()[static_cast<size_t>(index)].info.name) + "\"";
    }

    // The audio-side index of description `index` (the audio-side
    // descriptions before it), or -1 when it does not belong on the audio side.
    static int32_t AudioIndex(const std::vector<PinSlot>& pins, int32_t index) {
        int32_t audio = 0;
        for (int32_t i = 0; i <= index && i < static_cast<int32_t>(pins.size()); ++i) {
            SEPinProperties p;
            std::memset(&p, 0, sizeof p);
            p.flags = pins[static_cast<size_t>(i)].info.flags;
            if (!SEBelongsOnAudioSide(p)) {
                if (i == index) return -1;
                continue;
            }
            if (i == index) return audio;
            ++audio;
        }
        return -1;
    }

    // The audio pin that `ref` names, with its buffer; an error otherwise.
    bool ResolveAudioPin(const PinRef& ref, int32_t* index, int32_t* audio) {
        if (!ResolvePin(ref, index)) return false;
        const PinInfo& info = m_current->Pins()[static_cast<size_t>(*index)].info;
        *audio = AudioIndex(m_current->Pins(), *index);
        if (info.datatype != DT_FSAMPLE || *audio < 0) {
            return Error(PinName(*index) + " (" + DataTypeName(info.datatype) +
                         (*audio < 0 ? ", GUI side" : "") +
                         ") is not an audio pin: only an fsample pin on the audio side has "
                         "samples");
        }
        if (!m_current->PinBuffer(*audio)) {
            return Error(PinName(*index) + " is audio pin " + std::to_string(*audio) +
                         ", but the host reported fewer pins to this instance, so it has no "
                         "buffer: `pin-count " +
                         std::to_string(*audio + 1) + "` (or more) before `new`");
        }
        return true;
    }

    AudioTrack* Track(int32_t index) {
        for (auto& t : m_result.trace.audio)
            if (t.pin.index == index) return &t;
        return nullptr;
    }

    // Every audio pin with a buffer gets a track, in pin order, when it is
    // first processed.
    std::vector<std::pair<AudioTrack*, float*>> Buffers(Instance& instance, int32_t direction) {
        std::vector<std::pair<AudioTrack*, float*>> list;
        const auto& pins = instance.Pins();
        for (int32_t i = 0; i < static_cast<int32_t>(pins.size()); ++i) {
            const PinInfo& info = pins[static_cast<size_t>(i)].info;
            int32_t audio = AudioIndex(pins, i);
            if (info.datatype != DT_FSAMPLE || audio < 0 || info.direction != direction) continue;
            float* buffer = instance.PinBuffer(audio);
            if (!buffer) continue;
            AudioTrack* track = Track(i);
            if (!track) {
                auto& tracks = m_result.trace.audio;
                AudioTrack fresh;
                fresh.pin = info;
                fresh.audio_index = audio;
                auto at = std::find_if(tracks.begin(), tracks.end(),
                                       [&](const AudioTrack& t) { return t.pin.index > i; });
                track = &*tracks.insert(at, std::move(fresh));
            }
            list.emplace_back(track, buffer);
        }
        return list;
    }

    int32_t Block() const { return std::min<int32_t>(m_host.BlockSize(), kMaxBufferSamples); }

    // Copies samples [0, count) of a buffer into a track at the clock.
    void Keep(AudioTrack& track, const float* buffer, uint32_t clock, int32_t count) {
        if (clock >= kMaxRecordedSamples) {
            if (!m_recording_full) {
                m_recording_full = true;
                m_result.notes.push_back("audio samples are kept up to sample clock " +
                                         std::to_string(kMaxRecordedSamples) +
                                         "; later ones are not in the trace");
            }
            return;
        }
        uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), kMaxRecordedSamples - clock);
        if (track.samples.size() < clock + n) track.samples.resize(clock + n, 0.0f);
        std::copy(buffer, buffer + n, track.samples.begin() + clock);
    }

    // Before a block: every audio input gets its fill's samples, silence
    // without one.
    void FeedInputs(Instance& instance) {
        const uint32_t clock = m_host.SampleClock();
        const int32_t block = Block();
        for (auto& [track, buffer] : Buffers(instance, DR_IN)) {
            auto found = m_sources.find({instance.Id(), track->pin.index});
            for (int32_t k = 0; k < block; ++k) {
                buffer[k] = found == m_sources.end()
                                ? 0.0f
                                : found->second.At(clock + static_cast<uint32_t>(k));
            }
            Keep(*track, buffer, clock, block);
        }
    }

    // After a block: what the module left in its audio outputs.
    void KeepOutputs(Instance& instance) {
        const int32_t block = Block();
        const uint32_t clock = m_host.SampleClock() - static_cast<uint32_t>(block);
        for (auto& [track, buffer] : Buffers(instance, DR_OUT)) Keep(*track, buffer, clock, block);
        if (m_owners.empty() || m_owners.back().second != instance.Id())
            m_owners.emplace_back(clock, instance.Id());
    }

    bool Fill(const Statement& s) {
        int32_t index = 0, audio = 0;
        if (!ResolveAudioPin(s.pin, &index, &audio)) return false;
        if (m_current->Pins()[static_cast<size_t>(index)].info.direction != DR_IN) {
            return Error(PinName(index) +
                         " is an audio output: the module writes it; check it with `expect "
                         "sample`");
        }
        AudioSource source;
        source.kind = s.fill;
        source.start = m_host.SampleClock();
        if (s.fill == AudioFill::Wav) {
            std::string path = s.name;
            bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                                              (path.size() > 1 && path[1] == ':'));
            if (!absolute) path = Folder(m_scenario.file) + path;
            WavData wav;
            std::string error;
            if (!ReadWavFile(path, &wav, &error)) return Error(error);
            if (wav.sample_rate != SE_SCENARIO_SAMPLE_RATE) {
                return Error(path + ": " + std::to_string(wav.sample_rate) +
                             " Hz; the host runs at " + std::to_string(SE_SCENARIO_SAMPLE_RATE) +
                             " Hz");
            }
            if (static_cast<size_t>(s.number) > wav.channels.size()) {
                return Error(path + ": no channel " + std::to_string(s.number) + " (it has " +
                             std::to_string(wav.channels.size()) + ")");
            }
            source.samples = std::move(wav.channels[static_cast<size_t>(s.number - 1)]);
        } else {
            source.a = s.numbers.at(0);
            source.b = s.numbers.size() > 1 ? s.numbers[1] : 0.0;
            if (s.fill == AudioFill::Ramp) {
                double n = s.numbers.at(2);
                source.length = n >= 1 ? static_cast<uint32_t>(n) : static_cast<uint32_t>(Block());
            }
        }
        m_sources[{m_current->Id(), index}] = std::move(source);
        return true;
    }

    // The instance that processed sample `clock`, or 0 for none.
    int OwnerOf(uint32_t clock) const {
        auto it = std::upper_bound(
            m_owners.begin(), m_owners.end(), clock,
            [](uint32_t c, const std::pair<uint32_t, int>& run) { return c < run.first; });
        return it == m_owners.begin() ? 0 : std::prev(it)->second;
    }

    bool ExpectSamples(const Statement& s) {
        int32_t index = 0, audio = 0;
        if (!ResolveAudioPin(s.pin, &index, &audio)) return false;
        const AudioTrack* track = Track(index);
        const size_t kept = track ? track->samples.size() : 0;
        const float wanted = ToFloat(s.value);
        uint64_t failed = 0;
        uint32_t first_failed = 0;
        for (uint64_t c = s.first; c <= s.last; ++c) {
            const uint32_t clock = static_cast<uint32_t>(c);
            if (clock >= kept) {
                Failure(PinName(index) + ": sample " + std::to_string(clock) +
                        " was not processed (samples 0.." +
                        (kept ? std::to_string(kept - 1) : std::string("-1")) + " were)");
                return true;
            }
            if (OwnerOf(clock) != m_current->Id()) {
                Failure(PinName(index) + ": sample " + std::to_string(clock) +
                        " was processed by another instance");
                return true;
            }
            if (!CompareFloat(s.compare, track->samples[clock], wanted, s.tolerance)) {
                if (failed++ == 0) first_failed = clock;
            }
        }
        if (failed == 0) return true;
        std::string found = "sample " + std::to_string(first_failed) + " is " +
                            FloatText(track->samples[first_failed]);
        if (s.first != s.last) {
            found = std::to_string(failed) + " of " +
                    std::to_string(static_cast<uint64_t>(s.last) - s.first + 1) +
                    " samples do not match; the first: " + found;
        }
        Failure(PinName(index) + ": " + found);
        return true;
    }

    bool Execute(const Statement& s) {
        switch (s.op) {
            case ScenarioOp::Module: {
                std::string name = m_library.Name();
                if (name != s.name) {
                    return Error("the script is for module \"" + ShownText(s.name) + "\", but " +
                                 m_library.Label() + " holds \"" + ShownText(name) + "\"");
                }
                return true;
            }
            case ScenarioOp::PinCount:
                m_host.SetPinCount(static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::IdleInterval:
                m_host.SetIdleInterval(static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::BlockSize:
                m_host.SetBlockSize(static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::Clock:
                m_elapsed_base = Elapsed();
                m_base_time = static_cast<uint32_t>(s.number);
                m_host.SetClock(static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::New:
            case ScenarioOp::Start: {
                if (m_host.Find(s.name))
                    return Error("an instance named " + ShownText(s.name) + " exists already");
                std::string error;
                Instance* instance = m_host.NewInstance(s.name, &error);
                if (!instance) return Error(error);
                m_current = instance;
                if (s.op == ScenarioOp::Start) {
                    m_host.Open(*instance);
                    m_host.Initialise(*instance, 0);
                }
                return true;
            }
            case ScenarioOp::Use: {
                Instance* instance = m_host.Find(s.name);
                if (!instance) return Error("no instance named " + ShownText(s.name));
                m_current = instance;
                return true;
            }
            case ScenarioOp::Message:
                if (!Current()) return false;
                m_host.AudioCall(*m_current, OP_MESSAGE, s.pin.index,
                                 static_cast<int32_t>(s.number), nullptr, 0.0f);
                return true;
            case ScenarioOp::Open:
                if (!Current()) return false;
                m_host.Open(*m_current);
                return true;
            case ScenarioOp::Init:
                if (!Current()) return false;
                m_host.Initialise(*m_current, static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::Process:
                if (!Current()) return false;
                if (!m_current->Opened())
                    return Error("`process` before `open`: the host sends OP_OPEN first");
                for (int64_t b = 0; b < s.number && !m_current->Closed(); ++b) {
                    // Block by block, so each block's inputs are fed and its
                    // outputs kept.
                    FeedInputs(*m_current);
                    m_host.Process(*m_current, 1);
                    KeepOutputs(*m_current);
                }
                return true;
            case ScenarioOp::Close:
                if (!Current()) return false;
                m_host.Close(*m_current);
                Record();
                m_current = nullptr;
                return true;
            case ScenarioOp::Set:
            case ScenarioOp::Poke: {
                int32_t index = 0;
                uint32_t bits = 0;
                if (!Current() || !ResolvePin(s.pin, &index) || !PinBits(index, s.value, &bits))
                    return false;
                m_host.SetPin(*m_current, index, bits, s.op == ScenarioOp::Set);
                return true;
            }
            case ScenarioOp::Text: {
                int32_t index = 0;
                if (!Current() || !ResolvePin(s.pin, &index)) return false;
                m_host.SetPinText(*m_current, index, s.name);
                return true;
            }
            case ScenarioOp::Notify: {
                int32_t index = 0;
                if (!Current() || !ResolvePin(s.pin, &index)) return false;
                m_host.Notify(*m_current, index);
                return true;
            }
            case ScenarioOp::Ctrl: {
                VirtualPlatform::SetCtrl(s.ctrl);
                const char* label = s.ctrl == CtrlState::Down ? "Ctrl down"
                                    : s.ctrl == CtrlState::Up ? "Ctrl up"
                                                              : "Ctrl pressed";
                TraceMarker marker{Elapsed(), label};
                for (TraceSink* sink : m_options.sinks) sink->Marker(marker);
                if (m_options.keep_trace) m_result.trace.markers.push_back(std::move(marker));
                return true;
            }
            case ScenarioOp::Advance:
                m_host.Advance(static_cast<uint32_t>(s.number));
                return true;
            case ScenarioOp::Idle:
                if (!Current()) return false;
                m_host.Idle(*m_current, static_cast<int32_t>(s.number));
                return true;
            case ScenarioOp::ExpectPin:
                if (!Current()) return false;
                return ExpectPin(s);
            case ScenarioOp::ExpectIdle:
                if (!Current()) return false;
                if (m_current->IdleOn() != s.idle_on)
                    Failure(std::string("idle calls are ") + (m_current->IdleOn() ? "on" : "off"));
                return true;
            case ScenarioOp::ExpectSent:
            case ScenarioOp::ExpectNotSent:
            case ScenarioOp::ExpectRequests:
                ExpectRequests(s);
                return true;
            case ScenarioOp::Fill:
                return Current() && Fill(s);
            case ScenarioOp::ExpectSamples:
                return Current() && ExpectSamples(s);
        }
        return Error("unhandled statement");
    }

    const Scenario& m_scenario;
    const ModuleLibrary& m_library;
    const RunOptions& m_options;
    Host m_host;
    RunResult m_result;
    const Statement* m_statement = nullptr;
    Instance* m_current = nullptr;

    // The window of the latest statement that called the module, and the
    // one the running statement is filling. Stamps are statement serials:
    // a pattern matched in a window when its stamp is that window's serial.
    RequestWindow m_window, m_next;
    uint64_t m_serial = 0;
    uint64_t m_window_serial = 0;  // 0: no statement has called the module yet
    bool m_called = false;
    size_t m_first_kept = kShownRequests + 1;
    std::vector<const RequestPattern*> m_patterns;
    std::unordered_map<int32_t, std::vector<int>> m_by_opcode;
    std::unordered_map<const Statement*, int> m_pattern_of;
    std::vector<uint64_t> m_next_stamp, m_window_stamp;
    std::vector<int> m_next_matched;

    bool m_trace_begun = false;
    bool m_have_row = false;
    int64_t m_last_elapsed = 0;
    TraceRow m_row;  // the latest row, so an unchanged one is not repeated
    int64_t m_elapsed_base = 0;
    uint32_t m_base_time = 0;
    std::map<std::pair<int, int32_t>, AudioSource> m_sources;  // (instance id, pin) -> its fill
    std::vector<std::pair<uint32_t, int>> m_owners;  // (first sample clock, instance id) runs
    bool m_recording_full = false;
};

}  // namespace

RunResult RunScenario(const Scenario& scenario, const ModuleLibrary& library,
                      const RunOptions& options) {
    Runner runner(scenario, library, options);
    return runner.Run();
}

RunResult RunScenario(const Scenario& scenario, const ModuleLibrary& library,
                      const std::function<void(const Statement&)>& on_statement) {
    RunOptions options;
    options.on_statement = on_statement;
    return RunScenario(scenario, library, options);
}

}  // namespace semhost
