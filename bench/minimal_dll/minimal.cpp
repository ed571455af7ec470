// Two exports and a small virtual class: the least a module DLL can be.
namespace {

struct Base {
    virtual ~Base() = default;
    virtual int Value() const { return 1; }
};

struct Derived : Base {
    int Value() const override { return 2; }
};

}  // namespace

extern "C" __declspec(dllexport) int first(int x) {
    Derived d;
    const Base& b = d;
    return b.Value() + x;
}

extern "C" __declspec(dllexport) void* second() {
    static Derived d;
    return &d;
}

#if defined(SE_MINIMAL_OWN_NEW)
// The second yardstick: the same DLL with an operator new and delete of its
// own and a terminate handler of its own, so the C++ runtime's allocation,
// verbose terminate handler and demangler stay out (as in the framework), and
// built without the static's initialisation guard (see CMakeLists.txt).
#include <cstdlib>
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
#endif
