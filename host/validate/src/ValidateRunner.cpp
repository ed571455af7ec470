// Running validation checks in isolation: a child per check, a time bound,
// and the step it was in when it died. The child and the parent share one
// small block of memory: the child writes its current step before each step
// and its result at the end, so nothing it does can block on a full pipe and
// a crash leaves the last step readable.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "semhost/Validate.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace semhost {
namespace {

enum : size_t {
    kStepMax = 2048,
    kMessageMax = 60 * 1024,
    kOutputMax = 64 * 1024,  // of a child's stderr, kept for the crash report
};

struct SharedBlock {
    volatile int32_t done;    // 1 once status and message are written
    volatile int32_t status;  // a CheckStatus
    volatile int32_t signal;  // natively: the signal that ended the child, if it saw one
    char step[kStepMax];
    char message[kMessageMax];
};

SharedBlock* g_block = nullptr;  // the child's side

void CopyText(char* to, size_t size, const char* from) {
    size_t n = strnlen(from, size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void WriteStep(const char* text) {
    if (g_block) CopyText(g_block->step, sizeof g_block->step, text);
}

void WriteResult(SharedBlock* block, const CheckResult& result) {
    block->status = static_cast<int32_t>(result.status);
    CopyText(block->message, sizeof block->message, result.message.c_str());
    block->done = 1;
}

std::string StepOf(const SharedBlock* block) {
    std::string step(block->step, strnlen(block->step, sizeof block->step));
    return step.empty() ? "before its first step" : "in step \"" + step + "\"";
}

CheckResult Failed(std::string message) {
    CheckResult result;
    result.status = CheckStatus::Failed;
    result.message = std::move(message);
    return result;
}

CheckResult FromBlock(const SharedBlock* block) {
    CheckResult result;
    result.status = static_cast<CheckStatus>(block->status);
    result.message.assign(block->message, strnlen(block->message, sizeof block->message));
    return result;
}

bool Selected(const std::string& name, const ValidateOptions& options) {
    auto listed = [&](const std::vector<std::string>& list) {
        for (const auto& item : list)
            if (item == name) return true;
        return false;
    };
    if (!options.only.empty() && !listed(options.only)) return false;
    return !listed(options.skip);
}

#if !defined(_WIN32)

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
    if (g_block) g_block->signal = signal_number;
    // Die of the same signal, so the parent sees it.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

CheckResult RunIsolated(const ModuleLibrary& library, const std::string& name,
                        const ValidateOptions& options) {
    void* memory = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return Failed("cannot share memory with a child process");
    auto* block = static_cast<SharedBlock*>(memory);
    std::memset(block, 0, sizeof *block);
    // The child's stderr comes back through a pipe, so a crash report can
    // quote the module's assertion or the sanitizer's first line.
    int err[2];
    if (pipe(err) != 0) {
        munmap(memory, sizeof *block);
        return Failed("cannot create a pipe for a child process");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
        munmap(memory, sizeof *block);
        close(err[0]);
        close(err[1]);
        return Failed("cannot start a child process");
    }
    if (child == 0) {
        close(err[0]);
        dup2(err[1], STDERR_FILENO);
        close(err[1]);
        g_block = block;
        for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP})
            ::signal(s, OnFatalSignal);
        WriteResult(block, RunCheck(library, name, options, &WriteStep));
        _exit(0);  // no destructors or exit handlers of the parent's state
    }

    // Poll for the child's end, up to the time bound.
    const long long limit_ms = static_cast<long long>(options.timeout_s) * 1000;
    long long waited_ms = 0;
    int status = 0;
    pid_t ended = 0;
    close(err[1]);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    std::string output;
    auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(err[0], buffer, sizeof buffer)) > 0) {
            if (output.size() < kOutputMax) output.append(buffer, static_cast<size_t>(n));
        }
    };
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && waited_ms < limit_ms) {
        drain();
        timespec pause{0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        waited_ms += 2;
    }
    CheckResult result;
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        result = Failed("hung: no result within " + std::to_string(options.timeout_s) +
                        " s (killed) " + StepOf(block));
    } else if (block->done) {
        result = FromBlock(block);
    } else if (WIFSIGNALED(status)) {
        int s = WTERMSIG(status);
        result = Failed("crashed (signal " + std::to_string(s) + ", " + strsignal(s) + ") " +
                        StepOf(block));
    } else {
        // The sanitizers report a fault and exit instead of dying of the signal.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result = Failed("crashed (the check ended with exit status " + std::to_string(code) +
                        " and no result) " + StepOf(block));
    }
    drain();
    close(err[0]);
    if (result.status == CheckStatus::Failed && !block->done) {
        std::string line = TellingLine(output);
        if (!line.empty()) result.message += "; it wrote: " + line;
    }
    munmap(memory, sizeof *block);
    return result;
}

