// Runtime pieces of our own for the Windows DLLs, to keep them small.
//
// The C++ runtime's default operator new and terminate handler bring its
// verbose terminate handler and demangler into every DLL (well over 100 KB).
// A module needs neither: allocation goes straight to the C runtime's heap,
// and a terminate (which no path of ours reaches) simply aborts. Both live in
// this one object file so that the linker, pulling it in for operator new,
// also takes our terminate handler before the runtime's.
//
// The framework allocates only with new (std::nothrow) and answers a null
// result. The plain operator new is for module code: where exceptions are on
// (a module built with EXCEPTIONS) it throws std::bad_alloc as the language
// says; where they are off nothing could catch that, so it aborts, which is
// what the C++ runtime does without exceptions too.
#if defined(_WIN32)

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
#if defined(__cpp_exceptions)
    throw std::bad_alloc();
#else
    std::abort();
#endif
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

#if !defined(__cpp_exceptions)
// The C++ runtime's error paths of its containers and strings (a length
// beyond max_size, at() out of range, ...) call these. The runtime's own
// definitions throw, and one call of them would link the unwinder back into
// a module built without exceptions. Nothing could catch the exception there,
// so ours end the process at once, as the runtime does when it is built
// without exceptions itself. The framework never reaches them: its only
// container use (the pin texts) checks lengths and memory first.
namespace std {
void __throw_bad_cast() {
    std::abort();
}
void __throw_bad_alloc() {
    std::abort();
}
void __throw_bad_typeid() {
    std::abort();
}
void __throw_bad_exception() {
    std::abort();
}
void __throw_bad_array_new_length() {
    std::abort();
}
void __throw_logic_error(const char*) {
    std::abort();
}
void __throw_domain_error(const char*) {
    std::abort();
}
void __throw_invalid_argument(const char*) {
    std::abort();
}
void __throw_length_error(const char*) {
    std::abort();
}
void __throw_out_of_range(const char*) {
    std::abort();
}
void __throw_out_of_range_fmt(const char*, ...) {
    std::abort();
}
void __throw_runtime_error(const char*) {
    std::abort();
}
void __throw_range_error(const char*) {
    std::abort();
}
void __throw_overflow_error(const char*) {
    std::abort();
}
void __throw_underflow_error(const char*) {
    std::abort();
}
}  // namespace std
#endif

#endif
