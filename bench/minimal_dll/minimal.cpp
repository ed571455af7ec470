// Two exports and a small virtual class, on the C++ runtime's own operator
// new and terminate handler (the size floor without them: cmake/se_size_floor.cpp).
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
