// libFuzzer target: the WAV reader of scenario audio (`fill PIN wav FILE`),
// from bytes in memory (ParseWav) and from the same bytes as a file read a
// piece at a time (ReadWavFile), which must give the same answer.
//
// Read: a sample rate above 0, 1 to 256 channels of one length, and no more
// samples than the data can hold (each takes one byte at least), so what is
// read is bounded by the file's size. Refused: "NAME: why", naming the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "InputFile.h"
#include "semhost/scenario/Wav.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_wav: %s\n", what.c_str());
    std::abort();
}

void CheckRead(const semhost::WavData& wav, size_t size) {
    if (wav.sample_rate == 0) Fail("read with sample rate 0");
    if (wav.channels.empty() || wav.channels.size() > 256)
        Fail("read with " + std::to_string(wav.channels.size()) + " channels");
    const size_t frames = wav.channels[0].size();
    for (const auto& channel : wav.channels) {
        if (channel.size() != frames) Fail("channels of different lengths");
    }
    if (frames * wav.channels.size() > size)
        Fail(std::to_string(frames * wav.channels.size()) + " samples from " +
             std::to_string(size) + " bytes");
}

bool SameSamples(const semhost::WavData& a, const semhost::WavData& b) {
    if (a.sample_rate != b.sample_rate || a.channels.size() != b.channels.size()) return false;
    for (size_t c = 0; c < a.channels.size(); ++c) {
        const auto& x = a.channels[c];
        const auto& y = b.channels[c];
        // Bit for bit: a NaN sample is the same NaN.
        if (x.size() != y.size()) return false;
        if (!x.empty() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) != 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sefuzz::InputFile file("fuzz_wav", ".wav");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    semhost::WavData memory;
    std::string memory_error;
    const bool memory_ok = semhost::ParseWav(bytes, "fuzz.wav", &memory, &memory_error);
    if (memory_ok) {
        CheckRead(memory, size);
    } else if (memory_error.rfind("fuzz.wav: ", 0) != 0 || memory_error.size() <= 10) {
        Fail("refusal without the file's name: \"" + memory_error + "\"");
    }

    const std::string& path = file.Write(data, size);
    semhost::WavData read;
    std::string read_error;
    const bool read_ok = semhost::ReadWavFile(path, &read, &read_error);
    if (read_ok != memory_ok) {
        Fail(std::string("the file is ") + (read_ok ? "read" : "refused (" + read_error + ")") +
             ", the same bytes in memory " +
             (memory_ok ? "read" : "refused (" + memory_error + ")"));
    }
    if (read_ok && !SameSamples(memory, read)) Fail("the file and the bytes read differently");
    if (!read_ok && read_error != path + memory_error.substr(8))
        Fail("the file is refused with \"" + read_error + "\", the bytes with \"" + memory_error +
             "\"");
    return 0;
}
