// Running a command or the validation checks in a child process, with a time
// bound and the step it was in when it died. Child and parent share one block
// of memory: the child writes its current step before each step and each
// result when it has it, so nothing it does can block on a full pipe and a
// crash leaves the last step readable.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "semhost/core/Text.h"
#include "semhost/core/VirtualPlatform.h"
#include "semhost/isolate/Isolation.h"
#include "semhost/validate/Validate.h"

#if defined(_WIN32)
#include <windows.h>
#else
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
    // Bumped when a check starts (validate), or when a step starts or a call
    // into the module returns (RunIsolated): the time bound starts anew.
    volatile uint32_t progress;
    volatile int32_t output_from;  // natively: where the running check's stderr text begins
    char step[kStepMax];
    char error[kStepMax];  // why the library could not be used
    Slot slots[kMaxChecks];
};

SharedBlock* g_block = nullptr;  // the child's side

const char kOutOfMemory[] =
    "the stand-in host ran out of memory (a limit of this tool, not a fault of the module)";
#if !defined(_WIN32)
// In a native child stderr is a file the parent reads too; this much of it
// has been taken as the module's output.
bool g_capturing = false;
off_t g_taken = 0;
#endif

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

// The text without the lines a sanitizer writes ("==PID==WARNING: ...").
std::string WithoutSanitizerLines(const std::string& text) {
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        size_t digits = 2;
        while (start + digits < end && text[start + digits] >= '0' && text[start + digits] <= '9')
            ++digits;
        bool sanitizer = text.compare(start, 2, "==") == 0 && digits > 2 &&
                         text.compare(start + digits, 2, "==") == 0;
        if (!sanitizer) kept.append(text, start, end - start);
        start = end;
    }
    return kept;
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

// A fork()ed child running body; its stderr is an unnamed file both sides
// read: the child takes the module's output from it as it comes, and the
// parent quotes the module's assertion or the sanitizer's first line from it
// when the child dies; nothing else of a crash report reaches the user.
class Child {
public:
    bool Start(SharedBlock* block, const std::function<int()>& body, std::string* error) {
        m_file = std::tmpfile();
        if (!m_file) {
            *error = "cannot create a file for a child's output";
            return false;
        }
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        m_pid = fork();
        if (m_pid < 0) {
            *error = "cannot start a child process";
            return false;
        }
        if (m_pid == 0) {
            dup2(fileno(m_file), STDERR_FILENO);
            g_capturing = true;
            g_taken = 0;
            g_block = block;
            QuietCrashes();
            int status = RunGuarded(body);
            std::cout.flush();
            std::cerr.flush();
            std::fflush(stdout);
            std::fflush(stderr);
            // What was shown as the module's output is not forwarded again.
            block->output_from = static_cast<int32_t>(g_taken);
            block->exit_status = status;
            block->done = 1;
            _exit(status);  // no destructors or exit handlers of the parent's state
        }
        return true;
    }

    Ending Poll(const SharedBlock* block) {
        Ending ending;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == 0) return ending;
        ending.ended = true;
        ending.finished = block->done != 0;
        if (ending.finished) return ending;
        std::string output = ReadFrom(fileno(m_file), block->output_from);
        if (WIFSIGNALED(status)) {
            int s = WTERMSIG(status);
            ending.crash = "crashed (signal " + std::to_string(s) + ", " + strsignal(s) + ")";
        } else {
            // A sanitizer reports a fault and exits instead of dying of the signal.
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            bool sanitizer = output.find("runtime error:") != std::string::npos ||
                             output.find("Sanitizer") != std::string::npos;
            ending.crash =
                sanitizer
                    ? "crashed (stopped by the sanitizer, exit status " + std::to_string(code) + ")"
                    : "crashed (ended with exit status " + std::to_string(code) + " and no result)";
        }
        std::string line = TellingLine(output);
        if (!line.empty()) {
            // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on
            // "literal" + std::string at -O3.
            ending.crash += ' ';
            ending.crash += StepOf(block);
            ending.crash += "; it wrote: ";
            ending.crash += line;
        }
        return ending;
    }

    void Kill() {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }

    // What the child wrote to stderr and did not show as the module's
    // output, without the sanitizer's warnings (a null from an allocation
    // is what the framework expects).
    std::string Output(const SharedBlock* block) const {
        return WithoutSanitizerLines(ReadFrom(fileno(m_file), block->output_from));
    }

    ~Child() {
        if (m_file) std::fclose(m_file);
    }

