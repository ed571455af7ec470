// Code of a module built with exceptions: a throw and a catch inside the
// module, through a frame with a destructor to run.
#include "Thrower.h"

#include <cstring>
#include <stdexcept>

namespace {

struct Cleanup {
    bool* ran;
    ~Cleanup() { *ran = true; }
};

[[gnu::noinline]] void ThrowThrough(bool* cleanup_ran) {
    Cleanup cleanup{cleanup_ran};
    throw std::runtime_error("thrown inside the module");
}

}  // namespace

const char* ThrowAndCatch() {
    bool cleanup_ran = false;
    try {
        ThrowThrough(&cleanup_ran);
    } catch (const std::runtime_error& e) {
        if (std::strcmp(e.what(), "thrown inside the module") != 0) return "wrong exception";
        return cleanup_ran ? "thrown and caught" : "caught without cleanup";
    }
    return "not thrown";
}
