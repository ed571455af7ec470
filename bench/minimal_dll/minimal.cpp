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
