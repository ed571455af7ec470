#include "semhost/ImageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "semhost/Text.h"

namespace semhost {
namespace {

enum : size_t {
    kHeaderBytes = 4096,           // enough for the DOS, PE and ELF headers
    kWholeFile = SIZE_MAX,         // the export directory may lie anywhere
    kMaxExportNames = 4096,        // more is not a module's export table
    kPeOptionalExportOffset = 96,  // export directory entry in the PE32 optional header
    kPeSectionHeaderSize = 40,
};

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

HeaderCheck Result(LibraryFormat format, std::string message) {
    HeaderCheck check;
    check.format = format;
    check.message = std::move(message);
    return check;
}

HeaderCheck CheckElf(const std::string& path, const ImageBytes& b) {
    constexpr int kElfClass32 = 1, kElfClass64 = 2, kElfLittle = 1;
    constexpr uint16_t kEtDyn = 3, kEm386 = 3;
    if (b.Size() < 20) return Result(LibraryFormat::Unknown, path + ": truncated ELF header");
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
    if (type != kEtDyn) {
        return Result(
            LibraryFormat::NotLibrary,
            path + ": an ELF file that is not a shared object (type " + std::to_string(type) + ")");
    }
    return Result(LibraryFormat::Elf32x86, "");
}

// Where the PE header starts, or 0 when there is none.
size_t PeHeader(const ImageBytes& b) {
    if (b.Size() < 0x40 || !b.Starts("MZ", 2)) return 0;
    size_t pe = b.U32(0x3C);
    if (pe == 0 || pe > b.Size() || b.Size() - pe < 26 || b.U32(pe) != 0x00004550)  // "PE\0\0"
        return 0;
    return pe;
}

HeaderCheck CheckPe(const std::string& path, const ImageBytes& b) {
    constexpr uint16_t kMachineI386 = 0x14C, kPe32Magic = 0x10B, kPe32PlusMagic = 0x20B,
                       kFileDll = 0x2000;
    if (b.Size() < 0x40) return Result(LibraryFormat::Unknown, path + ": truncated DOS header");
    size_t pe = PeHeader(b);
    if (pe == 0) {
        return Result(LibraryFormat::Unknown,
                      path + ": a DOS program without a PE header, not a module library");
    }
    uint16_t machine = b.U16(pe + 4);
    uint16_t characteristics = b.U16(pe + 22);
    uint16_t magic = b.U16(pe + 24);
    if (machine != kMachineI386 || magic != kPe32Magic) {
        std::string what = magic == kPe32PlusMagic
                               ? "a 64-bit library (" + PeMachineName(machine) + ")"
                               : "a library for " + PeMachineName(machine) + ", not x86";
        return Result(LibraryFormat::WrongMachine, path + ": " + what + "; modules are 32-bit x86");
    }
    if ((characteristics & kFileDll) == 0) {
        return Result(LibraryFormat::NotLibrary, path + ": a Windows program, not a DLL");
    }
    return Result(LibraryFormat::Pe32x86, "");
}

}  // namespace

bool ImageBytes::Read(const std::string& path, size_t limit, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    m_bytes.clear();
    char chunk[4096];
    while (m_bytes.size() < limit && file) {
        size_t want = std::min(sizeof chunk, limit - m_bytes.size());
        file.read(chunk, static_cast<std::streamsize>(want));
        m_bytes.insert(m_bytes.end(), chunk, chunk + file.gcount());
    }
    return true;
}

bool ImageBytes::Starts(const char* magic, size_t length) const {
    return m_bytes.size() >= length && std::memcmp(m_bytes.data(), magic, length) == 0;
}

std::string ImageBytes::Text(size_t at) const {
    if (at >= m_bytes.size()) return "";
    auto begin = m_bytes.begin() + static_cast<std::ptrdiff_t>(at);
    return std::string(begin, std::find(begin, m_bytes.end(), 0));
}

HeaderCheck CheckLibraryHeader(const std::string& path) {
    ImageBytes bytes;
    std::string error;
    if (!bytes.Read(path, kHeaderBytes, &error)) return Result(LibraryFormat::Missing, error);
    if (bytes.Starts("\x7f"
                     "ELF",
                     4))
        return CheckElf(path, bytes);
    if (bytes.Starts("MZ", 2)) return CheckPe(path, bytes);
    return Result(LibraryFormat::Unknown,
                  path + ": not a module library (neither an ELF shared object nor a Windows DLL)");
}

bool PeExportNames(const std::string& path, std::vector<std::string>* names) {
    ImageBytes b;
    std::string error;
    if (!b.Read(path, kWholeFile, &error)) return false;
    size_t pe = PeHeader(b);
    if (pe == 0 || pe + 24 > b.Size()) return false;
    size_t sections = b.U16(pe + 6), optional_size = b.U16(pe + 20);
    size_t optional = pe + 24;
    uint32_t export_rva = b.U32(optional + kPeOptionalExportOffset);
    size_t section_table = optional + optional_size;
    // The file offset of a virtual address, through the section table.
    auto offset = [&](uint32_t rva, size_t* out) {
        for (size_t s = 0; s < sections; ++s) {
            size_t h = section_table + s * kPeSectionHeaderSize;
            uint32_t va = b.U32(h + 12), size = std::max(b.U32(h + 8), b.U32(h + 16)),
                     raw = b.U32(h + 20);
            if (rva >= va && rva < va + size) {
                *out = raw + (rva - va);
                return *out < b.Size();
            }
        }
        return false;
    };
    size_t dir;
    if (export_rva == 0 || !offset(export_rva, &dir)) return false;
    uint32_t count = b.U32(dir + 24);
    size_t table;
    if (count > kMaxExportNames || !offset(b.U32(dir + 32), &table)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        size_t name;
        if (!offset(b.U32(table + 4 * i), &name)) return false;
        names->push_back(b.Text(name));
    }
    return true;
}

}  // namespace semhost