private:
    pid_t m_pid = -1;
    std::FILE* m_file = nullptr;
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
            *error = "cannot start a child process: " +
                     WindowsErrorText(static_cast<unsigned long>(GetLastError()));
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

    std::string Output(const SharedBlock*) const {
        return "";
    }  // stderr is the parent's on Windows

    ~Child() {
        if (m_process.hProcess) {
            CloseHandle(m_process.hThread);
            CloseHandle(m_process.hProcess);
        }
    }

private:
    PROCESS_INFORMATION m_process{};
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
            TakeModuleOutput();  // what came before is not this check's
#if !defined(_WIN32)
            block->output_from = static_cast<int32_t>(g_taken);
#endif
            block->current = static_cast<int32_t>(i);
            block->progress = block->progress + 1;
            try {
                result = RunCheck(library, info.name, options, g_block ? &WriteStep : nullptr);
            } catch (const std::bad_alloc&) {
                result =
                    Result(CheckStatus::ToolLimit, std::string(kOutOfMemory) + " " + StepOf(block));
            }
            std::string output = ModuleReportText(TakeModuleOutput());
            if (!output.empty()) {
                // A check report of the module: the host sent what its contract
                // forbids, or the module thinks so. Worth a look, not a failure.
                if (result.status == CheckStatus::Passed) result.status = CheckStatus::Warning;
                result.message += (result.message.empty() ? "" : "; ") + output;
            }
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

namespace {

// A std::bad_alloc thrown inside a call from the module cannot unwind through
// the module's frames (it is built without unwind tables) and ends in
// terminate: that is still the tool's limit, so it is said as such, for the
// running check or for the whole command, before the child ends.
[[noreturn]] void OnTerminate() {
    bool memory = false;
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            memory = true;
        } catch (...) {
        }
    }
    if (memory && g_block) {
        int32_t current = g_block->current;
        if (current >= 0) {
            WriteSlot(
                &g_block->slots[current],
                Result(CheckStatus::ToolLimit, std::string(kOutOfMemory) + " " + StepOf(g_block)));
        } else {
            std::cout.flush();
            std::fprintf(stderr, "semhost: %s %s\n", kOutOfMemory, StepOf(g_block).c_str());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        g_block->exit_status = SE_EXIT_TOOL_LIMIT;
        g_block->done = 1;
#if defined(_WIN32)
        TerminateProcess(GetCurrentProcess(), SE_EXIT_TOOL_LIMIT);
#endif
        _exit(SE_EXIT_TOOL_LIMIT);
    }
    std::abort();
}

}  // namespace

void QuietCrashes() {
    std::set_terminate(OnTerminate);
#if defined(_WIN32)
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnUnhandledException);
#else
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) ::signal(s, OnFatalSignal);
#endif
}

std::string TakeModuleOutput() {
#if defined(_WIN32)
    return VirtualPlatform::TakeDebugOutput();
#else
    if (!g_capturing) return "";
    std::fflush(stderr);
    std::string text = ReadFrom(STDERR_FILENO, g_taken);
    g_taken += static_cast<off_t>(text.size());
    return text;
#endif
}

