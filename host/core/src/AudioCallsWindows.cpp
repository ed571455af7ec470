// The counting wrappers of a Windows .sem: its imports from the C runtime and
// kernel32 rewritten in its import address table (ImportRebinding.cpp walks
// it). Each wrapper has the signature and calling convention of the function
// it stands for, counts, and calls the address the loader had bound.
#if defined(_WIN32)
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "AudioCallsTable.h"
#include "ImportRebinding.h"
#include "semhost/core/AudioCalls.h"

namespace semhost::audio_calls {
namespace detail {
namespace {

// Rebind derives one of these from the DLL an import comes from and uses -1 for neither, so no
// group may be given that value. A function matches only by name and group together: a malloc
// imported from a DLL that is not taken for the C runtime is left alone.
enum Group : int { kCrt, kKernel };

using ThreadStart = unsigned(__stdcall*)(void*);
using ThreadProc = void(__cdecl*)(void*);

// X(name, group, calling convention, result, parameters, arguments). printf
// and fprintf are written out below: they call vprintf and vfprintf.
#define SE_AUDIO_CALLS(X)                                                                          \
    X(malloc, kCrt, __cdecl, void*, (size_t n), (n))                                               \
    X(calloc, kCrt, __cdecl, void*, (size_t n, size_t size), (n, size))                            \
    X(realloc, kCrt, __cdecl, void*, (void* p, size_t n), (p, n))                                  \
    X(free, kCrt, __cdecl, void, (void* p), (p))                                                   \
    X(_aligned_malloc, kCrt, __cdecl, void*, (size_t n, size_t a), (n, a))                         \
    X(_strdup, kCrt, __cdecl, char*, (const char* s), (s))                                         \
    X(fopen, kCrt, __cdecl, FILE*, (const char* path, const char* mode), (path, mode))             \
    X(_wfopen, kCrt, __cdecl, FILE*, (const wchar_t* path, const wchar_t* mode), (path, mode))     \
    X(fwrite, kCrt, __cdecl, size_t, (const void* p, size_t s, size_t n, FILE* f), (p, s, n, f))   \
    X(fread, kCrt, __cdecl, size_t, (void* p, size_t s, size_t n, FILE* f), (p, s, n, f))          \
    X(fputs, kCrt, __cdecl, int, (const char* s, FILE* f), (s, f))                                 \
    X(fputc, kCrt, __cdecl, int, (int c, FILE* f), (c, f))                                         \
    X(puts, kCrt, __cdecl, int, (const char* s), (s))                                              \
    X(putchar, kCrt, __cdecl, int, (int c), (c))                                                   \
    X(fflush, kCrt, __cdecl, int, (FILE * f), (f))                                                 \
    X(vprintf, kCrt, __cdecl, int, (const char* t, va_list a), (t, a))                             \
    X(vfprintf, kCrt, __cdecl, int, (FILE * f, const char* t, va_list a), (f, t, a))               \
    X(_beginthread, kCrt, __cdecl, uintptr_t, (ThreadProc f, unsigned s, void* a), (f, s, a))      \
    X(_beginthreadex, kCrt, __cdecl, uintptr_t,                                                    \
      (void* sa, unsigned s, ThreadStart f, void* a, unsigned fl, unsigned* id),                   \
      (sa, s, f, a, fl, id))                                                                       \
    X(HeapAlloc, kKernel, WINAPI, LPVOID, (HANDLE h, DWORD f, SIZE_T n), (h, f, n))                \
    X(HeapReAlloc, kKernel, WINAPI, LPVOID, (HANDLE h, DWORD f, LPVOID p, SIZE_T n), (h, f, p, n)) \
    X(HeapFree, kKernel, WINAPI, BOOL, (HANDLE h, DWORD f, LPVOID p), (h, f, p))                   \
    X(VirtualAlloc, kKernel, WINAPI, LPVOID, (LPVOID p, SIZE_T n, DWORD t, DWORD pr),              \
      (p, n, t, pr))                                                                               \
    X(GlobalAlloc, kKernel, WINAPI, HGLOBAL, (UINT f, SIZE_T n), (f, n))                           \
    X(LocalAlloc, kKernel, WINAPI, HLOCAL, (UINT f, SIZE_T n), (f, n))                             \
    X(EnterCriticalSection, kKernel, WINAPI, void, (LPCRITICAL_SECTION s), (s))                    \
    X(TryEnterCriticalSection, kKernel, WINAPI, BOOL, (LPCRITICAL_SECTION s), (s))                 \
    X(AcquireSRWLockExclusive, kKernel, WINAPI, void, (PSRWLOCK l), (l))                           \
    X(AcquireSRWLockShared, kKernel, WINAPI, void, (PSRWLOCK l), (l))                              \
    X(WaitForSingleObject, kKernel, WINAPI, DWORD, (HANDLE h, DWORD ms), (h, ms))                  \
    X(WaitForSingleObjectEx, kKernel, WINAPI, DWORD, (HANDLE h, DWORD ms, BOOL a), (h, ms, a))     \
    X(WaitForMultipleObjects, kKernel, WINAPI, DWORD,                                              \
      (DWORD n, const HANDLE* h, BOOL w, DWORD ms), (n, h, w, ms))                                 \
    X(Sleep, kKernel, WINAPI, void, (DWORD ms), (ms))                                              \
    X(SleepEx, kKernel, WINAPI, DWORD, (DWORD ms, BOOL a), (ms, a))                                \
    X(CreateThread, kKernel, WINAPI, HANDLE,                                                       \
      (LPSECURITY_ATTRIBUTES sa, SIZE_T s, LPTHREAD_START_ROUTINE f, LPVOID a, DWORD fl,           \
       LPDWORD id),                                                                                \
      (sa, s, f, a, fl, id))                                                                       \
    X(CreateFileA, kKernel, WINAPI, HANDLE,                                                        \
      (LPCSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD fl, HANDLE t),         \
      (p, a, s, sa, c, fl, t))                                                                     \
    X(CreateFileW, kKernel, WINAPI, HANDLE,                                                        \
      (LPCWSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD fl, HANDLE t),        \
      (p, a, s, sa, c, fl, t))                                                                     \
    X(WriteFile, kKernel, WINAPI, BOOL, (HANDLE h, LPCVOID p, DWORD n, LPDWORD w, LPOVERLAPPED o), \
      (h, p, n, w, o))                                                                             \
    X(ReadFile, kKernel, WINAPI, BOOL, (HANDLE h, LPVOID p, DWORD n, LPDWORD r, LPOVERLAPPED o),   \
      (h, p, n, r, o))                                                                             \
    X(WriteConsoleA, kKernel, WINAPI, BOOL,                                                        \
      (HANDLE h, const VOID* p, DWORD n, LPDWORD w, LPVOID r), (h, p, n, w, r))                    \
    X(WriteConsoleW, kKernel, WINAPI, BOOL,                                                        \
      (HANDLE h, const VOID* p, DWORD n, LPDWORD w, LPVOID r), (h, p, n, w, r))                    \
    X(OutputDebugStringA, kKernel, WINAPI, void, (LPCSTR s), (s))                                  \
    X(OutputDebugStringW, kKernel, WINAPI, void, (LPCWSTR s), (s))

// The ids, the wrappers and the rows of kFunctions are expanded from the same list in the same
// order, so malloc is 0 and calloc is 1 in each. printf and fprintf follow the list here and must
// follow it in the table too, because an id indexes kFunctions, g_counts and g_real alike.
#define SE_AUDIO_CALL_ID(name, group, cc, result, params, args) k_##name,
enum : int { SE_AUDIO_CALLS(SE_AUDIO_CALL_ID) k_printf, k_fprintf, kFunctionCount };
// Note and Real index their arrays without a range check, so a list that outgrows them has to stop
// the build here.
static_assert(static_cast<int>(kFunctionCount) <= static_cast<int>(kMaxFunctions));

// The convention appears twice, on the wrapper and in the type it calls through, and both must be
// the real function's: under stdcall the callee pops the arguments, under cdecl the caller does,
// and a mismatch leaves the stack pointer wrong. Note comes before the call, so a call that fails
// is counted as well. Returning a void expression is legal C++, which lets one macro serve free
// and Sleep alongside functions with results. The list's args carry their own parentheses and so
// form the argument list.
#define SE_AUDIO_CALL_WRAPPER(name, group, cc, result, params, args) \
    result cc Counted_##name params {                                \
        Note(k_##name);                                              \
        return Real<result(cc*) params>(k_##name) args;              \
    }
SE_AUDIO_CALLS(SE_AUDIO_CALL_WRAPPER)

// These two call through to vprintf and vfprintf of the same runtime.
int __cdecl Counted_printf(const char* format, ...) {
    // A variadic function cannot hand its arguments on to another variadic one, only as a va_list,
    // hence the detour through vprintf. The call is counted under printf alone: the address used
    // comes from the runtime's exports, not from the module's import slot for vprintf, so that
    // wrapper is not entered as well.
    Note(k_printf);
    va_list arguments;
    va_start(arguments, format);
    // The slot for k_printf holds the address of vprintf, put there by CallThrough and TakeReal,
    // so the cast must name the signature of vprintf and not that of printf.
    int written = Real<int(__cdecl*)(const char*, va_list)>(k_printf)(format, arguments);
    va_end(arguments);
    return written;
}

int __cdecl Counted_fprintf(FILE* file, const char* format, ...) {
    // Same scheme as Counted_printf, with the slot for k_fprintf holding vfprintf.
    Note(k_fprintf);
    va_list arguments;
    va_start(arguments, format);
    int written =
        Real<int(__cdecl*)(FILE*, const char*, va_list)>(k_fprintf)(file, format, arguments);
    va_end(arguments);
    return written;
}

// The stringized name is what Rebind compares with the import's name, so an entry in the list must
// be spelled exactly as the DLL exports it, leading underscore included. The row ends in a comma,
// so the two handwritten rows can follow the expansion directly.
#define SE_AUDIO_CALL_ROW(name, group, cc, result, params, args) \
    {#name, group, reinterpret_cast<void*>(&Counted_##name)},
const Function kFunctions[] = {
    SE_AUDIO_CALLS(SE_AUDIO_CALL_ROW){"printf", kCrt, reinterpret_cast<void*>(&Counted_printf)},
    {"fprintf", kCrt, reinterpret_cast<void*>(&Counted_fprintf)},
};
// This compares lengths only. Swapping the printf and fprintf rows would still build, yet pair
// each id with the other's wrapper.
static_assert(std::size(kFunctions) == kFunctionCount);

// The function the wrapper of `id` calls, for an import now bound to `bound`.
void* CallThrough(int id, const char* dll, DWORD bound) {
    // An import of malloc yields the address already in its slot, while an import of printf yields
    // vprintf, looked up in the DLL that printf came from so that both work on the same runtime's
    // streams.
    const char* through = id == k_printf ? "vprintf" : id == k_fprintf ? "vfprintf" : nullptr;
    if (!through) return reinterpret_cast<void*>(static_cast<uintptr_t>(bound));
    // GetModuleHandleA only finds a DLL that is already loaded and takes no reference to it. If
    // the DLL or its export is not found the result is null, and Rebind leaves that import as it
    // was.
    HMODULE runtime = GetModuleHandleA(dll);
    return runtime ? reinterpret_cast<void*>(GetProcAddress(runtime, through)) : nullptr;
}

}  // namespace

std::span<const Function> Functions() {
    return kFunctions;
}

}  // namespace detail

// Returns how many import slots this call rewrote, not how many functions are covered: a function
// imported through two slots adds 2, and slots that already hold their wrapper add nothing.
int Rebind(void* handle) {
    using namespace detail;
    int counted = 0;
    ForEachNamedImport(
        static_cast<HMODULE>(handle), [&](const char* dll, const char* name, DWORD* slot) {
            int group = IsCrtImport(dll) ? kCrt : IsKernelImport(dll) ? kKernel : -1;
            if (group < 0) return;
            for (int id = 0; id < kFunctionCount; ++id) {
                const Function& f = kFunctions[id];
                if (f.group != group || std::strcmp(f.name, name) != 0) continue;
                // Import slots are handled as 32-bit values, so the narrowing loses nothing in a
                // 32-bit process.
                auto wrapper = static_cast<DWORD>(reinterpret_cast<uintptr_t>(f.wrapper));
                // Without this test a second walk over the module would go wrong in two ways:
                // malloc's wrapper would be offered to TakeReal as its own target, and printf
                // would resolve to vprintf again and be counted twice.
                if (*slot == wrapper) return;  // counted already
                void* through = CallThrough(id, dll, *slot);
                // The target must be recorded before the slot is rewritten, since the module may
                // call through the slot from then on and Real would otherwise load an address not
                // yet set. When two modules bind malloc to different runtimes, the first address
                // recorded stays and the second module's malloc remains uncounted.
                if (!through || !TakeReal(id, through)) return;
                WriteImportSlot(slot, wrapper);
                ++counted;
                return;
            }
        });
    return counted;
}

}  // namespace semhost::audio_calls
#endif
