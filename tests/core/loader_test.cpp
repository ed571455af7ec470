// Loading module libraries: the header check that explains why a file will
// not do, the errors of Load, and what `info` shows of the test module.
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "semhost/core/Host.h"
#include "semhost/core/ImageFile.h"
#include "semhost/core/ModuleLibrary.h"
#include "semhost/info/Info.h"

namespace {

using semhost::LibraryFormat;

// Writes the bytes into the tests' temporary directory and returns the full path. Binary mode
// keeps a 0x0A byte from being expanded on Windows, and opening truncates, so a name used twice,
// such as "exec", gets the new content. The stream closes on return, before the caller uses the
// path.
std::string WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Sets just the ELF identification, type and machine; the other fields stay zero, so no program or
// section headers are declared. Class 1 is 32-bit, 2 is 64-bit. Type 1 is relocatable, 2
// executable, 3 shared object. Machine 3 is x86, 40 ARM, 62 x86-64. The 16-bit fields go low byte
// first, to match the little-endian mark in b[5].
std::vector<unsigned char> Elf(unsigned char elf_class, uint16_t type, uint16_t machine) {
    std::vector<unsigned char> b(64, 0);
    b[0] = 0x7f, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = elf_class, b[5] = 1, b[6] = 1;
    b[16] = static_cast<unsigned char>(type), b[17] = static_cast<unsigned char>(type >> 8);
    b[18] = static_cast<unsigned char>(machine), b[19] = static_cast<unsigned char>(machine >> 8);
    return b;
}

// The DOS header's offset at 0x3C points to a PE header at 0x80; machine, characteristics and the
// optional header's magic follow 4, 22 and 24 bytes after that. Magic 0x10B is a 32-bit image,
// 0x20B a 64-bit one. The 0x2000 bit of characteristics marks a DLL, so 0x2102 is a DLL and 0x0102
// a program.
std::vector<unsigned char> Pe(uint16_t machine, uint16_t magic, uint16_t characteristics) {
    std::vector<unsigned char> b(512, 0);
    b[0] = 'M', b[1] = 'Z', b[0x3C] = 0x80;
    auto put16 = [&](size_t at, uint16_t v) {
        b[at] = static_cast<unsigned char>(v);
        b[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    b[0x80] = 'P', b[0x81] = 'E';
    put16(0x84, machine);
    put16(0x80 + 22, characteristics);
    put16(0x80 + 24, magic);
    return b;
}

TEST(LibraryHeader, SaysWhyAFileIsNotAModuleLibrary) {
    // The message is a fragment to look for, and an empty one means the file must be accepted.
    // Elf(1, 3, 3) passes, while type 2 alone makes it no library and machine 40 alone the wrong
    // machine. The four-byte "MZ" file ends before offset 0x3C, where the PE header's offset would
    // be read.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        LibraryFormat format;
        const char* message;
    } cases[] = {
        {"text.so", {'h', 'e', 'l', 'l', 'o'}, LibraryFormat::Unknown, "not a module library"},
        {"empty.so", {}, LibraryFormat::Unknown, "not a module library"},
        {"elf64.so", Elf(2, 3, 62), LibraryFormat::WrongMachine, "a 64-bit library (x86-64)"},
        {"arm.so", Elf(1, 3, 40), LibraryFormat::WrongMachine, "a library for ARM, not x86"},
        {"exec", Elf(1, 2, 3), LibraryFormat::NotLibrary, "not a shared object"},
        {"ok.so", Elf(1, 3, 3), LibraryFormat::Elf32x86, ""},
        {"ok.sem", Pe(0x14C, 0x10B, 0x2102), LibraryFormat::Pe32x86, ""},
        {"pe64.sem", Pe(0x8664, 0x20B, 0x2022), LibraryFormat::WrongMachine,
         "a 64-bit library (x86-64)"},
        {"arm64.sem", Pe(0xAA64, 0x20B, 0x2022), LibraryFormat::WrongMachine, "(ARM64)"},
        {"program.exe", Pe(0x14C, 0x10B, 0x0102), LibraryFormat::NotLibrary,
         "a Windows program, not a DLL"},
        {"dos.exe", {'M', 'Z', 0, 0}, LibraryFormat::Unknown, "truncated DOS header"},
    };
    for (const auto& c : cases) {
        std::string path = WriteFile(c.name, c.bytes);
        semhost::HeaderCheck check = semhost::CheckLibraryHeader(path);
        EXPECT_EQ(check.format, c.format) << c.name;
        // A search with rfind from position 0 matches only at the start, so a refusal must begin
        // with the path; the fragment may stand anywhere.
        if (*c.message) {
            EXPECT_EQ(check.message.rfind(path + ": ", 0), 0u) << check.message;
            EXPECT_NE(check.message.find(c.message), std::string::npos) << check.message;
        } else {
            EXPECT_EQ(check.message, "") << c.name;
        }
    }
    EXPECT_EQ(semhost::CheckLibraryHeader(::testing::TempDir() + "no-such-file.so").format,
              LibraryFormat::Missing);
}

// A 32-bit PE library's header check carries the image base and size the
// loader reads from it (env.relocated reserves that range); other files none.
TEST(LibraryHeader, GivesThePeImageBaseAndSize) {
    std::vector<unsigned char> pe = Pe(0x14C, 0x10B, 0x2102);
    const uint32_t base = 0x6A340000, size = 0x5000;
    // Stores both values low byte first in the optional header, which starts at 0x80 + 24: the
    // image base at its offset 28, the image size at 56. Base 0x6A340000 becomes the bytes 00, 00,
    // 34, 6A.
    for (int i = 0; i < 4; ++i) {
        pe[0x80 + 24 + 28 + static_cast<size_t>(i)] = static_cast<unsigned char>(base >> (8 * i));
        pe[0x80 + 24 + 56 + static_cast<size_t>(i)] = static_cast<unsigned char>(size >> (8 * i));
    }
    semhost::HeaderCheck check = semhost::CheckLibraryHeader(WriteFile("based.sem", pe));
    EXPECT_EQ(check.format, LibraryFormat::Pe32x86);
    EXPECT_EQ(check.image_base, base);
    EXPECT_EQ(check.image_size, size);
    // The copy keeps the base and size bytes, so the zero base expected below comes from the
    // refusal and not from an empty field. Offset 0x80 + 23 is the high byte of the
    // characteristics, which holds the DLL bit.
    std::vector<unsigned char> program = pe;
    program[0x80 + 23] = 0x01;  // characteristics 0x0102, not a DLL: refused, no base given
    check = semhost::CheckLibraryHeader(WriteFile("based.exe", program));
    EXPECT_EQ(check.format, LibraryFormat::NotLibrary);
    EXPECT_EQ(check.image_base, 0u);
    check = semhost::CheckLibraryHeader(WriteFile("based.so", Elf(1, 3, 3)));
    EXPECT_EQ(check.image_base, 0u);
    EXPECT_EQ(check.image_size, 0u);
}

// Little-endian fields written into a fixture.
void Put(std::vector<unsigned char>* b, size_t at, uint32_t v, int bytes) {
    // Grows the vector with zeros first, because writing past its end is undefined. The builders
    // use this to lay out fields beyond the current end, so a wrong offset lengthens the fixture
    // without any error. The count must be at most 4, the width of the value.
    if (b->size() < at + static_cast<size_t>(bytes)) b->resize(at + static_cast<size_t>(bytes), 0);
    for (int i = 0; i < bytes; ++i)
        (*b)[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// A 32-bit ELF shared object with one program header of type `ptype` whose
// contents (`size` bytes at offset 84) are "/lib/ld-linux.so.2".
std::vector<unsigned char> ElfWithSegment(uint16_t type, uint32_t ptype, uint32_t size) {
    std::vector<unsigned char> b = Elf(1, type, 3);
    // Cuts the 64 bytes to 52, the size of a 32-bit ELF header, so that the program header can
    // follow directly; the Put calls below grow the file again.
    b.resize(52);
    Put(&b, 28, 52, 4);  // e_phoff
    Put(&b, 42, 32, 2);  // e_phentsize
    Put(&b, 44, 1, 2);   // e_phnum
    Put(&b, 52, ptype, 4);
    Put(&b, 56, 84, 4);
    Put(&b, 68, size, 4);
    // The 32-byte program header ends at 84, where the contents begin. The text is 18 characters
    // and a closing zero, so the file has 103 bytes: a size of 19 just fits, and 4096 runs past
    // the end.
    b.resize(84);
    const std::string interpreter = "/lib/ld-linux.so.2";
    b.insert(b.end(), interpreter.begin(), interpreter.end());
    b.push_back(0);
    return b;
}

// Pe() with one section ".text" of `raw_size` bytes at offset 0x200, the
// optional header 224 bytes: the file ends where the section would begin.
std::vector<unsigned char> PeWithSection(uint32_t raw_size) {
    std::vector<unsigned char> b = Pe(0x14C, 0x10B, 0x2102);
    Put(&b, 0x80 + 6, 1, 2);     // one section
    Put(&b, 0x80 + 20, 224, 2);  // SizeOfOptionalHeader
    // The section table follows the 4-byte signature, the 20-byte file header and the 224-byte
    // optional header, at 0x178. Its one entry takes 40 bytes, up to 0x1A0.
    const size_t section = 0x80 + 24 + 224;
    const char name[] = ".text";
    for (size_t i = 0; i < 5; ++i) b[section + i] = static_cast<unsigned char>(name[i]);
    // A raw size of 0x1000 claims file bytes from 0x200 up to 0x1200, which are not there. With 0
    // the section claims none, so the same file is whole.
    Put(&b, section + 16, raw_size, 4);
    Put(&b, section + 20, 0x200, 4);
    b.resize(0x200);
    return b;
}

TEST(LibraryHeader, NamesWhatLiesPastTheEndAndWhatIsAProgram) {
    auto cut = [](std::vector<unsigned char> b, size_t size) {
        b.resize(size);
        return b;
    };
    std::vector<unsigned char> sections_far = Elf(1, 3, 3);
    Put(&sections_far, 32, 0x10000, 4);  // e_shoff
    Put(&sections_far, 46, 40, 2);
    Put(&sections_far, 48, 12, 2);
    std::vector<unsigned char> pe_far = Pe(0x14C, 0x10B, 0x2102);
    Put(&pe_far, 0x3C, 0x5000, 4);
    // Each cut falls inside one structure, and the message names the first one that does not fit.
    // In "headers.so" the program header needs 52 + 32 = 84 bytes and the file has 60; in
    // "table.sem" the section table ends at 0x1A0 and the file at 0x180; in "optional.sem" the
    // headers end at 0x178 and the file at 0x100. The "pie" and "loaded.so" rows differ only in
    // the segment type: 3 names an interpreter, 1 is a loaded segment.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        LibraryFormat format;
        std::string message;  // after "PATH: "
    } cases[] = {
        {"short.so", cut(Elf(1, 3, 3), 40), LibraryFormat::Truncated,
         "a truncated or malformed ELF file: the ELF header (52 bytes) lies past the end of the "
         "file (40 bytes)"},
        {"segment.so", ElfWithSegment(3, 1, 4096), LibraryFormat::Truncated,
         "a truncated or malformed ELF file: segment 0 (PT_LOAD, 4096 bytes at offset 0x54) lies "
         "past the end of the file (103 bytes)"},
        {"headers.so", cut(ElfWithSegment(3, 1, 19), 60), LibraryFormat::Truncated,
         "a truncated or malformed ELF file: the program headers (1 at offset 0x34) lie past the "
         "end of the file (60 bytes)"},
        {"sections.so", sections_far, LibraryFormat::Truncated,
         "a truncated or malformed ELF file: the section headers (12 at offset 0x10000) lie past "
         "the end of the file (64 bytes)"},
        {"pie", ElfWithSegment(3, 3, 19), LibraryFormat::NotLibrary,
         "a program (a position-independent executable run by /lib/ld-linux.so.2), not a shared "
         "object"},
        {"exec", ElfWithSegment(2, 1, 19), LibraryFormat::NotLibrary,
         "a program (an ELF executable), not a shared object"},
        {"object.o", Elf(1, 1, 3), LibraryFormat::NotLibrary,
         "an object file (ELF relocatable), not a shared object"},
        {"loaded.so", ElfWithSegment(3, 1, 19), LibraryFormat::Elf32x86, ""},
        {"section.sem", PeWithSection(0x1000), LibraryFormat::Truncated,
         "a truncated or malformed PE file: section 0 .text (4096 bytes at offset 0x200) lies past "
         "the end of the file (512 bytes)"},
        {"table.sem", cut(PeWithSection(0x1000), 0x180), LibraryFormat::Truncated,
         "a truncated or malformed PE file: the section table (1 sections at offset 0x178) lies "
         "past the end of the file (384 bytes)"},
        {"optional.sem", cut(PeWithSection(0x1000), 0x100), LibraryFormat::Truncated,
         "a truncated or malformed PE file: the PE and optional headers (248 bytes at offset "
         "0x80) lie past the end of the file (256 bytes)"},
        {"far.sem", pe_far, LibraryFormat::Truncated,
         "a truncated or malformed PE file: the PE header (at offset 0x5000) lies past the end of "
         "the file (512 bytes)"},
        {"empty-section.sem", PeWithSection(0), LibraryFormat::Pe32x86, ""},
    };
    for (const auto& c : cases) {
        std::string path = WriteFile(c.name, c.bytes);
        semhost::HeaderCheck check = semhost::CheckLibraryHeader(path);
        EXPECT_EQ(check.format, c.format) << c.name;
        EXPECT_EQ(check.message, c.message.empty() ? "" : path + ": " + c.message) << c.name;
    }
    const std::string dir = ::testing::TempDir();
    // Some systems let a directory be opened like a file, so it needs a message of its own; it
    // shares the Missing format with a path that does not exist.
    semhost::HeaderCheck directory = semhost::CheckLibraryHeader(dir);
    EXPECT_EQ(directory.format, LibraryFormat::Missing);
    EXPECT_EQ(directory.message, dir + ": a directory, not a file");
}

// A DLL with one section ".rdata" (virtual address 0x1000, 0x200 bytes at
// offset 0x200, an image of 0x2000 bytes) holding an export directory at
// 0x1000 (one function, one name) and an import directory at 0x1100 (one
// DLL, KERNEL32.dll, one import by name): what a loader walks, each address
// inside the image and the file. The tests then break one address each.
struct PeTables {
    std::vector<unsigned char> b = PeWithSection(0x200);
    PeTables() {
        // Supplies the 0x200 bytes that the section claims, so the file ends at 0x400 and is
        // whole. Text writes by index and does not grow the vector, so this must come before it.
        b.resize(0x400, 0);
        const size_t optional = 0x80 + 24, section = optional + 224;
        Put(&b, optional + 56, 0x2000, 4);  // SizeOfImage
        // Sixteen directory entries of 8 bytes after the first 96 bytes make 224, the optional
        // header size that PeWithSection sets.
        Put(&b, optional + 92, 16, 4);      // NumberOfRvaAndSizes
        Put(&b, section + 8, 0x200, 4);     // VirtualSize
        Put(&b, section + 12, 0x1000, 4);   // VirtualAddress
        Set(0x1000 + 20, 1);                // NumberOfFunctions
        Set(0x1000 + 24, 1);                // NumberOfNames
        Set(0x1000 + 28, 0x1040);           // AddressOfFunctions
        Set(0x1000 + 32, 0x1050);           // AddressOfNames
        Set(0x1000 + 36, 0x1058);           // AddressOfNameOrdinals (one 0)
        // The function's address has to lie outside the export directory, 0x1000 to 0x1028,
        // because an address within it would mean a forwarder to another DLL.
        Set(0x1040, 0x1100);
        Set(0x1050, 0x1060);
        Text(0x1060, "getModuleProperties");
        Directory(0, 0x1000, 40);
        // The 40 bytes of the import directory are this 20-byte entry and a second one left zero,
        // which ends the list. The lookup table at 0x1140 ends the same way, with the zero at
        // 0x1144.
        Set(0x1100 + 0, 0x1140);   // OriginalFirstThunk
        Set(0x1100 + 12, 0x1160);  // Name
        Set(0x1100 + 16, 0x1148);  // FirstThunk
        // The top bit is clear, which marks an import by name. The two-byte hint at 0x1170 stays
        // zero, so the name itself starts at 0x1172.
        Set(0x1140, 0x1170);       // by name: hint, then the name
        Text(0x1160, "KERNEL32.dll");
        Text(0x1172, "Sleep");
        Directory(1, 0x1100, 40);
    }
    // Turns an image address into a file offset: the section starts at 0x1000 in the image and at
    // 0x200 in the file, so 0x1140 is written at 0x340. The address must lie in the section,
    // 0x1000 to 0x1200.
    void Set(uint32_t rva, uint32_t value) { Put(&b, rva - 0x1000 + 0x200, value, 4); }
    void Text(uint32_t rva, const std::string& text) {
        // Runs one step past the text so that the closing zero is written too.
        for (size_t i = 0; i <= text.size(); ++i)
            b[rva - 0x1000 + 0x200 + i] = i < text.size() ? text[i] : 0;
    }
    // Index 0 is the export directory and 1 the import directory. Each entry is an address and
    // then a size, in a table 96 bytes into the optional header, so they stand at 0xF8 and 0x100.
    void Directory(int index, uint32_t rva, uint32_t size) {
        Put(&b, 0x80 + 24 + 96 + 8 * static_cast<size_t>(index), rva, 4);
        Put(&b, 0x80 + 24 + 100 + 8 * static_cast<size_t>(index), size, 4);
    }
};

// An export or import directory whose addresses lead out of the image or the
// file is a malformed library (exit status 2), found before the loader or
// GetProcAddress would read garbage and fault.
TEST(LibraryHeader, ExportAndImportTablesThatLeadOutsideAreMalformed) {
    const std::string malformed = "a truncated or malformed PE file: ";
    const std::string outside = " lies outside the image or the file";
    // Each change spoils one part of an otherwise valid library, and the message must name that
    // part. Address 0x1ff0 is inside the 0x2000-byte image but past the section's end at 0x1200,
    // so no file bytes stand behind it: being inside the image is not enough.
    const struct {
        const char* name;
        std::function<void(PeTables&)> change;
        std::string message;  // after "PATH: ", "" none
    } cases[] = {
        {"valid", [](PeTables&) {}, ""},
        {"export_rva", [](PeTables& t) { t.Directory(0, 0x7ffff000, 40); },
         malformed + "the export directory (RVA 0x7ffff000, 40 bytes)" + outside},
        {"export_size", [](PeTables& t) { t.Directory(0, 0x1000, 0x10000); },
         malformed + "the export directory (RVA 0x1000, 65536 bytes)" + outside},
        {"export_names", [](PeTables& t) { t.Set(0x1000 + 32, 0xdead0000); },
         malformed + "the export name table (RVA 0xdead0000, 4 bytes)" + outside},
        {"export_name", [](PeTables& t) { t.Set(0x1050, 0x1ff0); },
         malformed + "export name 0 (RVA 0x1ff0, 0 bytes)" + outside},
        {"export_count", [](PeTables& t) { t.Set(0x1000 + 20, 0x7fffffff); },
         malformed + "the export directory (2147483647 functions, 1 names)" + outside},
        {"export_function", [](PeTables& t) { t.Set(0x1040, 0x40000000); },
         malformed + "export 0's address (RVA 0x40000000, 0 bytes)" + outside},
        {"import_rva", [](PeTables& t) { t.Directory(1, 0x3000, 40); },
         malformed + "the import directory (RVA 0x3000, 40 bytes)" + outside},
        {"import_dll_name", [](PeTables& t) { t.Set(0x1100 + 12, 0x12345678); },
         malformed + "import 0's DLL name (RVA 0x12345678, 0 bytes)" + outside},
        {"import_entry", [](PeTables& t) { t.Set(0x1140, 0x00dead00); },
         malformed + "import 0 of KERNEL32.dll (RVA 0xdead00, 0 bytes)" + outside},
    };
    for (const auto& c : cases) {
        PeTables tables;
        c.change(tables);
        const std::string path = WriteFile(std::string("tables_") + c.name + ".sem", tables.b);
        semhost::HeaderCheck check = semhost::CheckLibraryHeader(path);
        EXPECT_EQ(check.format,
                  c.message.empty() ? LibraryFormat::Pe32x86 : LibraryFormat::Truncated)
            << c.name;
        EXPECT_EQ(check.message, c.message.empty() ? "" : path + ": " + c.message) << c.name;
    }
    std::vector<std::string> dlls;
    ASSERT_TRUE(semhost::PeImportedDlls(WriteFile("tables.sem", PeTables().b), &dlls));
    EXPECT_EQ(dlls, std::vector<std::string>{"KERNEL32.dll"});
}

// The sanitizer runtime an ELF library needs, from the undefined symbols of
// its dynamic symbol table: a library of this (sanitizer) build needs
// AddressSanitizer; a table with __ubsan_* alone, UBSan; one without either,
// or no table, none.
TEST(LibraryHeader, TellsTheSanitizerRuntimeAnElfLibraryNeeds) {
    // An ELF header, then three section headers at 0x100 (null, .dynsym at
    // 0x200 of two symbols, its names at 0x220), the second symbol undefined.
    auto with_symbol = [](const std::string& name, uint16_t section_index) {
        // In a 40-byte section header the type is at offset 4, the file offset at 16, the size at
        // 20 and the link at 24. The .dynsym header stands at 0x128 and the string table's at
        // 0x150.
        std::vector<unsigned char> b = Elf(1, 3, 3);
        Put(&b, 32, 0x100, 4);           // e_shoff
        Put(&b, 46, 40, 2);              // e_shentsize
        Put(&b, 48, 3, 2);               // e_shnum
        Put(&b, 0x100 + 40 + 4, 11, 4);  // SHT_DYNSYM
        Put(&b, 0x100 + 40 + 16, 0x200, 4);
        Put(&b, 0x100 + 40 + 20, 32, 4);
        Put(&b, 0x100 + 40 + 24, 2, 4);  // sh_link: the names
        Put(&b, 0x100 + 80 + 4, 3, 4);   // SHT_STRTAB
        Put(&b, 0x100 + 80 + 16, 0x220, 4);
        // The table holds a leading zero, the name and a closing zero, hence the name's length
        // plus 2.
        Put(&b, 0x100 + 80 + 20, static_cast<uint32_t>(name.size() + 2), 4);
        Put(&b, 0x200 + 16, 1, 4);  // st_name
        // Section index 0 means undefined, to be supplied from elsewhere. Any other value here
        // means the library defines the symbol itself, so "defined.so" needs no runtime although
        // its symbol has an __asan_ name.
        Put(&b, 0x200 + 16 + 14, section_index, 2);
        // The string table starts at 0x220 with the zero of the empty name, so the name lands at
        // 0x221, which is index 1, as st_name says.
        b.resize(0x221, 0);
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
        return b;
    };
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* sanitizer;
    } cases[] = {
        {"asan.so", with_symbol("__asan_report_load4", 0), "AddressSanitizer"},
        {"ubsan.so", with_symbol("__ubsan_handle_add_overflow", 0), "UndefinedBehaviorSanitizer"},
        {"defined.so", with_symbol("__asan_report_load4", 7), ""},
        {"plain.so", with_symbol("memcpy", 0), ""},
        {"bare.so", Elf(1, 3, 3), ""},
    };
    for (const auto& c : cases) {
        const std::string path = WriteFile(c.name, c.bytes);
        EXPECT_EQ(semhost::ElfSanitizerRuntime(path), c.sanitizer) << c.name;
    }
    // Reads a real library, so this holds only if SE_NOEXPORTS_SO was itself built with
    // AddressSanitizer; the test fails in a build without it.
    const semhost::HeaderCheck ours = semhost::CheckLibraryHeader(SE_NOEXPORTS_SO);
    EXPECT_EQ(ours.sanitizer, "AddressSanitizer");
#if !defined(_WIN32)
    // The plain semhost names the one to use; the sanitized one loads it,
    // and a plain library too.
    EXPECT_EQ(semhost::SanitizerMismatch("x.so", ours, false),
              "x.so: built with AddressSanitizer (it needs the sanitizer runtime loaded first); "
              "load it with semhost-asan, the sanitizer build of semhost (in a build tree: the "
              "native preset's semhost)");
    EXPECT_EQ(semhost::SanitizerMismatch("x.so", ours, true), "");
    // Differs from the real result only in the sanitizer field, so the answers below turn on that
    // field and on the flag that says whether the host is the sanitized build.
    semhost::HeaderCheck plain = ours;
    plain.sanitizer = "";
    EXPECT_EQ(semhost::SanitizerMismatch("x.so", plain, false), "");
    EXPECT_EQ(semhost::SanitizerMismatch("x.so", plain, true), "");
    // A plain library in the sanitized host: a note, no refusal.
    EXPECT_EQ(semhost::SanitizerNote("x.so", plain, true),
              "x.so is built without the sanitizers: it runs here, but its own memory and "
              "undefined behaviour faults go unseen (semhost, the plain build, is the host it is "
              "built for)");
    EXPECT_EQ(semhost::SanitizerNote("x.so", plain, false), "");
    EXPECT_EQ(semhost::SanitizerNote("x.so", ours, true), "");
#endif
}

TEST(LibraryLoad, ErrorsNameTheFileAndTheReason) {
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {::testing::TempDir() + "no-such-file.so", "cannot open"},
        {WriteFile("win.sem", Pe(0x14C, 0x10B, 0x2102)), "a Windows DLL; load it with semhost.exe"},
        {WriteFile("wide.so", Elf(2, 3, 62)), "64-bit"},
        {SE_NOEXPORTS_SO, "does not export getModuleProperties and makeModule"},
    };
    for (const auto& c : cases) {
        // A new string for each row, so that text left by an earlier failure cannot satisfy the
        // checks.
        std::string error;
        EXPECT_EQ(semhost::ModuleLibrary::Load(c.path, &error), nullptr) << c.path;
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(LibraryLoad, NativeModuleRunsOnThisProgramsSeam) {
    std::string error;
    // Declared before the host and so destroyed after it: the instance runs code that lives in
    // this library.
    auto library = semhost::ModuleLibrary::Load(SE_TESTMODULE_SO, &error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_EQ(library->Binding(), semhost::TimeBinding::NativeSeam);
    EXPECT_EQ(library->Name(), "se_testmodule");
    // makeModule is the library's own: it makes both objects, which describe their pins.
    semhost::Host host(*library);
    semhost::Instance* instance = host.NewInstance("a", &error);
    ASSERT_NE(instance, nullptr) << error;
    EXPECT_EQ(instance->Pins().size(), 7u);
    // The message expression is evaluated only when the check fails, so the first element is not
    // read from an empty list.
    EXPECT_TRUE(host.Flags().empty()) << host.Flags()[0].message;
}

TEST(Info, TestModuleTextLayout) {
    std::string error;
    auto library = semhost::ModuleLibrary::Load(SE_TESTMODULE_SO, &error);
    ASSERT_NE(library, nullptr) << error;
    semhost::ModuleDescription description;
    ASSERT_TRUE(semhost::DescribeModule(*library, &description, &error)) << error;
    description.library = "se_testmodule.so";  // the build path varies
    // The text is compared whole, so a change to the padding, the order of the properties or the
    // test module's pins breaks it. The enum line shows the parsed items first and then the list
    // they come from, in quotes.
    EXPECT_EQ(semhost::InfoText(description),
              "library      se_testmodule.so\n"
              "name         se_testmodule\n"
              "id           se_testmodule\n"
              "about        https://rv-modules.example/\n"
              "property_a   512\n"
              "property_b   256\n"
              "sdk_version  2230\n"
              "timing       native seam (se_platform_tick_count, se_platform_ctrl_key_state from "
              "the host)\n"
              "pins         7\n"
              "    0  in    bool      \"Run\"\n"
              "       flags: ui-communication\n"
              "    1  in    float     \"Input\"\n"
              "       flags: ui-communication\n"
              "    2  out   float     \"Output\"\n"
              "       flags: ui-communication\n"
              "    3  out   int       \"Count\"\n"
              "       flags: ui-communication\n"
              "    4  out   int       \"Ctrl\"\n"
              "       flags: ui-communication\n"
              "    5  out   int       \"Ticks\"\n"
              "       flags: ui-communication\n"
              "    6  in    enum      \"Choice\"\n"
              "       flags: ui-communication\n"
              "       enum: Off=0, Slow=1, Fast=2   (\"Off=0,Slow=1,Fast=2\")\n");
    std::string json = semhost::InfoJson(description);
    EXPECT_NE(
        json.find("\"enum\": [\n        {\n          \"label\": \"Off\",\n          \"value\": 0"),
        std::string::npos)
        << json;
}

TEST(Info, FlagWordsAndEnumLists) {
    EXPECT_EQ(semhost::FlagWords(0), "none");
    // Bits with a name come out as words, and the bit left over is shown in hex, so an unknown
    // flag is not lost.
    EXPECT_EQ(semhost::FlagWords(IO_UI_COMMUNICATION | IO_PATCH_STORE | 0x2),
              "ui-communication, patch-store, 0x2");
    // An item without a value takes the previous value plus one, and the first starts at 0: "A" is
    // 0, "B=5" is 5 and "C" is 6. The spaces around the commas must not reach the labels or upset
    // the number.
    auto items = semhost::ParseEnumList("A, B=5 ,C");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].label, "A");
    EXPECT_EQ(items[0].value, 0);
    EXPECT_EQ(items[1].label, "B");
    EXPECT_EQ(items[1].value, 5);
    EXPECT_EQ(items[2].value, 6);
}

}  // namespace
