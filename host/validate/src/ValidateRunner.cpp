// Running a command or the validation checks in a child process, with a time
// bound and the step it was in when it died. Child and parent share one block
// of memory: the child writes its current step before each step and each
// result when it has it, so nothing it does can block on a full pipe and a
// crash leaves the last step readable.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "semhost/Isolation.h"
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
    kSlotMessageMax = 16 * 1024,
    kMaxChecks = 64,         // room for the catalogue
    kOutputMax = 64 * 1024,  // of a child's stderr, kept for a crash report
};

struct Slot {
    volatile int32_t ready;  // 1 once status and message are written
    int32_t status;          // a CheckStatus
    char message[kSlotMessageMax];
};

struct SharedBlock {
    volatile int32_t done;         // 1 once the child has finished its work
    volatile int32_t exit_status;  // then: its exit status
    volatile int32_t signal;       // natively: the signal that ended the child, if it saw one
    volatile int32_t current;      // catalogue index of the running check, -1 none
    volatile uint32_t progress;    // bumped when a check starts: its time bound starts anew
    char step[kStepMax];
    char error[kStepMax];  // why the library could not be used
    Slot slots[kMaxChecks];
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

std::string StepOf(const SharedBlock* block) {
    std::string step(block->step, strnlen(block->step, sizeof block->step));
    return step.empty() ? "before its first step" : "in step \"" + step + "\"";
}

CheckResult Result(CheckStatus status, std::string message) {
    CheckResult result;
    result.status = status;
    result.message = std::move(message);
    return result;
}

void WriteSlot(Slot* slot, const CheckResult& result) {
    slot->status = static_cast<int32_t>(result.status);
    CopyText(slot->message, sizeof slot->message, result.message.c_str());
    slot->ready = 1;
}

CheckResult FromSlot(const Slot& slot) {
    return Result(static_cast<CheckStatus>(slot.status),
                  std::string(slot.message, strnlen(slot.message, sizeof slot.message)));
}

// How a child ended, as the parent saw it.
struct Ending {
    bool ended = false;  // false: still running
    bool finished = false;
    std::string crash;  // "crashed (signal 11, Segmentation fault)"
};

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

SharedBlock* NewBlock() {
    void* memory = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto* block = static_cast<SharedBlock*>(memory);
    std::memset(block, 0, sizeof *block);
    block->current = -1;
    return block;
}

void FreeBlock(SharedBlock* block) {
    munmap(block, sizeof *block);
}

// A fork()ed child running body; its stderr comes back through a pipe, so
// a crash report can quote the module's assertion or the sanitizer's first
// line and nothing else of it reaches the user.
class Child {
public:
    bool Start(SharedBlock* block, const std::function<int()>& body, std::string* error) {
        int err[2];
        if (pipe(err) != 0) {
            *error = "cannot create a pipe for a child process";
            return false;
        }
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        m_pid = fork();
        if (m_pid < 0) {
            close(err[0]);
            close(err[1]);
            *error = "cannot start a child process";
            return false;
        }
        if (m_pid == 0) {
            close(err[0]);
            dup2(err[1], STDERR_FILENO);
            close(err[1]);
            g_block = block;
            QuietCrashes();
            int status = RunGuarded(body);
            std::cout.flush();
            std::cerr.flush();
            std::fflush(stdout);
            std::fflush(stderr);
            block->exit_status = status;
            block->done = 1;
            _exit(status);  // no destructors or exit handlers of the parent's state
        }
        close(err[1]);
        m_err = err[0];
        fcntl(m_err, F_SETFL, O_NONBLOCK);
        return true;
    }

    Ending Poll(const SharedBlock* block) {
        Drain();
        Ending ending;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == 0) return ending;
        Drain();
        ending.ended = true;
        ending.finished = block->done != 0;
        if (ending.finished) return ending;
        if (WIFSIGNALED(status)) {
            int s = WTERMSIG(status);
            ending.crash = "crashed (signal " + std::to_string(s) + ", " + strsignal(s) + ")";
        } else {
            // A sanitizer reports a fault and exits instead of dying of the signal.
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            bool sanitizer = m_output.find("runtime error:") != std::string::npos ||
                             m_output.find("Sanitizer") != std::string::npos;
            ending.crash =
                sanitizer
                    ? "crashed (stopped by the sanitizer, exit status " + std::to_string(code) + ")"
                    : "crashed (ended with exit status " + std::to_string(code) + " and no result)";
        }
        std::string line = TellingLine(m_output);
        if (!line.empty()) ending.crash += " " + StepOf(block) + "; it wrote: " + line;
        return ending;
    }

