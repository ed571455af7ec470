// libFuzzer target: the PE/ELF header reader (host/core ImageFile), as the
// loader's check runs it before a load (CheckLibraryHeader) and as the
// validator reads a PE file's export names (PeExportNames).
//
// A library this or the other build loads has no message; anything else is
// refused with a message that starts with the file's path. Only a 32-bit PE
// library carries its image base and size. Export names are at most 4096,
// each shorter than the file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "InputFile.h"
#include "semhost/core/ImageFile.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_image: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sefuzz::InputFile file("fuzz_image", ".bin");
    using semhost::LibraryFormat;
    const std::string& path = file.Write(data, size);
    const semhost::HeaderCheck check = semhost::CheckLibraryHeader(path);
    const bool library =
        check.format == LibraryFormat::Elf32x86 || check.format == LibraryFormat::Pe32x86;
    if (check.format == LibraryFormat::Missing) Fail("a file just written is missing");
    if (library && !check.message.empty()) Fail("a library with a message: " + check.message);
    if (!library && check.message.rfind(path + ": ", 0) != 0)
        Fail("refused without the path: \"" + check.message + "\"");
    if (check.format != LibraryFormat::Pe32x86 && (check.image_base != 0 || check.image_size != 0))
        Fail("image base or size given for what is no PE library");

    std::vector<std::string> names;
    semhost::PeExportNames(path, &names);
    if (names.size() > 4096) Fail(std::to_string(names.size()) + " export names");
    for (const std::string& name : names) {
        if (name.size() >= size) Fail("an export name longer than the file");
    }
    return 0;
}
