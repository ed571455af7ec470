/*
 * Judges from its leading bytes whether a file is a 32-bit x86 module library, and lists the names
 * a PE library exports. CheckLibraryHeader reads those bytes into an ImageBytes and takes the ELF
 * or the PE path by the magic. Both paths judge the machine before the tables and the tables
 * before the kind of file, so the message tells of the first test that failed. Table extents are
 * compared with the size of the whole file, not with the bytes held. PeExportNames stands apart:
 * it reads the file again, in full, and returns plain success or failure.
 */
#include "semhost/core/ImageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

#include "PeLayout.h"
#include "semhost/core/Text.h"

namespace semhost {
namespace {

enum : size_t {
    // The ELF and program headers, the DOS, PE and optional headers and the
    // section table of any module. Tables beyond it (an ELF file's section
    // headers, at its end) are checked against the file's size only: a cut
    // file fails at its first segment or section before that. Kept small,
    // as every load reads it (the validator loads a library 1000 times).
    kHeaderBytes = 4096,
    kWholeFile = SIZE_MAX,   // the export directory may lie anywhere
    kMaxExportNames = 4096,  // more is not a module's export table
};

// Serves the messages about refused files. A number without a case still appears in hex, so the
// reader can look it up.
std::string ElfMachineName(uint16_t machine) {
    switch (machine) {
        case 62:
            return "x86-64";
        case 40:
            return "ARM";
        case 183:
            return "AArch64";
        case 243:
            return "RISC-V";
        default:
            return "machine " + Hex(machine);
    }
}

// The PE counterpart of ElfMachineName, with the codes of another numbering. Two 32-bit ARM codes
// share one name.
std::string PeMachineName(uint16_t machine) {
    switch (machine) {
        case 0x8664:
            return "x86-64";
        case 0xAA64:
            return "ARM64";
        case 0x1C0:
        case 0x1C4:
            return "ARM";
        default:
            return "machine " + Hex(machine);
    }
}

// Sets only the format and the message. The sanitizer and image fields keep their defaults until
// CheckElf or CheckPe fills them for an accepted library.
HeaderCheck Result(LibraryFormat format, std::string message) {
    HeaderCheck check;
    check.format = format;
    check.message = std::move(message);
    return check;
}

// "past the end of the file (N bytes)", the end of every truncation message.
std::string PastTheEnd(const ImageBytes& b) {
    // The text starts with a space, so callers end their part with "lies" or "lie".
    return " past the end of the file (" + std::to_string(b.FileSize()) + " bytes)";
}

// Whether [offset, offset + size) lies inside the file, in 64 bits so that
// no field of a malformed header can wrap the sum.
bool Inside(const ImageBytes& b, uint64_t offset, uint64_t size) {
    // The offset is tested first, so the subtraction cannot go below zero. In a file of 100 bytes,
    // offset 90 with size 20 fails (20 > 10), while offset 100 with size 0 passes.
    return offset <= b.FileSize() && size <= b.FileSize() - offset;
}

// The format argument is only a word for the message. ELF and PE files get the same Truncated
// result, which callers tell from success by comparing with their own format.
HeaderCheck Truncated(const std::string& path, const char* format, const std::string& what) {
    return Result(LibraryFormat::Truncated,
                  path + ": a truncated or malformed " + format + " file: " + what);
}

// The tables of a 32-bit ELF file against its size: program headers, the
// loaded segments, section headers and the sections with contents in the file.
// Sets *interpreter to the PT_INTERP text of a program.
HeaderCheck CheckElfTables(const std::string& path, const ImageBytes& b, std::string* interpreter) {
    // A section of type 8 (SHT_NOBITS, such as .bss) takes no room in the file.
    constexpr uint32_t kPtLoad = 1, kPtInterp = 3, kShtNobits = 8;
    constexpr uint64_t kElfHeader = 52;
    if (!Inside(b, 0, kElfHeader))
        return Truncated(path, "ELF", "the ELF header (52 bytes) lies" + PastTheEnd(b));
    // Widened to 64 bits before any arithmetic: two 16-bit fields multiply as int, and 65535 *
    // 65535 would overflow it.
    const uint64_t phoff = b.U32(28), shoff = b.U32(32);
    const uint64_t phentsize = b.U16(42), phnum = b.U16(44), shentsize = b.U16(46),
                   shnum = b.U16(48), shstrndx = b.U16(50);
    // With a count of zero the offset means nothing, so it is not tested.
    if (phnum != 0 && !Inside(b, phoff, phnum * phentsize)) {
        return Truncated(path, "ELF",
                         "the program headers (" + std::to_string(phnum) + " at offset " +
                             Hex(static_cast<uint32_t>(phoff)) + ") lie" + PastTheEnd(b));
    }
    // A 32-bit program header takes 32 bytes; with a smaller entry size the fields read below
    // would run into the next entry, so the loop is skipped. With phoff 52 and entries of 32
    // bytes, entry 2 starts at 116.
    for (uint64_t i = 0; i < phnum && phentsize >= 32; ++i) {
        const size_t h = static_cast<size_t>(phoff + i * phentsize);
        const uint32_t type = b.U32(h), offset = b.U32(h + 4), filesz = b.U32(h + 16);
        // Other segment types are passed over; these two are the ones whose contents matter here,
        // for loading and for telling a program from a library.
        if ((type == kPtLoad || type == kPtInterp) && !Inside(b, offset, filesz)) {
            return Truncated(path, "ELF",
                             "segment " + std::to_string(i) +
                                 (type == kPtLoad ? " (PT_LOAD" : " (PT_INTERP") + ", " +
                                 std::to_string(filesz) + " bytes at offset " + Hex(offset) +
                                 ") lies" + PastTheEnd(b));
        }
        if (type == kPtInterp) *interpreter = b.Text(offset);
    }
    // A count of zero passes, as the section headers are not needed to load a shared object.
    if (shnum != 0 && !Inside(b, shoff, shnum * shentsize)) {
        return Truncated(path, "ELF",
                         "the section headers (" + std::to_string(shnum) + " at offset " +
                             Hex(static_cast<uint32_t>(shoff)) + ") lie" + PastTheEnd(b));
    }
    // File offset of the section names, taken from the header of section shstrndx. Zero means
    // there is no usable name table, and the message below then gives the section's number alone.
    const size_t names = shstrndx < shnum && shentsize >= 40
                             ? b.U32(static_cast<size_t>(shoff + shstrndx * shentsize) + 16)
                             : 0;
    for (uint64_t i = 0; i < shnum && shentsize >= 40; ++i) {
        const size_t h = static_cast<size_t>(shoff + i * shentsize);
        const uint32_t type = b.U32(h + 4), offset = b.U32(h + 16), size = b.U32(h + 20);
        // A NOBITS section states its size in memory, which may well exceed the file, so its
        // extent is not held against it.
        if (type == kShtNobits || Inside(b, offset, size)) continue;
        const std::string name = names != 0 ? b.Text(names + b.U32(h)) : "";
        return Truncated(path, "ELF",
                         "section " + std::to_string(i) + (name.empty() ? "" : " " + name) + " (" +
                             std::to_string(size) + " bytes at offset " + Hex(offset) + ") lies" +
                             PastTheEnd(b));
    }
    // Says only that the tables fit the file; CheckElf still has to judge what kind of ELF file it
    // is.
    return Result(LibraryFormat::Elf32x86, "");
}

HeaderCheck CheckElf(const std::string& path, const ImageBytes& b) {
    constexpr int kElfClass32 = 1, kElfClass64 = 2, kElfLittle = 1;
    constexpr uint16_t kEtRel = 1, kEtExec = 2, kEtDyn = 3, kEm386 = 3;
    // Twenty bytes reach to the end of the machine field (offset 18, two bytes), the last one read
    // before CheckElfTables asks for the full 52.
    if (b.Size() < 20)
        return Truncated(path, "ELF", "the ELF header (52 bytes) lies" + PastTheEnd(b));
    // The machine field lies at offset 18 in both ELF classes, so a 64-bit file can be named
    // before the 32-bit layout is relied on.
    if (b.U8(4) == kElfClass64) {
        return Result(LibraryFormat::WrongMachine, path + ": a 64-bit library (" +
                                                       ElfMachineName(b.U16(18)) +
                                                       "); modules are 32-bit x86");
    }
    if (b.U8(4) != kElfClass32 || b.U8(5) != kElfLittle) {
        return Result(
            LibraryFormat::WrongMachine,
            path + ": an ELF file that is not 32-bit little-endian; modules are 32-bit x86");
    }
    uint16_t type = b.U16(16);
    uint16_t machine = b.U16(18);
    if (machine != kEm386) {
        return Result(LibraryFormat::WrongMachine, path + ": a library for " +
                                                       ElfMachineName(machine) +
                                                       ", not x86; modules are 32-bit x86");
    }
    // Stays empty unless a PT_INTERP segment supplies a text.
    std::string interpreter;
    HeaderCheck tables = CheckElfTables(path, b, &interpreter);
    // Comes before the tests of the type, so a cut-off program or object file is reported as
    // truncated, not as the wrong kind.
    if (tables.format != LibraryFormat::Elf32x86) return tables;
    if (type == kEtExec) {
        return Result(LibraryFormat::NotLibrary,
                      path + ": a program (an ELF executable), not a shared object");
    }
    if (type == kEtRel) {
        return Result(LibraryFormat::NotLibrary,
                      path + ": an object file (ELF relocatable), not a shared object");
    }
    if (type != kEtDyn) {
        return Result(
            LibraryFormat::NotLibrary,
            path + ": an ELF file that is not a shared object (type " + std::to_string(type) + ")");
    }
    // A position-independent program is ET_DYN too; its interpreter tells.
    if (!interpreter.empty()) {
        return Result(LibraryFormat::NotLibrary,
                      path + ": a program (a position-independent executable run by " +
                          interpreter + "), not a shared object");
    }
    // The runtime is looked up last, by path, so a refused file never gets that far.
    HeaderCheck library = Result(LibraryFormat::Elf32x86, "");
    library.sanitizer = ElfSanitizerRuntime(path);
    return library;
}

// The PE header, the section table and each section's raw data against the
// size of the file.
HeaderCheck CheckPeTables(const std::string& path, const ImageBytes& b, size_t pe) {
    // The 24 below is the 4-byte signature plus the 20-byte file header; the optional header
    // follows, with the size stated here.
    const uint64_t sections = b.U16(pe + 6), optional_size = b.U16(pe + 20);
    if (!Inside(b, pe, 24 + optional_size)) {
        return Truncated(path, "PE",
                         "the PE and optional headers (" + std::to_string(24 + optional_size) +
                             " bytes at offset " + Hex(static_cast<uint32_t>(pe)) + ") lie" +
                             PastTheEnd(b));
    }
    // The table starts where the stated optional header ends: with the PE header at 128 and an
    // optional size of 224, at 128 + 24 + 224 = 376.
    const uint64_t table = pe + 24 + optional_size;
    if (!Inside(b, table, sections * pe::kSectionHeaderSize)) {
        return Truncated(path, "PE",
                         "the section table (" + std::to_string(sections) + " sections at offset " +
                             Hex(static_cast<uint32_t>(table)) + ") lies" + PastTheEnd(b));
    }
    for (uint64_t s = 0; s < sections; ++s) {
        const size_t h = static_cast<size_t>(table + s * pe::kSectionHeaderSize);
        const uint32_t raw_size = b.U32(h + 16), raw = b.U32(h + 20);
        // A section without raw data, such as uninitialised data, has no bytes in the file, so its
        // file pointer is not looked at.
        if (raw_size == 0 || Inside(b, raw, raw_size)) continue;
        std::string name;
        // The name field is 8 bytes, padded with zeros, and has no terminator when all 8 are used;
        // hence the bound.
        for (size_t i = 0; i < 8 && b.U8(h + i) != 0; ++i) name += static_cast<char>(b.U8(h + i));
        return Truncated(path, "PE",
                         "section " + std::to_string(s) + (name.empty() ? "" : " " + name) + " (" +
                             std::to_string(raw_size) + " bytes at offset " + Hex(raw) + ") lies" +
                             PastTheEnd(b));
    }
    return Result(LibraryFormat::Pe32x86, "");
}

// Where the PE header starts, or 0 when there is none.
size_t PeHeader(const ImageBytes& b) {
    // The DOS header is 0x40 bytes long and its last field, at 0x3C, holds the offset of the PE
    // header.
    if (b.Size() < 0x40 || !b.Starts("MZ", 2)) return 0;
    size_t pe = b.U32(0x3C);
    // The 26 bytes are the signature, the file header and the 2-byte magic that CheckPe reads
    // next. Comparing by subtraction, after the size test, keeps a huge offset from wrapping. Zero
    // can serve as "none" because the DOS header sits there.
    if (pe == 0 || pe > b.Size() || b.Size() - pe < 26 || b.U32(pe) != 0x00004550)  // "PE\0\0"
        return 0;
    return pe;
}

HeaderCheck CheckPe(const std::string& path, const ImageBytes& b) {
    constexpr uint16_t kMachineI386 = 0x14C, kPe32Magic = 0x10B, kPe32PlusMagic = 0x20B,
                       kFileDll = 0x2000;
    if (b.Size() < 0x40) return Result(LibraryFormat::Unknown, path + ": truncated DOS header");
    const uint32_t lfanew = b.U32(0x3C);
    // An offset beyond the file is reported as truncation here, since PeHeader would turn it into
    // a plain 0. An offset of zero goes on, to be reported as a DOS program.
    if (lfanew != 0 && !Inside(b, lfanew, 26)) {
        return Truncated(path, "PE",
                         "the PE header (at offset " + Hex(lfanew) + ") lies" + PastTheEnd(b));
    }
    size_t pe = PeHeader(b);
    if (pe == 0) {
        return Result(LibraryFormat::Unknown,
                      path + ": a DOS program without a PE header, not a module library");
    }
    uint16_t machine = b.U16(pe + 4);
    uint16_t characteristics = b.U16(pe + 22);
    uint16_t magic = b.U16(pe + 24);
    // Both fields must match. The magic picks the wording: PE32+ is called a 64-bit library,
    // anything else a library for its machine.
    if (machine != kMachineI386 || magic != kPe32Magic) {
        std::string what = magic == kPe32PlusMagic
                               ? "a 64-bit library (" + PeMachineName(machine) + ")"
                               : "a library for " + PeMachineName(machine) + ", not x86";
        return Result(LibraryFormat::WrongMachine, path + ": " + what + "; modules are 32-bit x86");
    }
    HeaderCheck tables = CheckPeTables(path, b, pe);
    // As on the ELF path, damage is reported before the question of program or library.
    if (tables.format != LibraryFormat::Pe32x86) return tables;
    if ((characteristics & kFileDll) == 0) {
        return Result(LibraryFormat::NotLibrary, path + ": a Windows program, not a DLL");
    }
    // The tables the loader and GetProcAddress walk: garbage there would
    // fault in them, and be taken for the module's crash.
    const std::string problem = PeDirectoryProblem(path, b, pe, nullptr);
    if (!problem.empty()) return Truncated(path, "PE", problem);
    // The base and size come from the optional header, which starts 24 bytes after the PE header.
    // They are filled only here, once every test has passed.
    HeaderCheck library = Result(LibraryFormat::Pe32x86, "");
    library.image_base = b.U32(pe + 24 + pe::kOptionalImageBaseOffset);
    library.image_size = b.U32(pe + 24 + pe::kOptionalImageSizeOffset);
    return library;
}

}  // namespace

// Replaces the held bytes with at most `limit` bytes from the start of the file and records the
// file's full size. On failure it returns false with the reason in *error, which must not be null;
// on success *error is left untouched.
bool ImageBytes::Read(const std::string& path, size_t limit, std::string* error) {
    // Looked at before it is opened: opening a FIFO waits for a writer, a
    // device may never end, and a directory opens as a stream on some
    // systems and is "permission denied" on others.
    const std::string kind = NotAFileKind(path);
    if (!kind.empty()) {
        *error = path + ": " + kind + ", not a file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    // The size is taken from the end of the stream, so extents can be checked against the whole
    // file even when only its start is kept.
    file.seekg(0, std::ios::end);
    m_file_size = static_cast<uint64_t>(file.tellg());
    file.seekg(0, std::ios::beg);
    m_bytes.clear();
    char chunk[4096];
    // Ends at the limit or when a short read puts the stream in a failed state. For a whole file
    // of 10000 bytes the passes add 4096, 4096 and 1808 bytes; gcount keeps the unread rest of the
    // chunk out.
    while (m_bytes.size() < limit && file) {
        size_t want = std::min(sizeof chunk, limit - m_bytes.size());
        file.read(chunk, static_cast<std::streamsize>(want));
        m_bytes.insert(m_bytes.end(), chunk, chunk + file.gcount());
    }
    return true;
}

// The length is compared first, so a file shorter than the magic simply does not match.
bool ImageBytes::Starts(const char* magic, size_t length) const {
    return m_bytes.size() >= length && std::memcmp(m_bytes.data(), magic, length) == 0;
}

// Reads up to the first zero byte or the end of the bytes held, so an unterminated string stops
// there. A position outside them gives an empty text.
std::string ImageBytes::Text(size_t at) const {
    if (at >= m_bytes.size()) return "";
    auto begin = m_bytes.begin() + static_cast<std::ptrdiff_t>(at);
    return std::string(begin, std::find(begin, m_bytes.end(), 0));
}

// Any failure to read, including a path that is not a file, comes back as Missing with the reason
// from Read.
HeaderCheck CheckLibraryHeader(const std::string& path) {
    ImageBytes bytes;
    std::string error;
    if (!bytes.Read(path, kHeaderBytes, &error)) return Result(LibraryFormat::Missing, error);
    // The literal is in two pieces because a hex escape takes every hex digit that follows:
    // "\x7fELF" would swallow the E.
    if (bytes.Starts("\x7f"
                     "ELF",
                     4))
        return CheckElf(path, bytes);
    if (bytes.Starts("MZ", 2)) return CheckPe(path, bytes);
    return Result(LibraryFormat::Unknown,
                  path + ": not a module library (neither an ELF shared object nor a Windows DLL)");
}

// Appends to *names without clearing it. A failure partway returns false and leaves the names
// found so far in the list, so callers should use it only on true.
bool PeExportNames(const std::string& path, std::vector<std::string>* names) {
    ImageBytes b;
    std::string error;
    if (!b.Read(path, kWholeFile, &error)) return false;
    size_t pe = PeHeader(b);
    if (pe == 0 || pe + 24 > b.Size()) return false;
    size_t sections = b.U16(pe + 6), optional_size = b.U16(pe + 20);
    size_t optional = pe + 24;
    // The export directory is the first entry of the data directories. Its address is relative to
    // the loaded image, so it needs translating before it can be read from the file.
    uint32_t export_rva = b.U32(optional + pe::kOptionalDirectoriesOffset);
    size_t section_table = optional + optional_size;
    // The file offset of a virtual address, through the section table.
    auto offset = [&](uint32_t rva, size_t* out) {
        for (size_t s = 0; s < sections; ++s) {
            size_t h = section_table + s * pe::kSectionHeaderSize;
            // The larger of virtual and raw size counts as the section's extent, as either may
            // exceed the other. With va 0x1000, size 0x800 and raw 0x400, address 0x1234 gives
            // 0x400 + 0x234 = 0x634.
            uint32_t va = b.U32(h + 12), size = std::max(b.U32(h + 8), b.U32(h + 16)),
                     raw = b.U32(h + 20);
            if (rva >= va && rva < va + size) {
                *out = raw + (rva - va);
                // The first section that covers the address decides; a position past the bytes
                // held is a failure, and no later section is tried.
                return *out < b.Size();
            }
        }
        return false;
    };
    size_t dir;
    // An address of zero means the library has no export directory, which is returned as false,
    // not as an empty list.
    if (export_rva == 0 || !offset(export_rva, &dir)) return false;
    // Offset 24 holds the number of names and offset 32 the address of their table. Functions
    // exported by ordinal alone have no name and are not counted here.
    uint32_t count = b.U32(dir + 24);
    size_t table;
    // The cap comes before the loop, so a garbage count cannot make it run through billions of
    // entries.
    if (count > kMaxExportNames || !offset(b.U32(dir + 32), &table)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        size_t name;
        // Each table entry is a 4-byte image-relative address of a name, so it takes a translation
        // of its own.
        if (!offset(b.U32(table + 4 * i), &name)) return false;
        names->push_back(b.Text(name));
    }
    return true;
}

}  // namespace semhost
