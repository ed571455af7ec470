// Runtime pieces of our own for the Windows DLLs, to keep them small.
//
// The C++ runtime's default operator new and terminate handler bring its
// verbose terminate handler and demangler into every DLL (well over 100 KB).
// A module needs neither: allocation goes straight to the C runtime's heap,
// and a terminate (which no path of ours reaches: every entry catches) simply
// aborts. Both live in this one object file so that the linker, pulling it in
// for operator new, also takes our terminate handler before the runtime's.
#if defined(_WIN32)

#include <cstdlib>
#include <new>

namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

#endif
