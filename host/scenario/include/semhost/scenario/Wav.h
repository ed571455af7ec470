// WAV files for scenario audio: reading samples that feed an audio input
// (`fill PIN wav FILE`), and writing the audio outputs of a run
// (`semhost run --wav`).
//
//   semhost::WavData wav;
//   if (!semhost::ReadWavFile("in.wav", &wav, &error)) ...;  // error names the file
//   wav.channels[0]                                          // the first channel's samples
//   semhost::WriteWavFile("out.wav", {left, right}, 44100, &error);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace semhost {

struct WavData {
    uint32_t sample_rate = 0;
    std::vector<std::vector<float>> channels;  // one per channel, all of one length
};

// Reads integer PCM of 8, 16, 24 or 32 bits (scaled to -1 .. 1) and IEEE
// float of 32 or 64 bits, plain or in the extensible format. Anything else,
// and a file cut short, gives false with *error naming `name` and the fault.
bool ParseWav(const std::string& bytes, const std::string& name, WavData* out, std::string* error);
// A file is read a piece at a time into `out`, never whole; a path that is no
// regular file (a FIFO, a device, a directory) and a file over 256 MB are
// refused before anything is read.
bool ReadWavFile(const std::string& path, WavData* out, std::string* error);

// A 32-bit float WAV, one channel per vector (shorter ones padded with 0).
std::string WavBytes(const std::vector<std::vector<float>>& channels, uint32_t sample_rate);
bool WriteWavFile(const std::string& path, const std::vector<std::vector<float>>& channels,
                  uint32_t sample_rate, std::string* error);

}  // namespace semhost
