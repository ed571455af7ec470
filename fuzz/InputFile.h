// A file of the fuzz target's own process that each input is written into,
// for the readers that take a path (the library header reader, the WAV file
// reader, the probe report and host profile readers): in the temporary
// folder, named after the target and the process (libFuzzer's -jobs run
// several at once), removed when the process ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace sefuzz {

class InputFile {
public:
    // "<TMPDIR or /tmp>/<stem>.<pid><suffix>".
    InputFile(const char* stem, const char* suffix) {
        const char* tmp = std::getenv("TMPDIR");
        m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "." +
                 std::to_string(static_cast<long>(getpid())) + suffix;
    }
    ~InputFile() { std::remove(m_path.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Path() const { return m_path; }

    // Replaces the file's contents with the input; a write that fails stops
    // the target (it would fuzz nothing).
    const std::string& Write(const uint8_t* data, size_t size) {
        std::FILE* file = std::fopen(m_path.c_str(), "wb");
        const bool ok = file && std::fwrite(data, 1, size, file) == size;
        if (!file || std::fclose(file) != 0 || !ok) {
            std::perror(m_path.c_str());
            std::abort();
        }
        return m_path;
    }

private:
    std::string m_path;
};

}  // namespace sefuzz
