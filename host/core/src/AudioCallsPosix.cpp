// The counting wrappers of a native module: the .so's global offset table
// entries of the counted functions, as the dynamic linker bound them, are
// rewritten to wrappers that count and call the bound address. Only that
// module's calls go through them: the program's own calls, and those of the
// sanitizer runtime, whose interceptors a wrapper calls through to, are left
// as they are (a program defining malloc itself would replace the
// sanitizer's allocator for everyone).
#if !defined(_WIN32)
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "AudioCallsTable.h"
#include "semhost/core/AudioCalls.h"

namespace semhost::audio_calls {
namespace detail {
namespace {

using ThreadStart = void* (*)(void*);
using Nothrow = const void*;  // const std::nothrow_t&

// X(name, result, parameters, arguments); the operators new and delete by
// their mangled names. printf and fprintf are written out below.
#define SE_AUDIO_CALLS(X)                                                                    \
    X(malloc, void*, (size_t n), (n))                                                        \
    X(calloc, void*, (size_t n, size_t size), (n, size))                                     \
    X(realloc, void*, (void* p, size_t n), (p, n))                                           \
    X(free, void, (void* p), (p))                                                            \
    X(posix_memalign, int, (void** p, size_t a, size_t n), (p, a, n))                        \
    X(aligned_alloc, void*, (size_t a, size_t n), (a, n))                                    \
    X(strdup, char*, (const char* s), (s))                                                   \
    X(_Znwj, void*, (size_t n), (n))                                                         \
    X(_Znaj, void*, (size_t n), (n))                                                         \
    X(_ZnwjRKSt9nothrow_t, void*, (size_t n, Nothrow t), (n, t))                             \
    X(_ZnajRKSt9nothrow_t, void*, (size_t n, Nothrow t), (n, t))                             \
    X(_ZdlPv, void, (void* p), (p))                                                          \
    X(_ZdaPv, void, (void* p), (p))                                                          \
    X(_ZdlPvj, void, (void* p, size_t n), (p, n))                                            \
    X(_ZdaPvj, void, (void* p, size_t n), (p, n))                                            \
    X(_ZdlPvRKSt9nothrow_t, void, (void* p, Nothrow t), (p, t))                              \
    X(_ZdaPvRKSt9nothrow_t, void, (void* p, Nothrow t), (p, t))                              \
    X(pthread_mutex_lock, int, (pthread_mutex_t * m), (m))                                   \
    X(pthread_mutex_trylock, int, (pthread_mutex_t * m), (m))                                \
    X(pthread_rwlock_rdlock, int, (pthread_rwlock_t * l), (l))                               \
    X(pthread_rwlock_wrlock, int, (pthread_rwlock_t * l), (l))                               \
    X(pthread_cond_wait, int, (pthread_cond_t * c, pthread_mutex_t * m), (c, m))             \
    X(pthread_cond_timedwait, int,                                                           \
      (pthread_cond_t * c, pthread_mutex_t * m, const struct timespec* t), (c, m, t))        \
    X(pthread_join, int, (pthread_t t, void** r), (t, r))                                    \
    X(sem_wait, int, (sem_t * s), (s))                                                       \
    X(pthread_create, int, (pthread_t * t, const pthread_attr_t* a, ThreadStart f, void* p), \
      (t, a, f, p))                                                                          \
    X(nanosleep, int, (const struct timespec* t, struct timespec* r), (t, r))                \
    X(usleep, int, (useconds_t us), (us))                                                    \
    X(sleep, unsigned, (unsigned s), (s))                                                    \
    X(fopen, FILE*, (const char* path, const char* mode), (path, mode))                      \
    X(fopen64, FILE*, (const char* path, const char* mode), (path, mode))                    \
    X(fwrite, size_t, (const void* p, size_t s, size_t n, FILE* f), (p, s, n, f))            \
    X(fread, size_t, (void* p, size_t s, size_t n, FILE* f), (p, s, n, f))                   \
    X(fputs, int, (const char* s, FILE* f), (s, f))                                          \
    X(fputc, int, (int c, FILE* f), (c, f))                                                  \
    X(puts, int, (const char* s), (s))                                                       \
    X(putchar, int, (int c), (c))                                                            \
    X(fflush, int, (FILE * f), (f))                                                          \
    X(vprintf, int, (const char* t, va_list a), (t, a))                                      \
    X(vfprintf, int, (FILE * f, const char* t, va_list a), (f, t, a))                        \
    X(write, ssize_t, (int fd, const void* p, size_t n), (fd, p, n))                         \
    X(read, ssize_t, (int fd, void* p, size_t n), (fd, p, n))

// The list is expanded three times: into ids here, then into wrappers and table rows. An id is
// therefore the index of its row in kFunctions, and the two functions written by hand must come
// last in both, printf before fprintf.
#define SE_AUDIO_CALL_ID(name, result, params, args) k_##name,
enum : int { SE_AUDIO_CALLS(SE_AUDIO_CALL_ID) k_printf, k_fprintf, kFunctionCount };
// The arrays indexed by id in AudioCalls.cpp have kMaxFunctions rows, so a longer list would index
// past their end.
static_assert(static_cast<int>(kFunctionCount) <= static_cast<int>(kMaxFunctions));

// For malloc this gives "void* Counted_malloc(size_t n)", which notes k_malloc and then calls the
// stored address as a void*(*)(size_t n) with (n). The note comes first, so a call that blocks or
// does not return is still noted. The parameter list serves as the function type too, and
// returning a void expression is legal C++, so free fits the same pattern.
#define SE_AUDIO_CALL_WRAPPER(name, result, params, args) \
    result Counted_##name params {                        \
        Note(k_##name);                                   \
        return Real<result(*) params>(k_##name) args;     \
    }
SE_AUDIO_CALLS(SE_AUDIO_CALL_WRAPPER)

// These two call through to vprintf and vfprintf.
int Counted_printf(const char* format, ...) {
    // C++ cannot pass "..." on to another variadic function, so the arguments go on as a va_list.
    // The address stored under k_printf is therefore that of vprintf, put there by CallThrough,
    // and must be called with this type.
    Note(k_printf);
    va_list arguments;
    va_start(arguments, format);
    int written = Real<int (*)(const char*, va_list)>(k_printf)(format, arguments);
    va_end(arguments);
    return written;
}

int Counted_fprintf(FILE* file, const char* format, ...) {
    // As in Counted_printf, the stored address is the va_list form. It is called directly and not
    // through a slot of the module, so one fprintf is not noted a second time as vfprintf.
    Note(k_fprintf);
    va_list arguments;
    va_start(arguments, format);
    int written = Real<int (*)(FILE*, const char*, va_list)>(k_fprintf)(file, format, arguments);
    va_end(arguments);
    return written;
}

// The name is turned into a string as it stands, so the operators new and delete appear by the
// mangled names that the module's symbol table uses.
#define SE_AUDIO_CALL_ROW(name, result, params, args) \
    {#name, 0, reinterpret_cast<void*>(&Counted_##name)},
const Function kFunctions[] = {
    SE_AUDIO_CALLS(SE_AUDIO_CALL_ROW){"printf", 0, reinterpret_cast<void*>(&Counted_printf)},
    {"fprintf", 0, reinterpret_cast<void*>(&Counted_fprintf)},
};
// Checks the number of rows, not their order: a row added by hand needs its id at the same place
// in the enum.
static_assert(std::size(kFunctions) == kFunctionCount);

// Chooses what a wrapper will call: the address found in the slot, except for the two variadic
// functions, whose wrappers need the va_list form. dlsym gives null when there is no such symbol,
// and Rebind then leaves the slot alone.
void* CallThrough(int id, void* bound) {
    if (id == k_printf) return dlsym(RTLD_DEFAULT, "vprintf");
    if (id == k_fprintf) return dlsym(RTLD_DEFAULT, "vfprintf");
    return bound;
}

// A half-open address range [begin, end). With both 0, for a module without such a segment, no
// address falls inside and WriteSlot writes directly.
struct Relro {
    ElfW(Addr) base = 0;
    uintptr_t begin = 0, end = 0;
};

// The module's read-only-after-relocation range, where its GOT may lie.
Relro RelroOf(ElfW(Addr) base) {
    Relro relro{base};
    // The callback returns 0 to go on to the next loaded object and 1 to stop the walk once the
    // object with this load address has been seen. It takes no captures, as a C callback cannot,
    // so the result travels through the data pointer.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* r = static_cast<Relro*>(data);
            if (info->dlpi_addr != r->base) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_GNU_RELRO) continue;
                r->begin = info->dlpi_addr + ph.p_vaddr;
                r->end = r->begin + ph.p_memsz;
            }
            return 1;
        },
        &relro);
    return relro;
}

// A slot outside the relro range is written as it is. One inside lies on a page that is read-only
// after relocation, where a plain store would fault, so that page is made writable for the store
// and then read-only again.
void WriteSlot(void** slot, void* value, const Relro& relro) {
    auto address = reinterpret_cast<uintptr_t>(slot);
    if (address < relro.begin || address >= relro.end) {
        *slot = value;
        return;
    }
    auto page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // mprotect wants a page-aligned address. With 4096-byte pages, a slot at 0x5678a becomes the
    // page 0x56000.
    void* page = reinterpret_cast<void*>(address & ~(page_size - 1));
    if (mprotect(page, page_size, PROT_READ | PROT_WRITE) != 0) return;
    *slot = value;
    mprotect(page, page_size, PROT_READ);
}

// Index 0 is the DT_REL table and index 1 the DT_JMPREL table, each with its size in bytes. An
// entry that the module lacks stays null or 0.
struct Dynamic {
    const ElfW(Sym) * symbols = nullptr;
    const char* names = nullptr;
    const ElfW(Rel) * tables[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
};

// Collects the table addresses from the module's dynamic section. With a load address of
// 0xf7000000, a value of 0x1c0 becomes 0xf70001c0, while 0xf70001c0 is taken as it is.
Dynamic DynamicOf(const link_map* map) {
    // The dynamic linker has relocated most address entries in place; an
    // entry below the load address is still the file's.
    auto at = [&](ElfW(Addr) value) { return value < map->l_addr ? value + map->l_addr : value; };
    Dynamic d;
    // The section carries no length; a DT_NULL entry ends it.
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
            case DT_SYMTAB:
                d.symbols = reinterpret_cast<const ElfW(Sym)*>(at(entry->d_un.d_ptr));
                break;
            case DT_STRTAB:
                d.names = reinterpret_cast<const char*>(at(entry->d_un.d_ptr));
                break;
            case DT_REL:
                d.tables[0] = reinterpret_cast<const ElfW(Rel)*>(at(entry->d_un.d_ptr));
                break;
            case DT_RELSZ:
                // A byte count and not an address, so it is not adjusted by the load address.
                d.sizes[0] = entry->d_un.d_val;
                break;
            case DT_JMPREL:
                d.tables[1] = reinterpret_cast<const ElfW(Rel)*>(at(entry->d_un.d_ptr));
                break;
            case DT_PLTRELSZ:
                d.sizes[1] = entry->d_un.d_val;
                break;
            default:
                break;
        }
    }
    return d;
}

}  // namespace

