// The native child: a fork() of this process over a block of shared
// anonymous memory. Its stderr is an unnamed file both sides read: the child
// takes the module's output from it as it comes, and the parent quotes the
// module's assertion or the sanitizer's first line from it when the child
// dies; nothing else of a crash report reaches the user.
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "ChildPlatform.h"
#include "semhost/isolate/Child.h"
#include "semhost/isolate/Isolation.h"

namespace semhost {

using isolate_detail::g_child_block;

namespace {

enum : size_t {
    kOutputMax = 64 * 1024,  // of a child's stderr, kept for a crash report
};

// In a child stderr is a file the parent reads too; this much of it has
// been taken as the module's output.
bool g_capturing = false;
off_t g_taken = 0;

// The line of a dead child's stderr that says most: an assertion, a
// sanitizer's error, or else the first line.
std::string TellingLine(const std::string& output) {
    std::string first;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        if (line.find("Assertion") != std::string::npos || line.find("ERROR:") != std::string::npos)
            return line;
        if (first.empty()) first = line;
    }
    return first;
}

void OnFatalSignal(int signal_number) {
    if (g_child_block) g_child_block->signal = signal_number;
    // Die of the same signal, so the parent sees it.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// The bytes of fd from `from` on, at most kOutputMax.
std::string ReadFrom(int fd, off_t from) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (text.size() < kOutputMax && (n = pread(fd, buffer, sizeof buffer, from)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        from += n;
    }
    return text;
}

size_t BlockBytes(size_t payload_size) {
    return sizeof(SharedBlock) + payload_size;
}

// How a child that ended without its result died: of a signal, or stopped by
// the sanitizer, with the line of its stderr that says most.
std::string CrashText(int status, const std::string& output, const SharedBlock* block) {
    std::string crash;
    if (WIFSIGNALED(status)) {
        int s = WTERMSIG(status);
        crash = "crashed (signal " + std::to_string(s) + ", " + strsignal(s) + ")";
    } else {
        // A sanitizer reports a fault and exits instead of dying of the signal.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        bool sanitizer = output.find("runtime error:") != std::string::npos ||
                         output.find("Sanitizer") != std::string::npos;
        // The sanitizer's allocator ends the process when an allocation
        // cannot be had: the module ran out of memory.
        bool memory = output.find("allocator is out of memory") != std::string::npos ||
                      output.find("allocation-size-too-big") != std::string::npos;
        crash = memory ? "crashed (the module ran out of memory: an allocation failed, stopped by "
                         "the sanitizer, exit status " +
                             std::to_string(code) + ")"
                : sanitizer
                    ? "crashed (stopped by the sanitizer, exit status " + std::to_string(code) + ")"
                    : "crashed (ended with exit status " + std::to_string(code) + " and no result)";
    }
    std::string line = TellingLine(output);
    if (!line.empty()) {
        // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on
        // "literal" + std::string at -O3.
        crash += ' ';
        crash += StepText(block);
        crash += "; it wrote: ";
        crash += line;
    }
    return crash;
}

char g_in_process_label[1024];

// In-process: the crash said as one, with the tool's status for it.
void OnInProcessSignal(int signal_number) {
    char text[1200];
    const int n = std::snprintf(text, sizeof text,
                                "semhost: %s: crashed (signal %d, %s) in this process "
                                "(--in-process)\n",
                                g_in_process_label, signal_number, strsignal(signal_number));
    std::fflush(stdout);
    if (n > 0) (void)!write(STDERR_FILENO, text, std::min(static_cast<size_t>(n), sizeof text - 1));
    _exit(SE_EXIT_CRASHED);
}

}  // namespace

namespace isolate_detail {

void InstallInProcessCrashHandlers(const std::string& label) {
    std::snprintf(g_in_process_label, sizeof g_in_process_label, "%s", label.c_str());
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(s, OnInProcessSignal);
}

void InstallCrashHandlers() {
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) ::signal(s, OnFatalSignal);
}

[[noreturn]] void EndProcessNow(int status) {
    _exit(status);
}

std::string TakePlatformModuleOutput() {
    if (!g_capturing) return "";
    std::fflush(stderr);
    std::string text = ReadFrom(STDERR_FILENO, g_taken);
    g_taken += static_cast<off_t>(text.size());
    return text;
}

int32_t ModuleOutputTaken() {
    return static_cast<int32_t>(g_taken);
}

}  // namespace isolate_detail

SharedBlock* NewBlock(size_t payload_size) {
    void* memory = mmap(nullptr, BlockBytes(payload_size), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto* block = static_cast<SharedBlock*>(memory);
    std::memset(block, 0, BlockBytes(payload_size));
    block->payload_size = static_cast<uint32_t>(payload_size);
    return block;
}

void FreeBlock(SharedBlock* block) {
    munmap(block, BlockBytes(block->payload_size));
}

struct Child::Process {
    pid_t pid = -1;
    std::FILE* file = nullptr;
};

Child::Child() : m_process(new Process) {}

Child::~Child() {
    if (m_process->file) std::fclose(m_process->file);
}

bool Child::Start(SharedBlock* block, const std::function<int()>& body,
                  const std::string& /*child_args*/, std::string* error) {
    m_process->file = std::tmpfile();
    if (!m_process->file) {
        *error = "cannot create a file for a child's output";
        return false;
    }
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    m_process->pid = fork();
    if (m_process->pid < 0) {
        *error = "cannot start a child process";
        return false;
    }
    if (m_process->pid == 0) {
        // The child ends with its parent, however the parent ends (killed
        // included); a parent already gone by now is not waited for.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(SE_EXIT_UNUSABLE);
        dup2(fileno(m_process->file), STDERR_FILENO);
        g_capturing = true;
        g_taken = 0;
        g_child_block = block;
        QuietCrashes();
        int status = RunGuarded(body);
        isolate_detail::FinishChild(block, status);
        _exit(status);  // no destructors or exit handlers of the parent's state
    }
    return true;
}

ChildEnding Child::Poll(const SharedBlock* block) {
    ChildEnding ending;
    int status = 0;
    if (waitpid(m_process->pid, &status, WNOHANG) == 0) return ending;
    ending.ended = true;
    ending.finished = block->done != 0;
    if (!ending.finished)
        ending.crash =
            CrashText(status, ReadFrom(fileno(m_process->file), block->output_from), block);
    return ending;
}

void Child::Kill() {
    kill(m_process->pid, SIGKILL);
    int status = 0;
    waitpid(m_process->pid, &status, 0);
}

std::string Child::Output(const SharedBlock* block) const {
    // A null from an allocation is what the framework expects: the
    // sanitizer's warning of it is no news.
    return isolate_detail::WithoutSanitizerLines(
        ReadFrom(fileno(m_process->file), block->output_from));
}

int ProcessorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

void PauseBeforeNextPoll() {
    timespec pause{0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

long long MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int RunAsChild(const std::string& /*mapping*/, const std::function<int()>& /*body*/) {
    return SE_EXIT_UNUSABLE;  // natively children are fork()ed
}

}  // namespace semhost
