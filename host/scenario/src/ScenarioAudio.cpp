// Audio pins in a run: DT_FSAMPLE descriptions that belong on the audio
// side, fed from their fills before each block and kept after it.
#include <algorithm>
#include <cstring>

#include "ScenarioRunner.h"
#include "ScenarioValues.h"
#include "semhost/scenario/Sine.h"
#include "semhost/scenario/Wav.h"

namespace semhost::scenario {
namespace {

enum : uint32_t {
    // Samples kept per audio pin (64 MB of floats): enough for minutes of
    // audio, and a run that processes far more stays within memory.
    kMaxRecordedSamples = 1u << 24,
};

// The folder part of a script's path, with its separator ("" for none).
std::string Folder(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

// source->rate must be set before the call, as the file is checked against it. The samples are
// replaced only on success; on failure *error says why.
bool ReadWavSource(const std::string& script, const std::string& file, int64_t channel,
                   AudioSource* source, std::string* error) {
    std::string path = file;
    // A leading slash of either kind or a colon in second place (`C:`) makes a path absolute; any
    // other is taken from the script's folder.
    bool absolute =
        !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
    if (!absolute) path = Folder(script) + path;
    WavData wav;
    if (!ReadWavFile(path, &wav, error)) return false;
    // Nothing is resampled: a file at another rate would play at the wrong pitch, so it is
    // refused.
    if (wav.sample_rate != source->rate) {
        *error = path + ": " + std::to_string(wav.sample_rate) + " Hz; the host runs at " +
                 std::to_string(source->rate) + " Hz";
        return false;
    }
    // Channels count from 1: with two in the file, 1 and 2 pass and 3 is refused. The caller must
    // not pass less than 1, as channel - 1 is the index below.
    if (static_cast<size_t>(channel) > wav.channels.size()) {
        *error = path + ": no channel " + std::to_string(channel) + " (it has " +
                 std::to_string(wav.channels.size()) + ")";
        return false;
    }
    source->samples = std::move(wav.channels[static_cast<size_t>(channel - 1)]);
    return true;
}

float AudioSource::At(uint32_t clock) const {
    // Unsigned, so the distance stays right when the clock wraps: start 4294967290 and clock 4
    // give k = 10.
    const uint32_t k = clock - start;
    switch (kind) {
        case AudioFill::Constant:
            return static_cast<float>(a);
        case AudioFill::Ramp:
            // From 0 to 1 over length 4 this gives 0, 0.25, 0.5, 0.75, then 1 for good. Length 0
            // takes the first branch at once, so nothing is divided by zero.
            return k >= length ? static_cast<float>(b)
                               : static_cast<float>(a + (b - a) * k / length);
        case AudioFill::Sine:
            // a: frequency, b: amplitude; phase 0 at the fill's first sample.
            // The host's own sine (Sine.h), so that every build feeds the same.
            return static_cast<float>(
                b * SineOfCycles(a * static_cast<double>(k) / static_cast<double>(rate)));
        case AudioFill::Wav:
            // Past its last sample a file gives silence; it does not loop.
            return k < samples.size() ? samples[k] : 0.0f;
    }
    return 0.0f;
}

// Turns a pin index into its place among the audio-side pins by counting those before it. If only
// the middle one of three pins is not on the audio side, they give 0, -1 and 1. An index out of
// range gives -1 too.
int32_t AudioIndex(const std::vector<PinSlot>& pins, int32_t index) {
    int32_t audio = 0;
    for (int32_t i = 0; i <= index && i < static_cast<int32_t>(pins.size()); ++i) {
        SEPinProperties p;
        // Only the flags are filled in; the rest is zeroed so that the test never reads unset
        // memory.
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

// Returns null while the pin has no track, which is how Buffers knows that it must make one.
const AudioTrack* AudioRecorder::Track(int32_t index) const {
    for (const auto& t : m_trace->audio)
        if (t.pin.index == index) return &t;
    return nullptr;
}

AudioTrack* AudioRecorder::MutableTrack(int32_t index) {
    return const_cast<AudioTrack*>(static_cast<const AudioRecorder*>(this)->Track(index));
}

// Every audio pin with a buffer gets a track, in pin order, when it is
// first processed.
std::vector<std::pair<AudioTrack*, float*>> AudioRecorder::Buffers(Instance& instance,
                                                                   int32_t direction) {
    std::vector<std::pair<AudioTrack*, float*>> list;
    const auto& pins = instance.Pins();
    for (int32_t i = 0; i < static_cast<int32_t>(pins.size()); ++i) {
        const PinInfo& info = pins[static_cast<size_t>(i)].info;
        int32_t audio = AudioIndex(pins, i);
        // `i` counts all pins and `audio` only those on the audio side: the track is found by the
        // first, the buffer by the second.
        if (info.datatype != DT_FSAMPLE || audio < 0 || info.direction != direction) continue;
        float* buffer = instance.PinBuffer(audio);
        if (!buffer) continue;
        AudioTrack* track = MutableTrack(i);
        if (!track) {
            auto& tracks = m_trace->audio;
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

int32_t AudioRecorder::Block() const {
    // Feeding and keeping both use this length, so neither goes past kMaxBlockSamples.
    return std::min<int32_t>(m_host.BlockSize(), kMaxBlockSamples);
}

// Copies samples [0, count) of a buffer into a track at the clock.
void AudioRecorder::Keep(AudioTrack& track, const float* buffer, uint32_t clock, int32_t count) {
    if (clock >= kMaxRecordedSamples) {
        // The flag is shared by all tracks, so the note is given once per recorder, not once per
        // pin or block.
        if (!m_recording_full) {
            m_recording_full = true;
            m_notes->push_back("audio samples are kept up to sample clock " +
                               std::to_string(kMaxRecordedSamples) +
                               "; later ones are not in the trace");
        }
        return;
    }
    // The block that crosses the limit is kept in part: at clock 16777200 with 64 samples, 16 are
    // copied.
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), kMaxRecordedSamples - clock);
    // A sample's index is its clock, so a track that starts late is padded: one first kept at
    // clock 64 begins with 64 zeros.
    if (track.samples.size() < clock + n) track.samples.resize(clock + n, 0.0f);
    std::copy(buffer, buffer + n, track.samples.begin() + clock);
}

// Call this before the block is processed, while the clock still stands at the block's first
// sample.
void AudioRecorder::FeedInputs(Instance& instance) {
    const uint32_t clock = m_host.SampleClock();
    const int32_t block = Block();
    for (auto& [track, buffer] : Buffers(instance, DR_IN)) {
        // A pin without a fill is fed zeros, so nothing from an earlier block stays in its buffer.
        auto found = m_sources.find({instance.Id(), track->pin.index});
        for (int32_t k = 0; k < block; ++k) {
            buffer[k] = found == m_sources.end()
                            ? 0.0f
                            : found->second.At(clock + static_cast<uint32_t>(k));
        }
        Keep(*track, buffer, clock, block);
    }
}

void AudioRecorder::KeepOutputs(Instance& instance) {
    const int32_t block = Block();
    // The clock has already moved past the block, so its first sample lies one block back: clock
    // 128 with blocks of 64 gives 64.
    const uint32_t clock = m_host.SampleClock() - static_cast<uint32_t>(block);
    for (auto& [track, buffer] : Buffers(instance, DR_OUT)) Keep(*track, buffer, clock, block);
    // A new run is added only when another instance takes over; OwnerOf relies on the runs being
    // in clock order.
    if (m_owners.empty() || m_owners.back().second != instance.Id())
        m_owners.emplace_back(clock, instance.Id());
}

void AudioRecorder::Fill(int instance, int32_t pin, AudioSource source) {
    // A later fill of the same pin replaces the earlier one whole, its start included.
    m_sources[{instance, pin}] = std::move(source);
}

int AudioRecorder::OwnerOf(uint32_t clock) const {
    // Finds the last run that starts at or before the clock. With runs (0, 1) and (256, 2), clock
    // 255 gives 1 and 256 gives 2; a clock before the first run gives 0.
    auto it = std::upper_bound(
        m_owners.begin(), m_owners.end(), clock,
        [](uint32_t c, const std::pair<uint32_t, int>& run) { return c < run.first; });
    return it == m_owners.begin() ? 0 : std::prev(it)->second;
}

}  // namespace semhost::scenario
