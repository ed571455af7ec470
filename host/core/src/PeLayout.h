// Offsets of the PE32 file format that the header check (ImageFile.cpp) and
// the walk of its tables (ImageTables.cpp) both read.
#pragma once

#include <cstdint>

namespace semhost::pe {

constexpr uint32_t kSectionHeaderSize = 40;
// In the PE32 optional header:
constexpr uint32_t kOptionalImageBaseOffset = 28;    // ImageBase
constexpr uint32_t kOptionalImageSizeOffset = 56;    // SizeOfImage
constexpr uint32_t kOptionalRvaCountOffset = 92;     // NumberOfRvaAndSizes
constexpr uint32_t kOptionalDirectoriesOffset = 96;  // the data directories, export first

}  // namespace semhost::pe
