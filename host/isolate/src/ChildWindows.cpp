// The Windows child: this program started again with its own command line
// and `--child MAPPING` appended, over a named shared-memory block; its main
// runs the same body through RunAsChild. stdout and stderr are the parent's.
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ChildPlatform.h"
#include "semhost/core/Text.h"
#include "semhost/core/VirtualPlatform.h"
#include "semhost/isolate/Child.h"
#include "semhost/isolate/Isolation.h"

namespace semhost {

using isolate_detail::g_child_block;

namespace {

// As the child dies: the module's last line of debugger output (a check
// report of the framework, say) into the block, for the crash's text.
void KeepLastOutputLine() {
    if (!g_child_block) return;
    std::string text = VirtualPlatform::TakeDebugOutput();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t start = text.find_last_of("\r\n");
    const std::string line = start == std::string::npos ? text : text.substr(start + 1);
    std::snprintf(g_child_block->last_output, sizeof g_child_block->last_output, "%s",
                  line.c_str());
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    KeepLastOutputLine();
    // The exit code carries the exception code to the parent.
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort() in the child, the module's included (it shares the C runtime): an
// allocation that failed leaves ENOMEM, which the validator clears at every
// step, so the parent can say the module ran out of memory. The exit code is
// the C runtime's own for abort.
void OnAbort(int) {
    KeepLastOutputLine();
    if (g_child_block && errno == ENOMEM) g_child_block->out_of_memory = 1;
    TerminateProcess(GetCurrentProcess(), 3);
}

char g_in_process_label[1024];

// In-process: the crash said as one, with the tool's status for it.
LONG WINAPI OnInProcessException(EXCEPTION_POINTERS* info) {
    std::fflush(stdout);
    std::fprintf(
        stderr, "semhost: %s: crashed (exception 0x%08lX) in this process (--in-process)\n",
        g_in_process_label, static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), SE_EXIT_CRASHED);
    return EXCEPTION_EXECUTE_HANDLER;
}

void OnInProcessAbort(int) {
    std::fflush(stdout);
    std::fprintf(stderr, "semhost: %s: crashed (aborted) in this process (--in-process)\n",
                 g_in_process_label);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), SE_EXIT_CRASHED);
}

// The parent's blocks, each with its mapping and the name a child opens it
// by: a runner may have several children at once, each over its own block.
struct Mapping {
    SharedBlock* block;
    HANDLE handle;
    std::string name;
};
std::vector<Mapping> g_mappings;
SRWLOCK g_mappings_lock = SRWLOCK_INIT;

std::string NewMappingName() {
    static volatile LONG serial = 0;
    return "semhost_child_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(InterlockedIncrement(&serial));
}

// The name of block's mapping; empty for a block that is not this process's.
std::string MappingName(const SharedBlock* block) {
    AcquireSRWLockShared(&g_mappings_lock);
    std::string name;
    for (const Mapping& mapping : g_mappings)
        if (mapping.block == block) name = mapping.name;
    ReleaseSRWLockShared(&g_mappings_lock);
    return name;
}

size_t BlockBytes(size_t payload_size) {
    return sizeof(SharedBlock) + payload_size;
}

// The job every child of this process is put in: it ends them all when its
// last handle closes, which is when this process ends, however it ends
// (killed included). Null when the system gives none.
HANDLE ChildrenJob() {
    static const HANDLE job = [] {
        HANDLE created = CreateJobObjectA(nullptr, nullptr);
        if (!created) return created;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
        std::memset(&limits, 0, sizeof limits);
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            CloseHandle(created);
            return HANDLE{nullptr};
        }
        return created;
    }();
    return job;
}

SharedBlock* AttachBlock(const std::string& mapping) {
    HANDLE file = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mapping.c_str());
    if (!file) return nullptr;
    // Size 0: the whole mapping, payload included.
    return static_cast<SharedBlock*>(MapViewOfFile(file, FILE_MAP_ALL_ACCESS, 0, 0, 0));
}

}  // namespace

namespace isolate_detail {

void InstallCrashHandlers() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnUnhandledException);
    std::signal(SIGABRT, OnAbort);
}

void InstallInProcessCrashHandlers(const std::string& label) {
    std::snprintf(g_in_process_label, sizeof g_in_process_label, "%s", label.c_str());
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnInProcessException);
    std::signal(SIGABRT, OnInProcessAbort);
}

[[noreturn]] void EndProcessNow(int status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    _exit(status);
}

std::string TakePlatformModuleOutput() {
    return VirtualPlatform::TakeDebugOutput();
}

