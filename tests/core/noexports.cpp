// A shared object with no module entry points.
extern "C" int host_test_unrelated(void) {
    return 42;
}
