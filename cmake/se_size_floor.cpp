// The size floor of a module DLL: two exports and a small virtual class, with
// an operator new and delete and a terminate handler of its own (as the
// framework's runtime replacements give every module), compiled and linked
// with exactly a module's options (se_add_module). What a .sem cannot get
// below; se_add_module's size report and bench/size_report.sh measure the
// modules against it.
#include <cstdlib>

namespace {

struct Base {
    virtual int Value() const { return 1; }
};

struct Derived : Base {
    int Value() const override { return 2; }
};

Derived g_derived;  // initialised as a constant: no guard, no exit handler

}  // namespace

extern "C" int first(int x) {
    Derived d;
    const Base& b = d;
    return b.Value() + x;
}

extern "C" void* second() {
    return &g_derived;
}

namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx

void* operator new(std::size_t size) {
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