#else  // Windows: the tool runs itself per check.

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    // The exit code carries the exception code to the parent.
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// One argument quoted so that the C runtime's command-line parser gives it
// back unchanged: backslashes are literal except before a quote, where they
// are doubled, and a quote inside is escaped.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

CheckResult RunIsolated(const ModuleLibrary& /*library*/, const std::string& name,
                        const ValidateOptions& options) {
    static int serial = 0;
    std::string mapping = "semhost_validate_" + std::to_string(GetCurrentProcessId()) + "_" +
                          std::to_string(++serial);
    HANDLE file = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     sizeof(SharedBlock), mapping.c_str());
    if (!file) return Failed("cannot create shared memory for a child process");
    auto* block = static_cast<SharedBlock*>(
        MapViewOfFile(file, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedBlock)));
    if (!block) {
        CloseHandle(file);
        return Failed("cannot map shared memory for a child process");
    }
    std::memset(block, 0, sizeof *block);

    char exe[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string command = Quoted(std::string(exe, length)) + " validate " +
                          Quoted(options.library_path) + " --only " + name + " --child " + mapping +
                          " --seed " + std::to_string(options.seed) + " --instances " +
                          std::to_string(options.instances) +
                          (options.reserved ? " --reserved" : "");
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    CheckResult result;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        result =
            Failed("cannot start " + std::string(exe, length) + " for the check (Windows error " +
                   std::to_string(static_cast<unsigned long>(GetLastError())) + ")");
    } else {
        DWORD wait =
            WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.timeout_s) * 1000u);
        DWORD code = 0;
        if (wait == WAIT_TIMEOUT) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            result = Failed("hung: no result within " + std::to_string(options.timeout_s) +
                            " s (killed) " + StepOf(block));
        } else if (block->done) {
            result = FromBlock(block);
        } else {
            GetExitCodeProcess(process.hProcess, &code);
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
            result = Failed(std::string("crashed (exception ") + hex + ") " + StepOf(block));
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    UnmapViewOfFile(block);
    CloseHandle(file);
    return result;
}

#endif

}  // namespace

int RunValidateChild(const ModuleLibrary& library, const std::string& name,
                     const ValidateOptions& options, const std::string& mapping) {
#if defined(_WIN32)
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(OnUnhandledException);
    HANDLE file = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mapping.c_str());
    if (!file) return 2;
    auto* block = static_cast<SharedBlock*>(
        MapViewOfFile(file, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedBlock)));
    if (!block) return 2;
    g_block = block;
    WriteResult(block, RunCheck(library, name, options, &WriteStep));
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 0);  // nothing of the module runs after the result
    return 0;
#else
    (void)library;
    (void)name;
    (void)options;
    (void)mapping;
    return 2;  // natively checks run in fork()ed children
#endif
}

std::vector<CheckReport> Validate(const ModuleLibrary& library, const ValidateOptions& options,
                                  const std::function<void(const CheckReport&)>& on_report) {
    std::vector<CheckReport> reports;
    for (const CheckInfo& info : ValidationChecks()) {
        if (!Selected(info.name, options)) continue;
        CheckReport report;
        report.name = info.name;
        report.result = options.in_process ? RunCheck(library, info.name, options, nullptr)
                                           : RunIsolated(library, info.name, options);
        if (on_report) on_report(report);
        reports.push_back(std::move(report));
    }
    return reports;
}

}  // namespace semhost
