// Running a body isolated in a child process: every way the body can end
// (its own status, a crash, a hang, running out of memory) reaches the caller
// as a status and a message, and the caller survives each; the block a child
// shares with its parent carries the step, the status and a runner's payload;
// the module's output in a child is taken as it comes; a child ends with
// its parent.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "semhost/isolate/Child.h"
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

void SleepMs(long ms) {
    timespec pause{0, ms * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

// The time bound counts from the last sign of life: a body that reports
// progress more often than the bound is not hung, however long it takes.
TEST(Isolation, ProgressStartsTheTimeBoundAnew) {
    int status = semhost::RunIsolated("label", 1, [] {
        for (int i = 0; i < 16; ++i) {
            SleepMs(100);
            semhost::IsolatedProgress();
        }
        return 0;
    });
    EXPECT_EQ(status, semhost::SE_EXIT_OK);
}

// The options decide where the body runs; on_end hears only a crash or a hang.
TEST(Isolation, OptionsChooseWhereTheBodyRuns) {
    static int ran_here;
    struct Case {
        const char* what;
        bool in_process;
        std::function<int()> body;
        int status;
        int ran_here;     // what the body's mark reads in this process afterwards
        const char* end;  // what on_end heard, "" nothing
    };
    const Case cases[] = {
        {"in this process", true, [] { return ran_here = 1; }, 1, 1, ""},
        {"isolated", false, [] { return ran_here = 1; }, 1, 0, ""},
        {"isolated, crashing", false,
         [] {
             std::raise(SIGSEGV);
             return 0;
         },
         semhost::SE_EXIT_CRASHED, 0, "crashed: the module crashed"},
        {"isolated, hanging", false,
         [] {
             for (;;) SleepMs(50);
             return 0;
         },
         semhost::SE_EXIT_HUNG, 0, "hung: the module hung"},
    };
    for (const Case& k : cases) {
        ran_here = 0;
        semhost::IsolationOptions options;
        options.timeout_s = 1;
        options.in_process = k.in_process;
        std::string end;
        testing::internal::CaptureStderr();
        int status = semhost::RunCommandIsolated(
            "label", options, k.body,
            [&](const std::string& word, const std::string& how) { end = word + ": " + how; });
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, k.status) << k.what;
        EXPECT_EQ(ran_here, k.ran_here) << k.what;
        EXPECT_EQ(end, k.end) << k.what;
    }
}

// In this process (--in-process) each end keeps its status too: a crash is
// 3 with a line saying so (under wine the exception's code was the status,
// 0xC0000005 read as 5, the tool's out-of-memory status), running out of
// memory 5 whether or not the exception can unwind.
TEST(Isolation, InThisProcessACrashIsACrashAndOutOfMemoryTheToolsLimit) {
    semhost::IsolationOptions options;
    options.in_process = true;
    auto run = [&](std::function<int()> body) {
        std::exit(semhost::RunCommandIsolated("label", options, body));
    };
    EXPECT_EXIT(
        run([] {
            std::raise(SIGSEGV);
            return 0;
        }),
        testing::ExitedWithCode(semhost::SE_EXIT_CRASHED),
        "^semhost: label: crashed \\(signal 11, [^)]*\\) in this process \\(--in-process\\)\n$");
    EXPECT_EXIT(run([]() -> int { throw std::bad_alloc(); }),
                testing::ExitedWithCode(semhost::SE_EXIT_TOOL_LIMIT), "ran out of memory");
    EXPECT_EXIT(run([] {
                    CannotUnwind();
                    return 0;
                }),
                testing::ExitedWithCode(semhost::SE_EXIT_TOOL_LIMIT), "ran out of memory");
}

// A runner's own area after the block, written by the child.
struct Payload {
    int32_t value;
    char text[512];
};

void Keep(Payload* p, const std::string& text) {
    std::snprintf(p->text, sizeof p->text, "%s", text.c_str());
}

// How a Child over a block with a Payload ended.
struct Watched {
    semhost::ChildEnding ending;
    int exit_status = -1;
    std::string step;
    std::string output;  // what the parent would forward of its stderr
    Payload payload{};
};

Watched Watch(const std::function<int(Payload*)>& body) {
    Watched w;
    semhost::SharedBlock* block = semhost::NewBlock(sizeof(Payload));
    if (!block) {
        ADD_FAILURE() << "no shared block";
        return w;
    }
    Payload* payload = semhost::PayloadOf<Payload>(block);
    semhost::Child child;
    std::string error;
    if (!child.Start(
            block, [&] { return body(payload); }, "", &error)) {
        ADD_FAILURE() << error;
        semhost::FreeBlock(block);
        return w;
    }
    const long long start = semhost::MonotonicMs();
    while (!(w.ending = child.Poll(block)).ended && semhost::MonotonicMs() - start < 20000)
        semhost::PauseBeforeNextPoll();
    if (!w.ending.ended) {
        ADD_FAILURE() << "the child did not end";
        child.Kill();
    }
    w.exit_status = block->exit_status;
    w.step = semhost::StepText(block);
    w.output = child.Output(block);
    w.payload = *payload;
    semhost::FreeBlock(block);
    return w;
}

// Alive: the process exists and is no zombie waiting to be reaped.
bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state)) return false;
    return state != "Z";
}

