/*
 * Serves a 32-bit Windows module's heap calls from one 256 MB arena at or above 2 GB. Start
 * reserves the arena and looks up the real heap functions, and only then does Rebind point a
 * module's imports at the replacements. Those hand out blocks by moving g_next upwards and pass
 * any block Contains doesn't recognise to the real functions. Arena space is not reused after a
 * free. On other platforms Start fails and the rest answer zero or false.
 */
#include "semhost/core/HighHeap.h"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ImportRebinding.h"
#include "semhost/core/Text.h"
#endif

namespace semhost::high_heap {

#if defined(_WIN32)
namespace {

// The arena is a whole number of commit steps (256), so committing step by step never runs past
// the reservation.
enum : uintptr_t {
    kArenaSize = 256u << 20,
    kCommitStep = 1u << 20,
    kHeader = 16,  // the block's size, and 16-byte alignment of what follows
    kHigh = 0x80000000u,
};

// Once Start has succeeded, g_base <= g_next <= g_committed <= g_base + kArenaSize. g_base stays
// fixed from then on, and g_lock guards changes to the other two.
uintptr_t g_base = 0;
uintptr_t g_next = 0;
uintptr_t g_committed = 0;
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

using MallocFn = void*(__cdecl*)(size_t);
using FreeFn = void(__cdecl*)(void*);
using MsizeFn = size_t(__cdecl*)(void*);
using HeapFreeFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using HeapSizeFn = SIZE_T(WINAPI*)(HANDLE, DWORD, LPCVOID);

FreeFn g_free = nullptr;
MsizeFn g_msize = nullptr;
HeapFreeFn g_heap_free = nullptr;
HeapReAllocFn g_heap_realloc = nullptr;
HeapSizeFn g_heap_size = nullptr;

template <typename Fn>
Fn Real(const char* dll, const char* name) {
    FARPROC address = GetProcAddress(GetModuleHandleA(dll), name);
    Fn fn;
    static_assert(sizeof fn == sizeof address);
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

// The size check restricts this to builds with 4-byte pointers, since a DWORD holds 4 bytes.
template <typename Fn>
DWORD Address(Fn fn) {
    DWORD address;
    static_assert(sizeof address == sizeof fn);
    std::memcpy(&address, &fn, sizeof address);
    return address;
}

// Valid only for arena blocks: other heaps keep no size at this place, so callers check Contains
// first.
size_t& SizeOf(void* block) {
    return *reinterpret_cast<size_t*>(static_cast<unsigned char*>(block) - kHeader);
}

void* Allocate(size_t size) {
    // Also keeps the rounding below from wrapping for huge sizes.
    if (size > kArenaSize) return nullptr;
    // 20 bytes need 20 + 16 + 15 = 51, rounded down to 48: 16 of header and 32 of room. Size 0
    // still takes a header, so each block has its own address.
    uintptr_t need = (size + kHeader + (kHeader - 1)) & ~uintptr_t{kHeader - 1};
    while (g_lock.test_and_set(std::memory_order_acquire)) {
    }
    void* block = nullptr;
    if (g_next + need <= g_base + kArenaSize) {
        // One block may need several steps. If a commit fails, the steps already gained stay
        // counted and a later call goes on from there.
        while (g_next + need > g_committed) {
            if (!VirtualAlloc(reinterpret_cast<void*>(g_committed), kCommitStep, MEM_COMMIT,
                              PAGE_READWRITE))
                break;
            g_committed += kCommitStep;
        }
        // False after a failed commit; g_next then stays put and the caller gets null.
        if (g_next + need <= g_committed) {
            block = reinterpret_cast<void*>(g_next + kHeader);
            g_next += need;
            SizeOf(block) = size;
        }
    }
    g_lock.clear(std::memory_order_release);
    return block;
}

void* __cdecl ArenaMalloc(size_t size) {
    return Allocate(size);
}

void* __cdecl ArenaCalloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* block = Allocate(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

// An arena block is simply left where it is; the real free must never see it.
void __cdecl ArenaFree(void* block) {
    if (block && !Contains(block)) g_free(block);
}

size_t __cdecl ArenaMsize(void* block) {
    return Contains(block) ? SizeOf(block) : g_msize(block);
}

// A block from before the arena moves into it.
void* Moved(void* block, size_t old_size, size_t size) {
    void* moved = Allocate(size);
    if (moved && block) std::memcpy(moved, block, old_size < size ? old_size : size);
    return moved;
}

void* __cdecl ArenaRealloc(void* block, size_t size) {
    if (!block) return Allocate(size);
    if (!Contains(block)) {
        void* moved = Moved(block, g_msize(block), size);
        // Released only once the copy exists, so a failed realloc leaves the caller's block
        // intact.
        if (moved) g_free(block);
        return moved;
    }
    return Moved(block, SizeOf(block), size);
}

LPVOID WINAPI ArenaHeapAlloc(HANDLE, DWORD flags, SIZE_T size) {
    void* block = Allocate(size);
    if (block && (flags & HEAP_ZERO_MEMORY)) std::memset(block, 0, size);
    return block;
}

BOOL WINAPI ArenaHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    if (!block || Contains(block)) return TRUE;
    return g_heap_free(heap, flags, block);
}

SIZE_T WINAPI ArenaHeapSize(HANDLE heap, DWORD flags, LPCVOID block) {
    if (Contains(block)) return SizeOf(const_cast<void*>(block));
    return g_heap_size(heap, flags, block);
}

LPVOID WINAPI ArenaHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    if (!Contains(block)) {
        // Only the heap that owns the block can resize it where it stands.
        if (flags & HEAP_REALLOC_IN_PLACE_ONLY) return g_heap_realloc(heap, flags, block, size);
        void* moved = Moved(block, g_heap_size(heap, 0, block), size);
        if (moved) g_heap_free(heap, 0, block);
        return moved;
    }
    size_t old_size = SizeOf(block);
    if (size <= old_size) {
        // The smaller size is what later calls go by: a block cut from 100 to 40 bytes and then
        // grown to 80 moves, with 40 bytes copied.
        SizeOf(block) = size;
        return block;
    }
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) return nullptr;
    void* moved = Moved(block, old_size, size);
    if (moved && (flags & HEAP_ZERO_MEMORY))
        std::memset(static_cast<unsigned char*>(moved) + old_size, 0, size - old_size);
    return moved;
}

}  // namespace

