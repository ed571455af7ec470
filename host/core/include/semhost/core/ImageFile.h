// Reading the headers of a library file (ELF or PE) without loading it: the
// loader's check before it loads, and the validator's look at the exports.
// Works on every build, so both formats are read natively and under wine alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace semhost {

// What the header of a file says, before anything is loaded.
enum class LibraryFormat {
    Missing,       // cannot be opened
    Unknown,       // neither ELF nor PE
    Elf32x86,      // a 32-bit x86 ELF shared object
    Pe32x86,       // a 32-bit x86 Windows DLL
    WrongMachine,  // ELF or PE, but 64-bit or not x86
    NotLibrary,    // ELF or PE executable or object, not a shared library
    Truncated,     // ELF or PE whose headers, segments or sections lie past the end
};

struct HeaderCheck {
    LibraryFormat format = LibraryFormat::Unknown;
    std::string message;  // for anything but the format this build loads: why not
    // A 32-bit PE library: ImageBase and SizeOfImage of its optional header
    // (0 for anything else), so a load reads the file's header once.
    uint32_t image_base = 0;
    uint32_t image_size = 0;
    // An ELF library: the sanitizer runtime it needs ("AddressSanitizer",
    // "UndefinedBehaviorSanitizer"), "" none.
    std::string sanitizer;
};

// The bytes of a file (or its first `limit` bytes), read little-endian. A
// read beyond the end answers 0, so a truncated file cannot be overrun.
class ImageBytes {
public:
    // False with *error ("PATH: cannot open: ...") when the file cannot be read.
    bool Read(const std::string& path, size_t limit, std::string* error);

    size_t Size() const { return m_bytes.size(); }
    // The size of the whole file, also beyond the bytes read.
    uint64_t FileSize() const { return m_file_size; }
    uint8_t U8(size_t at) const { return at < m_bytes.size() ? m_bytes[at] : 0; }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(U8(at) | (U8(at + 1) << 8)); }
    uint32_t U32(size_t at) const {
        return static_cast<uint32_t>(U16(at)) | (static_cast<uint32_t>(U16(at + 2)) << 16);
    }
    bool Starts(const char* magic, size_t length) const;
    // The NUL-terminated text at `at` (ending at the end of the file at the latest).
    std::string Text(size_t at) const;

private:
    std::vector<unsigned char> m_bytes;
    uint64_t m_file_size = 0;
};

// What the path names when it is there and is no regular file ("a
// directory", "a FIFO (named pipe)", "a device", "not a regular file");
// "" for a regular file or a path that cannot be looked at (opening it says
// why). Looked at without opening, which would wait on a FIFO.
std::string NotAFileKind(const std::string& path);

// Why the export or import directory of the PE file at `path` (its header
// in `header`, the PE signature at `pe`) cannot be what it says: an address
// or size that leads out of the image or the file ("the export name table
// (RVA 0x..., N bytes) lies outside the image or the file"), or "". Each DLL
// named by the import directory into *imported_dlls when it is not null.
std::string PeDirectoryProblem(const std::string& path, const ImageBytes& header, size_t pe,
                               std::vector<std::string>* imported_dlls);
// The names of the DLLs a PE file imports; false when they cannot be read.
bool PeImportedDlls(const std::string& path, std::vector<std::string>* dlls);
// The sanitizer runtime an ELF shared object needs, from the undefined
// symbols of its dynamic symbol table: "AddressSanitizer" (__asan_*),
// "UndefinedBehaviorSanitizer" (__ubsan_* alone), "" none.
std::string ElfSanitizerRuntime(const std::string& path);
// Natively: why an ELF library checked as `header` cannot be loaded into
// this process, sanitized or not, for the sanitizer runtime it needs, naming
// the semhost to use; "" when it can (a plain library runs in a sanitized
// host, of which SanitizerNote says what it means).
std::string SanitizerMismatch(const std::string& path, const HeaderCheck& header,
                              bool sanitized_host);
// A plain ELF library in a sanitized host: the note that its own faults go
// unseen there, naming the semhost it is built for; "" otherwise.
std::string SanitizerNote(const std::string& path, const HeaderCheck& header, bool sanitized_host);

// Reads the file's header: which format, and why this build cannot load it.
HeaderCheck CheckLibraryHeader(const std::string& path);

// The names in the export directory of a PE file; false when it has none
// that can be read.
bool PeExportNames(const std::string& path, std::vector<std::string>* names);

}  // namespace semhost
