// The scenario runner's side of the statement table: what a statement's run
// function works with. The runner drives the statements (ScenarioRun.cpp)
// and owns three recorders, one per job:
//   RequestWindows  the requests of the latest statement that called the
//                   module, as far as an `expect` can ask about them
//                   (RequestWindows.cpp);
//   TraceRecorder   the rows and markers of the trace (ScenarioTrace.cpp);
//   AudioRecorder   what the audio pins are fed and give (ScenarioAudio.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "semhost/core/Host.h"
#include "semhost/scenario/Scenario.h"

namespace semhost::scenario {

enum : size_t {
    kShownRequests = 64,  // requests a message lists before it counts the rest
};

// Whether a logged request matches a pattern of `expect sent` and the like.
bool Matches(const RequestPattern& pattern, const LogEntry& entry);

// The requests of one statement, as far as an `expect` can ask about them:
// the first few (enough for the longest `expect requests` and for messages),
// how many there were, and which `expect sent` / `not-sent` patterns of the
// script one of them matched. Its size does not grow with the statement.
class RequestWindows {
public:
    // The patterns of every `expect sent` / `not-sent`, once each, by opcode:
    // a request is tested against the few with its code, as it is logged.
    void Index(const Scenario& scenario);
    // Around each statement: its requests fill the next window, which
    // becomes the window when the statement called the module.
    void Begin();
    void Logged(const LogEntry& entry);
    void End();

    // The window's requests are exactly these, in order.
    bool Are(const std::vector<RequestPattern>& patterns) const;
    // The pattern of this `expect sent` / `not-sent` matched a window request.
    bool Matched(const Statement& s) const;
    // The window's requests for a message: the first kShownRequests, then
    // how many there were in all.
    std::string Text() const;

private:
    struct Window {
        std::vector<LogEntry> first;
        uint64_t count = 0;
    };
    void Commit();

    // The window of the latest statement that called the module, and the
    // one the running statement is filling. Stamps are statement serials:
    // a pattern matched in a window when its stamp is that window's serial.
    Window m_window, m_next;
    uint64_t m_serial = 0;
    uint64_t m_window_serial = 0;  // 0: no statement has called the module yet
    bool m_called = false;
    size_t m_first_kept = kShownRequests + 1;
    std::vector<const RequestPattern*> m_patterns;
    std::unordered_map<int32_t, std::vector<int>> m_by_opcode;
    std::unordered_map<const Statement*, int> m_pattern_of;
    std::vector<uint64_t> m_next_stamp, m_window_stamp;
    std::vector<int> m_next_matched;
};

// The rows of the trace (every pin of the current instance after every host
// event, an unchanged one not repeated) and its markers, to the sinks and,
// when the run keeps it, to the trace.
class TraceRecorder {
public:
    TraceRecorder(const RunOptions& options, Trace* trace) : m_options(options), m_trace(trace) {}
    void Record(const Instance& instance);
    void Mark(const char* label);
    // Virtual ms since the start, counting every advance.
    int64_t Elapsed() const;
    // `clock T`: the elapsed time goes on from where it was.
    void Rebase(uint32_t time);

private:
    const RunOptions& m_options;
    Trace* m_trace;
    bool m_begun = false;
    bool m_have_row = false;
    int64_t m_last_elapsed = 0;
    TraceRow m_row;  // the latest row, so an unchanged one is not repeated
    size_t m_text_marks = 0;
    void MarkTexts(const Instance& instance, bool same_instance);
    int64_t m_elapsed_base = 0;
    uint32_t m_base_time = 0;
};

// What one `fill` feeds, sample by sample from the clock of the fill.
struct AudioSource {
    AudioFill kind = AudioFill::Constant;
    uint32_t start = 0;
    uint32_t rate = SE_SCENARIO_SAMPLE_RATE;  // the run's sample rate at the fill
    double a = 0, b = 0;
    uint32_t length = 1;
    std::vector<float> samples;

