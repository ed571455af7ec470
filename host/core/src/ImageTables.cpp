// The tables of a library file beyond its first bytes, read at their offsets
// without loading it: a PE file's export and import directories (each
// address they hold must lie in the image and in the file, or the loader or
// GetProcAddress would read garbage and fault), the DLL names it imports, and
// the sanitizer runtime an ELF shared object needs (its undefined symbols).
// Also what a path names when it is no regular file, looked at unopened.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "PeLayout.h"
#include "semhost/core/ImageFile.h"
#include "semhost/core/Text.h"

namespace semhost {
namespace {

enum : uint32_t {
    kMaxExports = 65536,        // functions or names of an export directory
    kMaxImportedDlls = 1024,    // descriptors of an import directory
    kMaxImportsPerDll = 65536,  // entries of one lookup table
    kMaxElfTableBytes = 16u << 20,
};

// Random reads of a file at offsets; a read past its end fails. With
// `whole`, a file of a module's size is read at once: a walk of a PE file's
// tables makes many small reads, each a system call (costly under wine, and
// every load checks); an ELF file's few tables are read where they lie.
class FileReader {
public:
    FileReader(const std::string& path, bool whole) : m_file(path, std::ios::binary) {
        if (!m_file) return;
        m_file.seekg(0, std::ios::end);
        m_size = static_cast<uint64_t>(m_file.tellg());
        if (whole && m_size <= kWholeBytes) {
            m_file.seekg(0);
            m_all.resize(static_cast<size_t>(m_size));
            m_file.read(reinterpret_cast<char*>(m_all.data()),
                        static_cast<std::streamsize>(m_size));
            m_whole = m_file.gcount() == static_cast<std::streamsize>(m_size);
        }
    }
    bool Good() const { return m_whole || static_cast<bool>(m_file); }
    bool Read(uint64_t offset, uint64_t size, std::vector<unsigned char>* out) {
        if (offset > m_size || size > m_size - offset) return false;
        if (m_whole) {
            out->assign(m_all.begin() + static_cast<std::ptrdiff_t>(offset),
                        m_all.begin() + static_cast<std::ptrdiff_t>(offset + size));
            return true;
        }
        out->resize(static_cast<size_t>(size));
        m_file.clear();
        m_file.seekg(static_cast<std::streamoff>(offset));
        m_file.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size));
        return m_file.gcount() == static_cast<std::streamsize>(size);
    }

private:
    static constexpr uint64_t kWholeBytes = 8u << 20;
    std::ifstream m_file;
    uint64_t m_size = 0;
    std::vector<unsigned char> m_all;
    bool m_whole = false;
};

uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
           (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t U16(const std::vector<unsigned char>& b, size_t at) {
    if (at + 2 > b.size()) return 0;
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A PE file's sections, to turn a virtual address into a file offset.
class PeImage {
public:
    PeImage(const ImageBytes& header, size_t pe, FileReader& file) : m_file(file) {
        const size_t optional = pe + 24;
        m_image_size = header.U32(optional + pe::kOptionalImageSizeOffset);
        m_directories = header.U32(optional + pe::kOptionalRvaCountOffset);
        m_optional = optional;
        const size_t table = optional + header.U16(pe + 20);
        for (size_t s = 0; s < header.U16(pe + 6); ++s) {
            const size_t h = table + s * pe::kSectionHeaderSize;
            m_sections.push_back(
                {header.U32(h + 12), header.U32(h + 8), header.U32(h + 20), header.U32(h + 16)});
        }
    }
    uint32_t ImageSize() const { return m_image_size; }
    // The RVA and size of data directory `index`, {0, 0} when the header has none.
    std::pair<uint32_t, uint32_t> Directory(const ImageBytes& header, uint32_t index) const {
        if (index >= m_directories) return {0, 0};
        const size_t at = m_optional + pe::kOptionalDirectoriesOffset + 8 * index;
        return {header.U32(at), header.U32(at + 4)};
    }
    // The `size` bytes at `rva`, when they lie in one section's data in the file.
    bool Read(uint32_t rva, uint32_t size, std::vector<unsigned char>* out) const {
        for (const Section& s : m_sections) {
            const uint64_t extent = std::max(s.virtual_size, s.raw_size);
            if (rva < s.va || rva - s.va >= extent) continue;
            const uint64_t within = rva - s.va;
            if (within + size > s.raw_size) return false;
            return m_file.Read(s.raw + within, size, out);
        }
        return false;
    }
    // The NUL-terminated text at `rva` (at most 4 KB), when it lies in the file.
    bool Text(uint32_t rva, std::string* text) const {
        std::vector<unsigned char> bytes;
        for (uint32_t want = 256; want <= 4096; want *= 4) {
            if (!Read(rva, want, &bytes) && !ReadToSectionEnd(rva, want, &bytes)) return false;
            auto end = std::find(bytes.begin(), bytes.end(), 0);
            if (end != bytes.end()) {
                text->assign(bytes.begin(), end);
                return true;
            }
        }
        return false;
    }

private:
    struct Section {
        uint32_t va, virtual_size, raw, raw_size;
    };
    bool ReadToSectionEnd(uint32_t rva, uint32_t most, std::vector<unsigned char>* out) const {
        for (const Section& s : m_sections) {
            if (rva < s.va || rva - s.va >= s.raw_size) continue;
            const uint32_t left = s.raw_size - (rva - s.va);
            return Read(rva, std::min(left, most), out);
        }
        return false;
    }
    FileReader& m_file;
    std::vector<Section> m_sections;
    uint32_t m_image_size = 0, m_directories = 0;
    size_t m_optional = 0;
};

std::string Where(uint32_t rva, uint64_t size) {
    return " (RVA " + Hex(rva) + ", " + std::to_string(size) + " bytes)";
}

// Why the export directory cannot be read as one, or "".
std::string ExportProblem(const PeImage& image, uint32_t rva, uint32_t size) {
    std::vector<unsigned char> dir;
    if (uint64_t{rva} + size > image.ImageSize() || !image.Read(rva, 40, &dir))
        return "the export directory" + Where(rva, size);
    const uint32_t functions = U32(dir, 20), names = U32(dir, 24);
    if (functions > kMaxExports || names > kMaxExports)
        return "the export directory (" + std::to_string(functions) + " functions, " +
               std::to_string(names) + " names)";
    std::vector<unsigned char> table, ordinals, unused;
    if (!image.Read(U32(dir, 28), functions * 4, &table))
        return "the export address table" + Where(U32(dir, 28), functions * 4ull);
    for (uint32_t i = 0; i < functions; ++i) {
        if (U32(table, 4 * i) >= image.ImageSize())
            return "export " + std::to_string(i) + "'s address" + Where(U32(table, 4 * i), 0);
    }
    if (!image.Read(U32(dir, 36), names * 2, &ordinals))
        return "the export ordinal table" + Where(U32(dir, 36), names * 2ull);
    if (!image.Read(U32(dir, 32), names * 4, &table))
        return "the export name table" + Where(U32(dir, 32), names * 4ull);
    std::string name;
    for (uint32_t i = 0; i < names; ++i) {
        if (!image.Text(U32(table, 4 * i), &name))
            return "export name " + std::to_string(i) + Where(U32(table, 4 * i), 0);
        if (U16(ordinals, 2 * i) >= functions)
            return "export name " + std::to_string(i) + "'s ordinal " +
                   std::to_string(U16(ordinals, 2 * i));
    }
    return "";
}

// Walks the import directory: each DLL's name into *dlls; why it cannot be
// read as one, or "".
std::string ImportProblem(const PeImage& image, uint32_t rva, uint32_t size,
                          std::vector<std::string>* dlls) {
    std::vector<unsigned char> d, entry;
    if (uint64_t{rva} + size > image.ImageSize()) return "the import directory" + Where(rva, size);
    for (uint32_t i = 0;; ++i) {
        if (i >= kMaxImportedDlls) return "the import directory (more than 1024 DLLs)";
        const uint32_t at = rva + 20 * i;
        if (at < rva || !image.Read(at, 20, &d)) return "the import directory" + Where(rva, size);
        if (std::all_of(d.begin(), d.end(), [](unsigned char c) { return c == 0; })) return "";
        std::string name;
        if (!image.Text(U32(d, 12), &name))
            return "import " + std::to_string(i) + "'s DLL name" + Where(U32(d, 12), 0);
        dlls->push_back(name);
        const uint32_t first_thunk = U32(d, 16), lookup = U32(d, 0) ? U32(d, 0) : first_thunk;
        if (first_thunk >= image.ImageSize())
            return "the import address table of " + name + Where(first_thunk, 0);
        for (uint32_t k = 0;; ++k) {
            if (k >= kMaxImportsPerDll || !image.Read(lookup + 4 * k, 4, &entry))
                return "the import lookup table of " + name + Where(lookup, 4ull * k);
            const uint32_t thunk = U32(entry, 0);
            if (thunk == 0) break;
            std::string imported;
            if ((thunk & 0x80000000u) == 0 && !image.Text(thunk + 2, &imported))
                return "import " + std::to_string(k) + " of " + name + Where(thunk, 0);
        }
    }
}

}  // namespace

std::string NotAFileKind(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
#if defined(_WIN32)
        // Under wine stat says "a file" of a FIFO or a device; the handle
        // tells (opening one does not wait for a writer there).
        HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "";
        const DWORD type = GetFileType(h);
        CloseHandle(h);
        if (type == FILE_TYPE_PIPE) return "a FIFO (named pipe)";
        if (type == FILE_TYPE_CHAR) return "a device";
#endif
        return "";
    }
    if (S_ISDIR(status.st_mode)) return "a directory";
#if !defined(_WIN32)
    if (S_ISFIFO(status.st_mode)) return "a FIFO (named pipe)";
    if (S_ISBLK(status.st_mode)) return "a device";
#endif
    if (S_ISCHR(status.st_mode)) return "a device";
    return "not a regular file";
}