std::string ModuleReportText(const std::string& all_output) {
    // Each distinct line once, in order, with how often it came.
    const std::string output = WithoutSanitizerLines(all_output);
    std::vector<std::pair<std::string, int>> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        if (line.empty()) continue;
        bool seen = false;
        for (auto& entry : lines) {
            if (entry.first == line) {
                ++entry.second;
                seen = true;
            }
        }
        if (!seen) lines.emplace_back(line, 1);
    }
    std::string text;
    for (const auto& [line, count] : lines) {
        text += (text.empty() ? "" : "; ") + std::string("the module reported \"") + line + "\"";
        if (count > 1) text += " (" + std::to_string(count) + " times)";
    }
    return text;
}

void IsolatedStep(const std::string& text) {
    WriteStep(text.c_str());
    IsolatedProgress();
}

void IsolatedProgress() {
    if (g_block) g_block->progress = g_block->progress + 1;
}

int RunGuarded(const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "semhost: " << kOutOfMemory << '\n';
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
    long long since = NowMs();
    uint32_t progress = block->progress;
    int status = SE_EXIT_OK;
    for (;;) {
        if (block->progress != progress) {
            progress = block->progress;
            since = NowMs();
        }
        Ending ending = child.Poll(block);
        if (ending.ended && ending.finished) {
            status = block->exit_status;
            std::cerr << child.Output(block);
            break;
        }
        if (ending.ended) {
            std::cerr << "semhost: " << label << ": " << Placed(ending.crash, block) << '\n';
            status = SE_EXIT_CRASHED;
            break;
        }
        // Progress during the poll: the bound starts anew in the next round.
        if (block->progress == progress && NowMs() - since >= limit_ms) {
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
    for (const CheckInfo& info : ValidationChecks()) {
        if (name != info.name) continue;
        limit += int64_t{options.instances} * info.budget.instances * SE_VALIDATE_MS_PER_INSTANCE +
                 int64_t{info.budget.loads} * SE_VALIDATE_MS_PER_LOAD;
    }
    return limit;
}

int RunValidateChild(const ValidateOptions& options, const std::string& mapping, int from) {
    // RunAsChild attaches the block (g_block) before the body runs.
    return RunAsChild(mapping, [&] { return ValidateChildBody(options, from, g_block); });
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
        block->output_from = 0;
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
        int32_t watched = block->current;
        long long since = NowMs();
        bool restart = false;
        for (;;) {
            int32_t current = block->current;
            // The time bound starts anew with every check, and when the last
            // one has ended (the child is then only finishing).
            if (block->progress != progress || current != watched) {
                progress = block->progress;
                watched = current;
                since = NowMs();
            }
            hand_on(current >= 0 ? static_cast<size_t>(current) : reported);
            Ending ending = child.Poll(block);
            current = block->current;
            if (ending.ended && ending.finished && current >= 0 && block->slots[current].ready) {
                // Ended inside a check that has its result (the tool's limit):
                // a fresh child goes on from the next.
                from = current + 1;
                restart = true;
                break;
            }
            if (ending.ended && ending.finished) {
                if (block->error[0]) {
                    run.error = std::string(block->error, strnlen(block->error, kStepMax));
                    run.error_status = CheckStatus::Failed;
                }
                break;
            }
            const std::string name = current >= 0 ? checks[static_cast<size_t>(current)].name : "";
            // Outside a check: loading and start-up get the timeout; the child's
            // end after its checks (freeing the library, then the process's exit,
            // which under wine on a busy machine has taken over 10 s after a
            // thousand loads) gets three times it.
            const long long outside_ms = options.timeout_s * 1000LL * (progress > 0 ? 3 : 1);
            const long long limit_ms = current >= 0 ? CheckTimeLimitMs(name, options) : outside_ms;
            // A check that began during the poll is judged from the next
            // round on, when its time is measured from its own start: here
            // `since` is still the start of the one before it, which may have
            // taken longer than this one may.
            const bool moved = block->progress != progress || current != watched;
            bool hung = !ending.ended && !moved && NowMs() - since >= limit_ms;
            if (!ending.ended && !hung) {
                if (!moved) Pause();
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