// A child ends when its parent does, however the parent ends: a parent
// (forked here) starts a child that never returns, and is killed with
// SIGKILL; the child must be gone within a generous bound.
TEST(IsolationChild, AChildEndsWhenItsParentIsKilled) {
    auto* child_pid = static_cast<volatile pid_t*>(
        mmap(nullptr, sizeof(pid_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(child_pid, MAP_FAILED);
    *child_pid = 0;
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        semhost::SharedBlock* block = semhost::NewBlock(0);
        semhost::Child child;
        std::string error;
        if (!block || !child.Start(
                          block,
                          [&] {
                              *child_pid = getpid();
                              for (;;) pause();
                              return 0;
                          },
                          "", &error))
            _exit(2);
        for (;;) pause();  // until killed
    }
    const long long start = semhost::MonotonicMs();
    while (*child_pid == 0 && semhost::MonotonicMs() - start < 20000)
        semhost::PauseBeforeNextPoll();
    const pid_t child = *child_pid;
    kill(parent, SIGKILL);
    int status = 0;
    waitpid(parent, &status, 0);
    ASSERT_NE(child, 0) << "the parent started no child within 20 s";
    const long long killed = semhost::MonotonicMs();
    while (Alive(child) && semhost::MonotonicMs() - killed < 30000) semhost::PauseBeforeNextPoll();
    EXPECT_FALSE(Alive(child)) << "the child runs on 30 s after its parent was killed";
    if (Alive(child)) kill(child, SIGKILL);
    munmap(const_cast<pid_t*>(child_pid), sizeof(pid_t));
}

TEST(IsolationChild, AFinishedChildLeavesItsStatusAndPayload) {
    Watched w = Watch([](Payload* p) {
        p->value = 42;
        semhost::IsolatedStep("the last step");
        return 7;
    });
    EXPECT_TRUE(w.ending.finished);
    EXPECT_EQ(w.exit_status, 7);
    EXPECT_EQ(w.payload.value, 42);
    EXPECT_EQ(w.step, "in step \"the last step\"");
}

TEST(IsolationChild, ACrashLeavesItsStepAndWhatCameBefore) {
    Watched w = Watch([](Payload* p) {
        p->value = 42;
        semhost::IsolatedStep("the step that crashes");
        std::raise(SIGSEGV);
        return 0;
    });
    EXPECT_TRUE(w.ending.ended);
    EXPECT_FALSE(w.ending.finished);
    EXPECT_EQ(w.ending.crash, "crashed (signal 11, Segmentation fault)");
    EXPECT_EQ(w.step, "in step \"the step that crashes\"");
    EXPECT_EQ(w.payload.value, 42);
}

// An item begun clears the step, and the crash report quotes only what the
// module wrote since.
TEST(IsolationChild, AnItemBegunForgetsTheStepAndOutputBeforeIt) {
    Watched w = Watch([](Payload*) {
        semhost::IsolatedStep("the item before");
        std::fprintf(stderr, "Assertion of the item before\n");
        semhost::IsolatedBeginItem();
        std::fprintf(stderr, "Assertion of this item\n");
        std::abort();
        return 0;
    });
    EXPECT_FALSE(w.ending.finished);
    EXPECT_EQ(w.step, "before its first step");
    EXPECT_NE(w.ending.crash.find("it wrote: Assertion of this item"), std::string::npos)
        << w.ending.crash;
    EXPECT_EQ(w.ending.crash.find("item before"), std::string::npos) << w.ending.crash;
}

// The step writer names the step without a sign of progress, so a runner's
// bound of a whole item holds; outside a child there is none.
TEST(IsolationChild, TheStepWriterNamesTheStepWithoutProgress) {
    EXPECT_EQ(semhost::IsolatedStepWriter(), nullptr);
    EXPECT_EQ(semhost::IsolatedStepText(), "before its first step");
    Watched w = Watch([](Payload* p) {
        semhost::StepWriter write = semhost::IsolatedStepWriter();
        if (!write) return 1;
        const uint32_t before = semhost::IsolatedBlock()->progress;
        write("named");
        p->value = static_cast<int32_t>(semhost::IsolatedBlock()->progress - before);
        Keep(p, semhost::IsolatedStepText());
        return 0;
    });
    EXPECT_EQ(w.exit_status, 0);
    EXPECT_EQ(w.payload.value, 0);
    EXPECT_STREQ(w.payload.text, "in step \"named\"");
}

// Out of memory where nothing can unwind: the recorder keeps the message as
// the running item's result, nothing reaches stderr, and the child ends 5.
TEST(IsolationChild, TheRecorderKeepsAnOutOfMemoryEnd) {
    Watched w = Watch([](Payload* p) {
        semhost::SetOutOfMemoryRecorder([p](const std::string& text) {
            Keep(p, text);
            return true;
        });
        semhost::IsolatedStep("inside the module");
        CannotUnwind();
        return 0;
    });
    EXPECT_TRUE(w.ending.finished);
    EXPECT_EQ(w.exit_status, semhost::SE_EXIT_TOOL_LIMIT);
    EXPECT_EQ(std::string(w.payload.text),
              semhost::OutOfMemoryText() + " in step \"inside the module\"");
    EXPECT_EQ(w.output.find("ran out of memory"), std::string::npos) << w.output;
}

// Natively the module's output is the child's stderr: what the body took is
// not forwarded to the parent again, and the rest is.
TEST(IsolationChild, ModuleOutputIsTakenOnce) {
    EXPECT_EQ(semhost::TakeModuleOutput(), "");  // in this process, outside a child
    Watched w = Watch([](Payload* p) {
        std::fprintf(stderr, "seen\nseen\nother\n");
        Keep(p, semhost::ModuleReportText(semhost::TakeModuleOutput()));
        std::fprintf(stderr, "left\n");
        return 0;
    });
    EXPECT_EQ(w.exit_status, 0);
    EXPECT_STREQ(w.payload.text,
                 "the module reported \"seen\" (2 times); the module reported \"other\"");
    EXPECT_EQ(w.output, "left\n");
}

TEST(Isolation, ModuleReportTextSaysEachLineOnce) {
    struct Case {
        const char* output;
        const char* text;
    };
    const Case cases[] = {
        {"", ""},
        {"\n\n", ""},
        {"a\r\nb\na\n", "the module reported \"a\" (2 times); the module reported \"b\""},
        {"==1234==WARNING: a sanitizer's line\nkept", "the module reported \"kept\""},
        {"==x==not a sanitizer's\n", "the module reported \"==x==not a sanitizer's\""},
    };
    for (const Case& k : cases) EXPECT_EQ(semhost::ModuleReportText(k.output), k.text) << k.output;
}

}  // namespace