std::string PeDirectoryProblem(const std::string& path, const ImageBytes& header, size_t pe,
                               std::vector<std::string>* imported_dlls) {
    FileReader file(path, true);
    if (!file.Good()) return "";  // the header was read a moment ago; the load will say
    const PeImage image(header, pe, file);
    std::vector<std::string> dlls;
    const auto [export_rva, export_size] = image.Directory(header, 0);
    const auto [import_rva, import_size] = image.Directory(header, 1);
    std::string problem;
    if (export_rva != 0) problem = ExportProblem(image, export_rva, export_size);
    if (problem.empty() && import_rva != 0)
        problem = ImportProblem(image, import_rva, import_size, &dlls);
    if (imported_dlls) *imported_dlls = dlls;
    return problem.empty() ? "" : problem + " lies outside the image or the file";
}

bool PeImportedDlls(const std::string& path, std::vector<std::string>* dlls) {
    ImageBytes header;
    std::string error;
    if (!header.Read(path, 4096, &error) || !header.Starts("MZ", 2)) return false;
    const size_t pe = header.U32(0x3C);
    if (pe + 24 > header.Size() || header.U32(pe) != 0x00004550) return false;
    return PeDirectoryProblem(path, header, pe, dlls).empty();
}

std::string ElfSanitizerRuntime(const std::string& path) {
    constexpr uint32_t kShtDynsym = 11;
    FileReader file(path, false);
    std::vector<unsigned char> elf, sections, symbols, names;
    if (!file.Good() || !file.Read(0, 52, &elf)) return "";
    const uint32_t shoff = U32(elf, 32), shentsize = U16(elf, 46), shnum = U16(elf, 48);
    if (shentsize < 40 || !file.Read(shoff, uint64_t{shnum} * shentsize, &sections)) return "";
    for (uint32_t i = 0; i < shnum; ++i) {
        const size_t h = size_t{i} * shentsize;
        if (U32(sections, h + 4) != kShtDynsym) continue;
        const uint32_t link = U32(sections, h + 24);
        if (link >= shnum) return "";
        const size_t s = size_t{link} * shentsize;
        if (U32(sections, h + 20) > kMaxElfTableBytes ||
            U32(sections, s + 20) > kMaxElfTableBytes ||
            !file.Read(U32(sections, h + 16), U32(sections, h + 20), &symbols) ||
            !file.Read(U32(sections, s + 16), U32(sections, s + 20), &names))
            return "";
        bool undefined_behaviour = false;
        for (size_t sym = 0; sym + 16 <= symbols.size(); sym += 16) {
            const uint32_t name = U32(symbols, sym);
            if (U16(symbols, sym + 14) != 0 || name >= names.size()) continue;  // defined
            const char* text = reinterpret_cast<const char*>(names.data()) + name;
            const size_t room = names.size() - name;
            if (strnlen(text, room) == room) continue;
            if (std::strncmp(text, "__asan_", 7) == 0) return "AddressSanitizer";
            if (std::strncmp(text, "__ubsan_", 8) == 0) undefined_behaviour = true;
        }
        return undefined_behaviour ? "UndefinedBehaviorSanitizer" : "";
    }
    return "";
}

std::string SanitizerMismatch(const std::string& path, const HeaderCheck& header,
                              bool sanitized_host) {
    // A sanitized library in a plain process: its runtime would be loaded
    // late and end the process ("does not come first"), or its symbols would
    // be missing. The other way round loads and runs (SanitizerNote).
    if (header.format != LibraryFormat::Elf32x86 || header.sanitizer.empty() || sanitized_host)
        return "";
    return path + ": built with " + header.sanitizer +
           " (it needs the sanitizer runtime loaded first); load it with semhost-asan, the "
           "sanitizer build of semhost (in a build tree: the native preset's semhost)";
}

std::string SanitizerNote(const std::string& path, const HeaderCheck& header, bool sanitized_host) {
    if (header.format != LibraryFormat::Elf32x86 || !header.sanitizer.empty() || !sanitized_host)
        return "";
    return path +
           " is built without the sanitizers: it runs here, but its own memory and undefined "
           "behaviour faults go unseen (semhost, the plain build, is the host it is built for)";
}

}  // namespace semhost
