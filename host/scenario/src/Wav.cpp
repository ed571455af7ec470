// WAV reading and writing: RIFF chunks, little-endian whatever the machine.
#include "semhost/scenario/Wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "semhost/core/ImageFile.h"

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
    kMaxFileBytes = 1u << 28,  // 256 MB, refused from the file's size before it is read
    kPieceBytes = 1u << 16,    // the data chunk is read and converted this much at a time
};

uint32_t Le(const char* b, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[i]);
    return v;
}

void PutLe(std::string* out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One sample as a float: integers scaled so that full scale is -1 .. 1 (8-bit
// PCM is unsigned around 128, the wider ones signed).
float Sample(const char* b, uint16_t format, uint16_t bits) {
    if (format == kFormatFloat) {
        if (bits == 32) {
            uint32_t w = Le(b, 4);
            float f;
            std::memcpy(&f, &w, sizeof f);
            return f;
        }
        uint64_t w = Le(b, 4) | (static_cast<uint64_t>(Le(b + 4, 4)) << 32);
        double d;
        std::memcpy(&d, &w, sizeof d);
        return static_cast<float>(d);
    }
    if (bits == 8) return (static_cast<float>(Le(b, 1)) - 128.0f) / 128.0f;
    uint32_t w = Le(b, bits / 8);
    // Sign-extend from the sample's width, then scale by its full range.
    uint32_t sign = 1u << (bits - 1);
    int64_t v = static_cast<int64_t>(w ^ sign) - static_cast<int64_t>(sign);
    return static_cast<float>(static_cast<double>(v) / static_cast<double>(sign));
}

// The bytes of a WAV, read at an offset: a string in memory or a file read
// piece by piece, so that a file is never held whole.
class Bytes {
public:
    virtual ~Bytes() = default;
    virtual uint64_t Size() const = 0;
    // Reads [at, at + n), which lies within Size(); false if it cannot.
    virtual bool Read(uint64_t at, char* to, size_t n) = 0;
};

class StringBytes : public Bytes {
public:
    explicit StringBytes(const std::string& s) : m_s(s) {}
    uint64_t Size() const override { return m_s.size(); }
    bool Read(uint64_t at, char* to, size_t n) override {
        std::memcpy(to, m_s.data() + at, n);
        return true;
    }

private:
    const std::string& m_s;
};

class FileBytes : public Bytes {
public:
    FileBytes(std::ifstream& file, uint64_t size) : m_file(file), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t at, char* to, size_t n) override {
        m_file.seekg(static_cast<std::streamoff>(at));
        m_file.read(to, static_cast<std::streamsize>(n));
        return static_cast<bool>(m_file);
    }

private:
    std::ifstream& m_file;
    uint64_t m_size;
};

struct Layout {
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool have_format = false;
    uint64_t data_at = 0, data_size = 0;
    bool have_data = false;
};

// Walks the chunks after "RIFF....WAVE": the fmt chunk is read, the data
// chunk's place noted; every size is checked against the real size.
bool WalkChunks(Bytes& bytes, Layout* l, std::string* what) {
    const uint64_t end = bytes.Size();
    uint64_t at = 12;
    char head[8];
    char fmt[40];
    while (at + 8 <= end) {
        if (!bytes.Read(at, head, 8)) return (*what = "cannot be read", false);
        std::string id(head, 4);
        uint64_t size = Le(head + 4, 4);
        uint64_t body = at + 8;
        if (body + size > end) {
            if (id != "data")
                *what = "chunk \"" + id + "\" runs past the end of the file";
            else
                *what = "the data chunk runs past the end of the file (cut short?)";
            return false;
        }
        if (id == "fmt ") {
            if (size < 16) return (*what = "the fmt chunk is too short", false);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size, sizeof fmt));
            if (!bytes.Read(body, fmt, n)) return (*what = "cannot be read", false);
            l->format = static_cast<uint16_t>(Le(fmt, 2));
            l->channels = static_cast<uint16_t>(Le(fmt + 2, 2));
            l->rate = Le(fmt + 4, 4);
            l->bits = static_cast<uint16_t>(Le(fmt + 14, 2));
            if (l->format == kFormatExtensible) {
                // The sub-format GUID starts with the plain format code.
                if (size < 40) return (*what = "the extensible fmt chunk is too short", false);
                l->format = static_cast<uint16_t>(Le(fmt + 24, 2));
            }
            l->have_format = true;
        } else if (id == "data") {
            l->data_at = body;
            l->data_size = size;
            l->have_data = true;
        }
        at = body + size + (size & 1);  // chunks are padded to an even size
    }
    return true;
}

