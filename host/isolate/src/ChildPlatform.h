// What Isolation.cpp, the part common to both platforms, asks of the one
// platform file built with it: ChildPosix.cpp (a fork()ed child) or
// ChildWindows.cpp (this program started again).
#pragma once

#include <cstdint>
#include <string>

#include "semhost/isolate/Child.h"

namespace semhost::isolate_detail {

// The child's side of the current block; null in a parent and in-process.
extern SharedBlock* g_child_block;

// Common: the end of a child's body. Flushes what it wrote, then its status
// and `done` into the block (the parent reads the status only after `done`).
void FinishChild(SharedBlock* block, int status);
// Common: the text without the lines a sanitizer writes ("==PID==WARNING: ...").
std::string WithoutSanitizerLines(const std::string& text);

// Per platform: crash handlers that end the process quietly with a status
// the parent reads (signals natively; no error box, the exception's code as
// the exit code on Windows).
void InstallCrashHandlers();
// Per platform, for a command run --in-process: a crash ends this process
// with "semhost: LABEL: crashed (...) in this process (--in-process)" and
// status SE_EXIT_CRASHED (under wine the exception's code would be the
// status, 0xC0000005 read as 5, the tool's out-of-memory status).
void InstallInProcessCrashHandlers(const std::string& label);
// Per platform: ends the process at once with status, running nothing of the
// module (no destructors, exit handlers or DllMain).
[[noreturn]] void EndProcessNow(int status);
// Per platform: the module's output since the last call, and how much of
// the child's stderr has been taken so (natively; 0 on Windows).
std::string TakePlatformModuleOutput();
int32_t ModuleOutputTaken();

}  // namespace semhost::isolate_detail