    float At(uint32_t clock) const;
};

// The samples of `fill PIN wav FILE [CHANNEL]` (channel 1 the first) into
// source->samples, FILE beside the script unless absolute. false with
// *error naming the file.
// The file must have source->rate.
bool ReadWavSource(const std::string& script, const std::string& file, int64_t channel,
                   AudioSource* source, std::string* error);

// The audio-side index of description `index` (the audio-side descriptions
// before it), or -1 when it does not belong on the audio side.
int32_t AudioIndex(const std::vector<PinSlot>& pins, int32_t index);

// The samples of the audio pins: every input fed from its fill (silence
// without one) before a block, every output kept after it, each on its
// track of the trace, and which instance processed each sample clock.
class AudioRecorder {
public:
    AudioRecorder(const Host& host, Trace* trace, std::vector<std::string>* notes)
        : m_host(host), m_trace(trace), m_notes(notes) {}
    void FeedInputs(Instance& instance);
    void KeepOutputs(Instance& instance);
    void Fill(int instance, int32_t pin, AudioSource source);
    const AudioTrack* Track(int32_t index) const;
    // The instance that processed sample `clock`, or 0 for none.
    int OwnerOf(uint32_t clock) const;
    // The samples of a block as the host processes it.
    int32_t Block() const;

private:
    AudioTrack* MutableTrack(int32_t index);
    std::vector<std::pair<AudioTrack*, float*>> Buffers(Instance& instance, int32_t direction);
    void Keep(AudioTrack& track, const float* buffer, uint32_t clock, int32_t count);

    const Host& m_host;
    Trace* m_trace;
    std::vector<std::string>* m_notes;
    std::map<std::pair<int, int32_t>, AudioSource> m_sources;  // (instance id, pin) -> its fill
    std::vector<std::pair<uint32_t, int>> m_owners;  // (first sample clock, instance id) runs
    bool m_recording_full = false;
};

class Runner {
public:
    Runner(const Scenario& scenario, const ModuleLibrary& library, const RunOptions& options);
    RunResult Run();

    // ---- For the run functions.
    Host& GetHost() { return m_host; }
    const ModuleLibrary& Library() const { return m_library; }
    const Scenario& Script() const { return m_scenario; }
    RequestWindows& Windows() { return m_windows; }
    TraceRecorder& Tracer() { return m_tracer; }
    AudioRecorder& Audio() { return m_audio; }
    // The current instance: RequireCurrent() first (there may be none).
    Instance& Current() { return *m_current; }
    void SetCurrent(Instance* instance) { m_current = instance; }
    // The sample rate and block size the script set: every live instance is
    // told at once (OP_SET_SAMPLE_RATE, OP_SET_BLOCK_SIZE), a new one right
    // after it is made, before OP_OPEN. Without the statements nothing is sent.
    void SetSampleRate(uint32_t rate);
    void SetBlockSize(int32_t samples);
    void TellSettings(Instance& instance);
    uint32_t SampleRate() const { return m_result.trace.sample_rate; }

    // Stops the run with the message placed on the statement.
    bool Error(const std::string& message);
    // A failed expectation of the statement.
    void Failure(const std::string& message);
    // There is a current instance; an error otherwise.
    bool RequireCurrent();
    bool ResolvePin(const PinRef& ref, int32_t* index);
    // The audio pin that `ref` names, with its buffer; an error otherwise.
    bool ResolveAudioPin(const PinRef& ref, int32_t* index, int32_t* audio);
    // The bits pin `index` stores for the script's VALUE; an error for an
    // audio pin or an integer pin given no 32-bit integer.
    bool ValueBits(int32_t index, const std::string& value, uint32_t* bits);
    // `pin 3 "Name"`, and the same with its direction and value.
    std::string PinName(int32_t index) const;
    std::string PinText(int32_t index) const;

private:
    void Step(const Statement& s);
    void TellSampleRate(Instance& instance);
    void TellBlockSize(Instance& instance);

    const Scenario& m_scenario;
    const ModuleLibrary& m_library;
    const RunOptions& m_options;
    Host m_host;
    RunResult m_result;
    const Statement* m_statement = nullptr;
    Instance* m_current = nullptr;
    RequestWindows m_windows;
    TraceRecorder m_tracer;
    AudioRecorder m_audio;
    bool m_rate_set = false;
    bool m_block_size_set = false;
};

}  // namespace semhost::scenario