    void Kill() {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }

    // What the child wrote to stderr; cleared when a new check starts.
    std::string& Output() { return m_output; }

    ~Child() {
        if (m_err >= 0) close(m_err);
    }

private:
    void Drain() {
        char buffer[4096];
        ssize_t n;
        while ((n = read(m_err, buffer, sizeof buffer)) > 0) {
            if (m_output.size() < kOutputMax) m_output.append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_err = -1;
    std::string m_output;
};

void Pause() {
    timespec pause{0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

#else  // Windows: the tool runs itself as the child.

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    // The exit code carries the exception code to the parent.
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

HANDLE g_mapping = nullptr;  // the parent's side of the current block

std::string NewMappingName() {
    static int serial = 0;
    return "semhost_child_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(++serial);
}

std::string g_mapping_name;

SharedBlock* NewBlock() {
    g_mapping_name = NewMappingName();
    g_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                   sizeof(SharedBlock), g_mapping_name.c_str());
    if (!g_mapping) return nullptr;
    auto* block = static_cast<SharedBlock*>(
        MapViewOfFile(g_mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedBlock)));
    if (!block) {
        CloseHandle(g_mapping);
        return nullptr;
    }
    std::memset(block, 0, sizeof *block);
    block->current = -1;
    return block;
}

void FreeBlock(SharedBlock* block) {
    UnmapViewOfFile(block);
    CloseHandle(g_mapping);
    g_mapping = nullptr;
}

SharedBlock* AttachBlock(const std::string& mapping) {
    HANDLE file = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mapping.c_str());
    if (!file) return nullptr;
    return static_cast<SharedBlock*>(
        MapViewOfFile(file, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedBlock)));
}

// This program again, with its own command line and `extra` appended; stdout
// and stderr are the parent's.
class Child {
public:
    bool Start(SharedBlock* /*block*/, const std::string& extra, std::string* error) {
        std::string command = std::string(GetCommandLineA()) + " --child " + g_mapping_name + extra;
        std::vector<char> line(command.begin(), command.end());
        line.push_back('\0');
        STARTUPINFOA startup;
        std::memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
            if (h && h != INVALID_HANDLE_VALUE)
                SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        std::memset(&m_process, 0, sizeof m_process);
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &startup, &m_process)) {
            *error = "cannot start a child process (Windows error " +
                     std::to_string(static_cast<unsigned long>(GetLastError())) + ")";
            return false;
        }
        return true;
    }

    Ending Poll(const SharedBlock* block) {
        Ending ending;
        if (WaitForSingleObject(m_process.hProcess, 2) == WAIT_TIMEOUT) return ending;
        ending.ended = true;
        ending.finished = block->done != 0;
        if (!ending.finished) {
            DWORD code = 0;
            GetExitCodeProcess(m_process.hProcess, &code);
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
            ending.crash = std::string("crashed (exception ") + hex + ")";
        }
        return ending;
    }

    void Kill() {
        TerminateProcess(m_process.hProcess, 1);
        WaitForSingleObject(m_process.hProcess, INFINITE);
    }

    std::string& Output() { return m_output; }  // stderr is not captured on Windows

    ~Child() {
        if (m_process.hProcess) {
            CloseHandle(m_process.hThread);
            CloseHandle(m_process.hProcess);
        }
    }

private:
    PROCESS_INFORMATION m_process{};
    std::string m_output;
};

void Pause() {}  // Poll waits

long long NowMs() {
    return static_cast<long long>(GetTickCount64());
}

#endif

// "crashed (signal 11, ...) in step ..." when the text does not place it yet.
std::string Placed(const std::string& crash, const SharedBlock* block) {
    return crash.find(" in step ") != std::string::npos ||
                   crash.find(" before its first step") != std::string::npos
               ? crash
               : crash + " " + StepOf(block);
}

std::string HungText(long long limit_ms, const SharedBlock* block) {
    std::string limit = limit_ms % 1000 == 0 ? std::to_string(limit_ms / 1000) + " s"
                                             : std::to_string(limit_ms) + " ms";
    return "hung: no result within " + limit + " (killed) " + StepOf(block);
}

bool Listed(const std::vector<std::string>& patterns, const std::string& name) {
    for (const auto& pattern : patterns)
        if (NameMatches(pattern, name)) return true;
    return false;
}

bool Selected(const std::string& name, const ValidateOptions& options) {
    if (!options.only.empty() && !Listed(options.only, name)) return false;
    return !Listed(options.skip, name);
}

