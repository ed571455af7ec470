// Linked into every fuzz target: the sanitizer options the tool itself runs
// with (tools/semhost/main.cpp). The framework's nothrow allocation answers
// an impossible size (a host's pin count of 2147483647) with null, as a module
// expects; without this the sanitizer would end the run there.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