int32_t ModuleOutputTaken() {
    return 0;  // the module's output does not pass through stderr here
}

}  // namespace isolate_detail

SharedBlock* NewBlock(size_t payload_size) {
    const std::string name = NewMappingName();
    const size_t bytes = BlockBytes(payload_size);
    HANDLE handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       static_cast<DWORD>(bytes), name.c_str());
    if (!handle) return nullptr;
    auto* block =
        static_cast<SharedBlock*>(MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
    if (!block) {
        CloseHandle(handle);
        return nullptr;
    }
    std::memset(block, 0, bytes);
    block->payload_size = static_cast<uint32_t>(payload_size);
    AcquireSRWLockExclusive(&g_mappings_lock);
    g_mappings.push_back({block, handle, name});
    ReleaseSRWLockExclusive(&g_mappings_lock);
    return block;
}

void FreeBlock(SharedBlock* block) {
    HANDLE handle = nullptr;
    AcquireSRWLockExclusive(&g_mappings_lock);
    for (size_t i = 0; i < g_mappings.size(); ++i) {
        if (g_mappings[i].block != block) continue;
        handle = g_mappings[i].handle;
        g_mappings.erase(g_mappings.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    ReleaseSRWLockExclusive(&g_mappings_lock);
    UnmapViewOfFile(block);
    if (handle) CloseHandle(handle);
}

struct Child::Process {
    PROCESS_INFORMATION info{};
};

Child::Child() : m_process(new Process) {}

Child::~Child() {
    if (m_process->info.hProcess) {
        CloseHandle(m_process->info.hThread);
        CloseHandle(m_process->info.hProcess);
    }
}

bool Child::Start(SharedBlock* block, const std::function<int()>& /*body*/,
                  const std::string& child_args, std::string* error) {
    const std::string mapping = MappingName(block);
    if (mapping.empty()) {
        *error = "cannot start a child process: its shared memory is not this process's";
        return false;
    }
    std::string command = std::string(GetCommandLineA()) + " --child " + mapping + child_args;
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
    std::memset(&m_process->info, 0, sizeof m_process->info);
    // Started suspended, so that it runs no code before it is in the job.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &m_process->info)) {
        *error = "cannot start a child process: " +
                 WindowsErrorText(static_cast<unsigned long>(GetLastError()));
        return false;
    }
    HANDLE job = ChildrenJob();
    if (!job || !AssignProcessToJobObject(job, m_process->info.hProcess)) {
        *error = "cannot start a child process: it cannot be bound to end with this one: " +
                 WindowsErrorText(static_cast<unsigned long>(GetLastError()));
        Kill();
        return false;
    }
    ResumeThread(m_process->info.hThread);
    return true;
}

ChildEnding Child::Poll(const SharedBlock* block) {
    ChildEnding ending;
    if (WaitForSingleObject(m_process->info.hProcess, 2) == WAIT_TIMEOUT) return ending;
    ending.ended = true;
    ending.finished = block->done != 0;
    if (!ending.finished) {
        DWORD code = 0;
        GetExitCodeProcess(m_process->info.hProcess, &code);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
        ending.crash = block->out_of_memory
                           ? std::string(
                                 "crashed (the module ran out of memory: an allocation "
                                 "failed and it aborted, exit code ") +
                                 hex + ")"
                           : std::string("crashed (exception ") + hex + ")";
        const std::string line(block->last_output,
                               strnlen(block->last_output, sizeof block->last_output));
        if (!line.empty()) {
            ending.crash += ' ';
            ending.crash += StepText(block);
            ending.crash += "; it wrote: ";
            ending.crash += line;
        }
    }
    return ending;
}

void Child::Kill() {
    TerminateProcess(m_process->info.hProcess, 1);
    WaitForSingleObject(m_process->info.hProcess, INFINITE);
}

std::string Child::Output(const SharedBlock* /*block*/) const {
    return "";  // stderr is the parent's
}

void PauseBeforeNextPoll() {}  // Poll waits

int ProcessorsAvailable() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
    int count = 0;
    for (; process; process &= process - 1) ++count;
    return count > 0 ? count : 1;
}

long long MonotonicMs() {
    return static_cast<long long>(GetTickCount64());
}

int RunAsChild(const std::string& mapping, const std::function<int()>& body) {
    QuietCrashes();
    SharedBlock* block = AttachBlock(mapping);
    if (!block) return SE_EXIT_UNUSABLE;
    g_child_block = block;
    int status = RunGuarded(body);
    isolate_detail::FinishChild(block, status);
    // Nothing of the module (static destructors, DllMain) runs after the result.
    isolate_detail::EndProcessNow(status);
}

}  // namespace semhost