// The checks from catalogue index `from` on, in this process, each result
// into its slot. A check whose dependency did not pass is not run.
void RunChecksFrom(const ModuleLibrary& library, const ValidateOptions& options, int from,
                   SharedBlock* block) {
    const auto& checks = ValidationChecks();
    for (size_t i = static_cast<size_t>(from); i < checks.size(); ++i) {
        const CheckInfo& info = checks[i];
        if (!Selected(info.name, options)) continue;
        CheckResult result;
        bool blocked = false;
        if (info.depends) {
            for (size_t j = 0; j < i; ++j) {
                if (std::strcmp(checks[j].name, info.depends) != 0) continue;
                if (!block->slots[j].ready) break;  // not selected: nothing to wait for
                auto status = static_cast<CheckStatus>(block->slots[j].status);
                if (status != CheckStatus::Passed && status != CheckStatus::Warning) {
                    result = Result(CheckStatus::NotRun,
                                    std::string("not run: ") + info.depends + " did not pass");
                    blocked = true;
                }
            }
        }
        if (!blocked) {
            block->step[0] = '\0';
            block->current = static_cast<int32_t>(i);
            block->progress = block->progress + 1;
            result = RunCheck(library, info.name, options, g_block ? &WriteStep : nullptr);
        }
        WriteSlot(&block->slots[i], result);
    }
    block->current = -1;
}

// The child's work for ValidateFile: load, then the checks from `from` on.
int ValidateChildBody(const ValidateOptions& options, int from, SharedBlock* block) {
    WriteStep(("load " + options.library_path).c_str());
    std::string error;
    auto library = ModuleLibrary::Load(options.library_path, &error);
    if (!library) {
        CopyText(block->error, sizeof block->error, error.c_str());
        return SE_EXIT_UNUSABLE;
    }
    RunChecksFrom(*library, options, from, block);
    return SE_EXIT_OK;
}

}  // namespace

void QuietCrashes() {
#if defined(_WIN32)
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnUnhandledException);
#else
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) ::signal(s, OnFatalSignal);
#endif
}

void IsolatedStep(const std::string& text) {
    WriteStep(text.c_str());
}

int RunGuarded(const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "semhost: the stand-in host ran out of memory (a limit of this tool, not a "
                     "fault of the module)\n";
        return SE_EXIT_TOOL_LIMIT;
    }
}

int RunIsolated(const std::string& label, int32_t timeout_s, const std::function<int()>& body) {
    SharedBlock* block = NewBlock();
    if (!block) {
        std::cerr << "semhost: cannot share memory with a child process\n";
        return SE_EXIT_UNUSABLE;
    }
    Child child;
    std::string error;
#if defined(_WIN32)
    (void)body;
    bool started = child.Start(block, "", &error);
#else
    bool started = child.Start(block, body, &error);
#endif
    if (!started) {
        FreeBlock(block);
        std::cerr << "semhost: " << error << '\n';
        return SE_EXIT_UNUSABLE;
    }
    const long long limit_ms = static_cast<long long>(timeout_s) * 1000;
    const long long start = NowMs();
    int status = SE_EXIT_OK;
    for (;;) {
        Ending ending = child.Poll(block);
        if (ending.ended && ending.finished) {
            status = block->exit_status;
            std::cerr << child.Output();
            break;
        }
        if (ending.ended) {
            std::cerr << "semhost: " << label << ": " << Placed(ending.crash, block) << '\n';
            status = SE_EXIT_CRASHED;
            break;
        }
        if (NowMs() - start >= limit_ms) {
            child.Kill();
            std::cerr << "semhost: " << label << ": " << HungText(limit_ms, block) << '\n';
            status = SE_EXIT_HUNG;
            break;
        }
        Pause();
    }
    std::cout.flush();
    FreeBlock(block);
    return status;
}

int RunAsChild(const std::string& mapping, const std::function<int()>& body) {
#if defined(_WIN32)
    QuietCrashes();
    SharedBlock* block = AttachBlock(mapping);
    if (!block) return SE_EXIT_UNUSABLE;
    g_block = block;
    int status = RunGuarded(body);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    block->exit_status = status;
    block->done = 1;
    // Nothing of the module (static destructors, DllMain) runs after the result.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    return status;
#else
    (void)mapping;
    (void)body;
    return SE_EXIT_UNUSABLE;  // natively children are fork()ed
#endif
}

int64_t CheckTimeLimitMs(const std::string& name, const ValidateOptions& options) {
    int64_t limit = static_cast<int64_t>(options.timeout_s) * 1000;
    // instances.cycles makes 8 cycles of N/4, about 2N instances in all.
    if (name == "instances.many") limit += int64_t{options.instances} * SE_VALIDATE_MS_PER_INSTANCE;
    if (name == "instances.cycles")
        limit += int64_t{options.instances} * 2 * SE_VALIDATE_MS_PER_INSTANCE;
    return limit;
}