// A repeated call after success changes nothing; a failed one leaves g_base at 0, so it can be
// tried again.
bool Start(std::string* why) {
    if (g_base != 0) return true;
    void* arena = VirtualAlloc(nullptr, kArenaSize, MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE);
    if (!arena) {
        *why = "no " + std::to_string(kArenaSize >> 20) + " MB could be reserved: " +
               WindowsErrorText(static_cast<unsigned long>(GetLastError()));
        return false;
    }
    auto base = reinterpret_cast<uintptr_t>(arena);
    // Wine places a large top-down reservation below 2 GB even where the
    // upper half is free: then ask for fixed addresses there, highest first.
    for (uintptr_t at = 0xE0000000u; base < kHigh && at >= 0x90000000u; at -= 0x10000000u) {
        // Candidates lie one arena size apart, from 0xE0000000 down to 0x90000000. The first
        // reservation is kept until one of them succeeds.
        void* fixed =
            VirtualAlloc(reinterpret_cast<void*>(at), kArenaSize, MEM_RESERVE, PAGE_READWRITE);
        if (!fixed) continue;
        VirtualFree(arena, 0, MEM_RELEASE);
        arena = fixed;
        base = at;
    }
    if (base < kHigh) {
        VirtualFree(arena, 0, MEM_RELEASE);
        char text[16];
        std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(base));
        *why = std::string("the system gives this process no memory above 2 GB (the highest ") +
               std::to_string(kArenaSize >> 20) + " MB free are at " + text + ")";
        return false;
    }
    g_free = Real<FreeFn>("msvcrt.dll", "free");
    g_msize = Real<MsizeFn>("msvcrt.dll", "_msize");
    g_heap_free = Real<HeapFreeFn>("kernel32.dll", "HeapFree");
    g_heap_realloc = Real<HeapReAllocFn>("kernel32.dll", "HeapReAlloc");
    g_heap_size = Real<HeapSizeFn>("kernel32.dll", "HeapSize");
    if (!g_free || !g_msize || !g_heap_free || !g_heap_realloc || !g_heap_size) {
        VirtualFree(arena, 0, MEM_RELEASE);
        *why = "msvcrt.dll or kernel32.dll lacks a heap function";
        return false;
    }
    // Set last, because a nonzero g_base is what turns on Contains and Rebind.
    g_base = g_next = g_committed = base;
    return true;
}

int Rebind(void* module) {
    if (g_base == 0) return 0;
    HMODULE image = module ? static_cast<HMODULE>(module) : GetModuleHandleA(nullptr);
    struct Import {
        const char* dll;
        const char* name;
        DWORD replacement;
    };
    // Allocating and releasing functions are replaced together, since an arena block reaching a
    // real free or HeapFree would be foreign to that heap.
    const Import imports[] = {
        {"msvcrt.dll", "malloc", Address(&ArenaMalloc)},
        {"msvcrt.dll", "calloc", Address(&ArenaCalloc)},
        {"msvcrt.dll", "realloc", Address(&ArenaRealloc)},
        {"msvcrt.dll", "free", Address(&ArenaFree)},
        {"msvcrt.dll", "_msize", Address(&ArenaMsize)},
        {"kernel32.dll", "HeapAlloc", Address(&ArenaHeapAlloc)},
        {"kernel32.dll", "HeapReAlloc", Address(&ArenaHeapReAlloc)},
        {"kernel32.dll", "HeapFree", Address(&ArenaHeapFree)},
        {"kernel32.dll", "HeapSize", Address(&ArenaHeapSize)},
    };
    int rewritten = 0;
    for (const Import& import : imports)
        rewritten += RebindImport(image, import.dll, import.name, import.replacement);
    return rewritten;
}

bool Contains(const void* pointer) {
    auto address = reinterpret_cast<uintptr_t>(pointer);
    // Without the test for 0, addresses below 256 MB would count as arena blocks before Start.
    return g_base != 0 && address >= g_base && address < g_base + kArenaSize;
}

uintptr_t Base() {
    return g_base;
}

#else

bool Start(std::string* why) {
    *why = "a heap above 2 GB is a Windows host's (natively the C library's heap serves)";
    return false;
}

int Rebind(void*) {
    return 0;
}

bool Contains(const void*) {
    return false;
}

uintptr_t Base() {
    return 0;
}

#endif

}  // namespace semhost::high_heap