bool CheckLayout(const Layout& l, std::string* what) {
    if (!l.have_format) return (*what = "no fmt chunk", false);
    if (!l.have_data) return (*what = "no data chunk", false);
    bool pcm =
        l.format == kFormatPcm && (l.bits == 8 || l.bits == 16 || l.bits == 24 || l.bits == 32);
    bool flt = l.format == kFormatFloat && (l.bits == 32 || l.bits == 64);
    if (!pcm && !flt) {
        *what = "format " + std::to_string(l.format) + " with " + std::to_string(l.bits) +
                "-bit samples is not read (integer PCM of 8, 16, 24, 32 bits or float of 32, "
                "64 bits)";
        return false;
    }
    if (l.channels == 0 || l.channels > kMaxChannels)
        return (*what = std::to_string(l.channels) + " channels (1 to 256 are read)", false);
    if (l.rate == 0) return (*what = "sample rate 0", false);
    return true;
}

// Converts the data chunk a piece at a time straight into the channels,
// sized once from the chunk's size (already checked against the file's).
bool Convert(Bytes& bytes, const Layout& l, WavData* out, std::string* what) {
    const uint32_t width = l.bits / 8u;
    const uint64_t frame = static_cast<uint64_t>(l.channels) * width;
    const uint64_t frames = l.data_size / frame;
    out->sample_rate = l.rate;
    out->channels.clear();
    out->channels.resize(l.channels);
    for (auto& c : out->channels) c.resize(static_cast<size_t>(frames));
    const uint64_t per_piece = std::max<uint64_t>(1, kPieceBytes / frame);
    std::vector<char> piece(static_cast<size_t>(per_piece * frame));
    for (uint64_t f = 0; f < frames; f += per_piece) {
        const uint64_t n = std::min(per_piece, frames - f);
        if (!bytes.Read(l.data_at + f * frame, piece.data(), static_cast<size_t>(n * frame)))
            return (*what = "cannot be read", false);
        const char* b = piece.data();
        for (uint64_t k = 0; k < n; ++k) {
            for (uint16_t c = 0; c < l.channels; ++c, b += width)
                out->channels[c][static_cast<size_t>(f + k)] = Sample(b, l.format, l.bits);
        }
    }
    return true;
}

bool Parse(Bytes& bytes, const std::string& name, WavData* out, std::string* error) {
    std::string what;
    char head[12];
    if (bytes.Size() < 12 || !bytes.Read(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        what = "not a WAV file (no RIFF/WAVE header)";
    } else {
        Layout layout;
        if (WalkChunks(bytes, &layout, &what) && CheckLayout(layout, &what) &&
            Convert(bytes, layout, out, &what))
            return true;
    }
    *error = name + ": " + what;
    return false;
}

}  // namespace

bool ParseWav(const std::string& bytes, const std::string& name, WavData* out, std::string* error) {
    StringBytes source(bytes);
    return Parse(source, name, out, error);
}

// The path is looked at before it is opened: opening a FIFO waits for a
// writer, and a device or a directory is no file to read samples from.
bool ReadWavFile(const std::string& path, WavData* out, std::string* error) {
    std::error_code ec;
    const std::filesystem::path fs_path(path);
    const auto status = std::filesystem::status(fs_path, ec);
    if (ec || !std::filesystem::exists(status)) {
        *error = path + ": cannot open: " + (ec ? ec.message() : std::string("no such file"));
        return false;
    }
    // Under wine std::filesystem takes a FIFO or a device for a file; the
    // handle's type tells there.
    const std::string kind = NotAFileKind(path);
    if (!kind.empty()) {
        *error = path + ": " + kind + ", not a WAV file; not read";
        return false;
    }
    const uint64_t size = std::filesystem::file_size(fs_path, ec);
    if (ec) {
        *error = path + ": cannot open: " + ec.message();
        return false;
    }
    if (size > kMaxFileBytes) {
        *error = path + ": " + std::to_string(size) + " bytes, larger than 256 MB; not read";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    FileBytes source(file, size);
    return Parse(source, path, out, error);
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