int RunValidateChild(const ValidateOptions& options, const std::string& mapping, int from) {
#if defined(_WIN32)
    QuietCrashes();
    SharedBlock* block = AttachBlock(mapping);
    if (!block) return SE_EXIT_UNUSABLE;
    g_block = block;
    int status = RunGuarded([&] { return ValidateChildBody(options, from, block); });
    block->exit_status = status;
    block->done = 1;
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    return status;
#else
    (void)options;
    (void)mapping;
    (void)from;
    return SE_EXIT_UNUSABLE;  // natively children are fork()ed
#endif
}

std::vector<CheckReport> Validate(const ModuleLibrary& library, const ValidateOptions& options,
                                  const std::function<void(const CheckReport&)>& on_report) {
    // The slots live on the heap here; no child reads them.
    std::vector<CheckReport> reports;
    auto block = std::make_unique<SharedBlock>();
    std::memset(block.get(), 0, sizeof *block);
    RunChecksFrom(library, options, 0, block.get());
    const auto& checks = ValidationChecks();
    for (size_t i = 0; i < checks.size(); ++i) {
        if (!block->slots[i].ready) continue;
        CheckReport report{checks[i].name, FromSlot(block->slots[i])};
        if (on_report) on_report(report);
        reports.push_back(std::move(report));
    }
    return reports;
}

ValidateRun ValidateFile(const ValidateOptions& options,
                         const std::function<void(const CheckReport&)>& on_report) {
    ValidateRun run;
    if (options.in_process) {
        std::string error;
        auto library = ModuleLibrary::Load(options.library_path, &error);
        if (!library) {
            run.error = error;
            return run;
        }
        run.reports = Validate(*library, options, on_report);
        return run;
    }
    SharedBlock* block = NewBlock();
    if (!block) {
        run.error = "cannot share memory with a child process";
        return run;
    }
    const auto& checks = ValidationChecks();
    size_t reported = 0;  // slots below this index are handed on
    auto hand_on = [&](size_t upto) {
        for (; reported < upto && reported < checks.size(); ++reported) {
            if (!block->slots[reported].ready) continue;
            CheckReport report{checks[reported].name, FromSlot(block->slots[reported])};
            if (on_report) on_report(report);
            run.reports.push_back(std::move(report));
        }
    };
    int from = 0;
    while (static_cast<size_t>(from) < checks.size()) {
        block->done = 0;
        block->current = -1;
        block->step[0] = '\0';
        Child child;
        std::string error;
#if defined(_WIN32)
        std::string extra = " --from " + std::to_string(from);
        bool started = child.Start(block, extra, &error);
#else
        bool started = child.Start(
            block, [&] { return ValidateChildBody(options, from, block); }, &error);
#endif
        if (!started) {
            run.error = error;
            break;
        }
        uint32_t progress = block->progress;
        long long since = NowMs();
        bool restart = false;
        for (;;) {
            int32_t current = block->current;
            if (block->progress != progress) {
                progress = block->progress;
                since = NowMs();
                child.Output().clear();
            }
            hand_on(current >= 0 ? static_cast<size_t>(current) : reported);
            Ending ending = child.Poll(block);
            current = block->current;
            if (ending.ended && ending.finished) {
                if (block->error[0]) {
                    run.error = std::string(block->error, strnlen(block->error, kStepMax));
                    run.error_status = CheckStatus::Failed;
                }
                break;
            }
            const std::string name = current >= 0 ? checks[static_cast<size_t>(current)].name : "";
            const long long limit_ms =
                current >= 0 ? CheckTimeLimitMs(name, options) : options.timeout_s * 1000LL;
            bool hung = !ending.ended && NowMs() - since >= limit_ms;
            if (!ending.ended && !hung) {
                Pause();
                continue;
            }
            std::string how;
            if (hung) {
                child.Kill();
                how = HungText(limit_ms, block);
            } else {
                how = Placed(ending.crash, block);
            }
            if (current < 0) {
                // Before the first check or between two: loading, or its start-up code.
                run.error = options.library_path + ": " + how;
                run.error_status = hung ? CheckStatus::Hung : CheckStatus::Crashed;
                break;
            }
            WriteSlot(&block->slots[current],
                      Result(hung ? CheckStatus::Hung : CheckStatus::Crashed, how));
            from = current + 1;
            restart = true;
            break;
        }
        if (!restart) break;
    }
    hand_on(checks.size());
    FreeBlock(block);
    return run;
}

}  // namespace semhost
