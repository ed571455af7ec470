// A heap above 2 GB, as a large-address-aware 32-bit host gives its
// plug-ins: every pointer from it has the top bit set, so a module that
// takes such a pointer for a negative number shows it. Windows only; the
// validator's high-pointer check starts it in its own process.
//
// The arena is reserved top-down and served by bumping a pointer; freeing an
// arena block keeps its memory (a check's process is short-lived). Blocks
// from before the arena (from the C runtime's own heap) are still freed and
// resized by the real functions.
#pragma once

#include <cstdint>
#include <string>

namespace semhost::high_heap {

// Reserves the arena. false with *why when this is not Windows or the
// process gets no memory above 0x80000000 (not large-address-aware, or the
// system gives none).
bool Start(std::string* why);
// Points the malloc, calloc, realloc, free, _msize (msvcrt.dll) and HeapAlloc,
// HeapReAlloc, HeapFree, HeapSize (kernel32.dll) imports of `module` (an
// HMODULE; null for this program) at the arena. Returns the entries rewritten.
int Rebind(void* module);
bool Contains(const void* pointer);
// The lowest address of the arena (0 before Start).
uintptr_t Base();

}  // namespace semhost::high_heap
