// WAV reading and writing: RIFF chunks, little-endian whatever the machine.
#include "semhost/scenario/Wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace semhost {
namespace {

enum : uint16_t {
    kFormatPcm = 1,
    kFormatFloat = 3,
    kFormatExtensible = 0xFFFE,
};

enum : uint32_t {
    kFloatBits = 32,
    kMaxChannels = 256,
    kMaxFileBytes = 1u << 28,  // 256 MB: a path to an endless stream (a device) ends here
};

uint32_t Le(const std::string& b, uint64_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[static_cast<size_t>(at) + i]);
    return v;
}

void PutLe(std::string* out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One sample as a float: integers scaled so that full scale is -1 .. 1 (8-bit
// PCM is unsigned around 128, the wider ones signed).
float Sample(const std::string& b, uint64_t at, uint16_t format, uint16_t bits) {
    if (format == kFormatFloat) {
        if (bits == 32) {
            uint32_t w = Le(b, at, 4);
            float f;
            std::memcpy(&f, &w, sizeof f);
            return f;
        }
        uint64_t w = Le(b, at, 4) | (static_cast<uint64_t>(Le(b, at + 4, 4)) << 32);
        double d;
        std::memcpy(&d, &w, sizeof d);
        return static_cast<float>(d);
    }
    if (bits == 8) return (static_cast<float>(Le(b, at, 1)) - 128.0f) / 128.0f;
    uint32_t w = Le(b, at, bits / 8);
    // Sign-extend from the sample's width, then scale by its full range.
    uint32_t sign = 1u << (bits - 1);
    int64_t v = static_cast<int64_t>(w ^ sign) - static_cast<int64_t>(sign);
    return static_cast<float>(static_cast<double>(v) / static_cast<double>(sign));
}

}  // namespace

bool ParseWav(const std::string& bytes, const std::string& name, WavData* out, std::string* error) {
    auto fail = [&](const std::string& what) {
        *error = name + ": " + what;
        return false;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return fail("not a WAV file (no RIFF/WAVE header)");
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool have_format = false;
    uint64_t data_at = 0, data_size = 0;
    bool have_data = false;
    uint64_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(static_cast<size_t>(at), 4);
        uint64_t size = Le(bytes, at + 4, 4);
        uint64_t body = at + 8;
        if (body + size > bytes.size()) {
            if (id != "data") return fail("chunk \"" + id + "\" runs past the end of the file");
            return fail("the data chunk runs past the end of the file (cut short?)");
        }
        if (id == "fmt ") {
            if (size < 16) return fail("the fmt chunk is too short");
            format = static_cast<uint16_t>(Le(bytes, body, 2));
            channels = static_cast<uint16_t>(Le(bytes, body + 2, 2));
            rate = Le(bytes, body + 4, 4);
            bits = static_cast<uint16_t>(Le(bytes, body + 14, 2));
            if (format == kFormatExtensible) {
                // The sub-format GUID starts with the plain format code.
                if (size < 40) return fail("the extensible fmt chunk is too short");
                format = static_cast<uint16_t>(Le(bytes, body + 24, 2));
            }
            have_format = true;
        } else if (id == "data") {
            data_at = body;
            data_size = size;
            have_data = true;
        }
        at = body + size + (size & 1);  // chunks are padded to an even size
    }
    if (!have_format) return fail("no fmt chunk");
    if (!have_data) return fail("no data chunk");
    bool pcm = format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    bool flt = format == kFormatFloat && (bits == 32 || bits == 64);
    if (!pcm && !flt) {
        return fail("format " + std::to_string(format) + " with " + std::to_string(bits) +
                    "-bit samples is not read (integer PCM of 8, 16, 24, 32 bits or float of 32, "
                    "64 bits)");
    }
    if (channels == 0 || channels > kMaxChannels)
        return fail(std::to_string(channels) + " channels (1 to 256 are read)");
    if (rate == 0) return fail("sample rate 0");
    const uint64_t frame = static_cast<uint64_t>(channels) * (bits / 8);
    const uint64_t frames = data_size / frame;
    out->sample_rate = rate;
    out->channels.assign(channels, std::vector<float>(static_cast<size_t>(frames)));
    for (uint64_t f = 0; f < frames; ++f) {
        for (uint16_t c = 0; c < channels; ++c) {
            out->channels[c][static_cast<size_t>(f)] =
                Sample(bytes, data_at + f * frame + c * (bits / 8), format, bits);
        }
    }
    return true;
}

bool ReadWavFile(const std::string& path, WavData* out, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::string bytes;
    char chunk[65536];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        bytes.append(chunk, static_cast<size_t>(file.gcount()));
        if (bytes.size() > kMaxFileBytes) {
            *error = path + ": larger than 256 MB; not read";
            return false;
        }
    }
    return ParseWav(bytes, path, out, error);
}

std::string WavBytes(const std::vector<std::vector<float>>& channels, uint32_t sample_rate) {
    size_t frames = 0;
    for (const auto& c : channels) frames = std::max(frames, c.size());
    const uint32_t count = static_cast<uint32_t>(channels.size());
    const uint32_t frame = count * (kFloatBits / 8);
    const uint32_t data = static_cast<uint32_t>(frames) * frame;
    std::string out;
    out += "RIFF";
    // fmt (8 + 18) + fact (8 + 4) + data (8 + data), after "WAVE".
    PutLe(&out, 4 + 26 + 12 + 8 + data + (data & 1), 4);
    out += "WAVE";
    // A float format is written with an 18-byte fmt chunk and a fact chunk.
    out += "fmt ";
    PutLe(&out, 18, 4);
    PutLe(&out, kFormatFloat, 2);
    PutLe(&out, count, 2);
    PutLe(&out, sample_rate, 4);
    PutLe(&out, sample_rate * frame, 4);
    PutLe(&out, frame, 2);
    PutLe(&out, kFloatBits, 2);
    PutLe(&out, 0, 2);
    out += "fact";
    PutLe(&out, 4, 4);
    PutLe(&out, static_cast<uint32_t>(frames), 4);
    out += "data";
    PutLe(&out, data, 4);
    out.reserve(out.size() + data);
    for (size_t f = 0; f < frames; ++f) {
        for (const auto& c : channels) {
            float v = f < c.size() ? c[f] : 0.0f;
            uint32_t w;
            std::memcpy(&w, &v, sizeof w);
            PutLe(&out, w, 4);
        }
    }
    if (data & 1) out.push_back('\0');
    return out;
}

bool WriteWavFile(const std::string& path, const std::vector<std::vector<float>>& channels,
                  uint32_t sample_rate, std::string* error) {
    std::ofstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    file << WavBytes(channels, sample_rate);
    file.close();
    if (!file) {
        *error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace semhost