std::span<const Function> Functions() {
    return kFunctions;
}

}  // namespace detail

// Walks both relocation tables of the loaded module, matches the undefined symbols by name against
// kFunctions and points their slots at the wrappers. Returns how many slots it redirected; 0 also
// when the handle is null or the module's tables cannot be found.
int Rebind(void* handle) {
    using namespace detail;
#if defined(__i386__)
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
    Dynamic d = DynamicOf(map);
    if (!d.symbols || !d.names) return 0;
    Relro relro = RelroOf(map->l_addr);
    int counted = 0;
    for (int t = 0; t < 2; ++t) {
        if (!d.tables[t]) continue;
        // The size is in bytes and a 32-bit Rel entry takes 8, so 80 bytes are 10 entries.
        for (size_t i = 0; i < d.sizes[t] / sizeof(ElfW(Rel)); ++i) {
            const ElfW(Rel)& rel = d.tables[t][i];
            auto type = ELF32_R_TYPE(rel.r_info);
            // These two types fill a slot with the plain address of a symbol: JMP_SLOT for calls
            // through the procedure linkage table, GLOB_DAT for addresses read from the global
            // offset table. A function may have a slot of each kind, so the search does not stop
            // at the first one.
            if (type != R_386_JMP_SLOT && type != R_386_GLOB_DAT) continue;
            const ElfW(Sym)& symbol = d.symbols[ELF32_R_SYM(rel.r_info)];
            if (symbol.st_shndx != SHN_UNDEF) continue;  // the module's own
            const char* name = d.names + symbol.st_name;
            // In a shared object r_offset is relative to the load address.
            auto** slot = reinterpret_cast<void**>(map->l_addr + rel.r_offset);
            for (int id = 0; id < kFunctionCount; ++id) {
                const Function& f = kFunctions[id];
                if (std::strcmp(f.name, name) != 0) continue;
                // The slot was redirected by an earlier Rebind. Taking its content as the real
                // function would make the wrapper call itself without end.
                if (*slot == f.wrapper) break;
                void* through = CallThrough(id, *slot);
                // The call-through address must be stored before the slot is written, because the
                // wrapper can be called from then on. If this id already has a different address,
                // the slot keeps its own binding and its calls go uncounted.
                if (!through || !TakeReal(id, through)) break;
                WriteSlot(slot, f.wrapper, relro);
                ++counted;
                break;
            }
        }
    }
    return counted;
#else
    (void)handle;
    return 0;  // the native build is 32-bit x86 only
#endif
}

}  // namespace semhost::audio_calls
#endif
