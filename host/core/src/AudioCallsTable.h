// What the counting wrappers of each platform (AudioCallsWindows.cpp,
// AudioCallsPosix.cpp) share with the counts (AudioCalls.cpp).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <atomic>
#include <cstdint>
#include <span>

namespace semhost::audio_calls::detail {

enum : int { kMaxFunctions = 80 };

// The entry the host is in (an Entry) and the thread it called it on, and
// the counts per function and entry.
extern std::atomic<uint8_t> g_entry;
extern std::atomic<uintptr_t> g_thread;
extern std::atomic<uint32_t> g_counts[kMaxFunctions][2];
// What each wrapper calls through to: the address the loader bound first.
extern std::atomic<void*> g_real[kMaxFunctions];

// Cheap on both: a read of the thread's own block, no system call.
inline uintptr_t ThisThread() {
#if defined(_WIN32)
    return GetCurrentThreadId();
#else
    return static_cast<uintptr_t>(pthread_self());
#endif
}

// Counted only on the thread inside the entry: a call the module's GUI side
// makes on another thread meanwhile is not the audio side's.
inline void Note(int id) {
    uint8_t entry = g_entry.load(std::memory_order_acquire);
    if (entry == 0 || g_thread.load(std::memory_order_relaxed) != ThisThread()) return;
    g_counts[id][entry - 1].fetch_add(1, std::memory_order_relaxed);
}

template <typename Fn>
Fn Real(int id) {
    return reinterpret_cast<Fn>(g_real[id].load(std::memory_order_acquire));
}

struct Function {
    const char* name;
    int group;  // the platform's: which library it is imported from
    void* wrapper;
};
// This platform's counted functions; a function's id is its index.
std::span<const Function> Functions();

// Records `bound` as what the wrapper of `id` calls and answers true, or
// answers false when another address was recorded already (that import is
// then left as it is: a wrapper calls one function).
bool TakeReal(int id, void* bound);

}  // namespace semhost::audio_calls::detail
