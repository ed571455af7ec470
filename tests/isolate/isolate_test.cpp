// Running a body isolated in a child process: every way the body can end
// (its own status, a crash, a hang, running out of memory) reaches the caller
// as a status and a message, and the caller survives each.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <new>
#include <string>

#include "semhost/isolate/Isolation.h"

namespace {

// As a module built without unwind tables is to an exception from the host:
// it cannot pass, and the C++ runtime calls terminate.
[[noreturn]] void ThrowOutOfMemory() {
    throw std::bad_alloc();
}
void CannotUnwind() noexcept {
    ThrowOutOfMemory();
}

// A command run isolated ends with its own status, or with the status and
// message of how the child ended; the caller survives each.
TEST(Isolation, EveryEndHasItsStatusAndMessage) {
    struct Case {
        const char* what;
        std::function<int()> body;
        int status;
        const char* message;  // a piece of what the parent says on stderr
    };
    const Case cases[] = {
        {"returns", [] { return 1; }, semhost::SE_EXIT_FAILED, ""},
        {"crashes",
         [] {
             semhost::IsolatedStep("the step that crashes");
             std::raise(SIGSEGV);
             return 0;
         },
         semhost::SE_EXIT_CRASHED,
         "label: crashed (signal 11, Segmentation fault) in step \"the step that crashes\""},
        {"hangs",
         [] {
             semhost::IsolatedStep("the step that hangs");
             volatile unsigned spin = 0;  // unsigned: wraps, never overflows
             for (;;) spin = spin + 1;
             return 0;
         },
         semhost::SE_EXIT_HUNG,
         "label: hung: no result within 1 s (killed) in step \"the step that hangs\""},
        {"runs out of memory", []() -> int { throw std::bad_alloc(); }, semhost::SE_EXIT_TOOL_LIMIT,
         "ran out of memory (a limit of this tool"},
        {"runs out of memory where nothing can unwind",
         [] {
             semhost::IsolatedStep("inside the module");
             CannotUnwind();
             return 0;
         },
         semhost::SE_EXIT_TOOL_LIMIT,
         "ran out of memory (a limit of this tool, not a fault of "
         "the module) in step \"inside the module\""},
    };
    for (const Case& k : cases) {
        testing::internal::CaptureStderr();
        int status = semhost::RunIsolated("label", 1, k.body);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, k.status) << k.what;
        EXPECT_NE(said.find(k.message), std::string::npos) << k.what << ": " << said;
    }
}

}  // namespace
