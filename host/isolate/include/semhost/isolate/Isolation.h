// Running a command that calls into a module in a child process, so that a
// crash or hang of the module, loading included, is a reported end with its
// own exit status and never the tool's own end, a debugger dump or a
// sanitizer report.
//
//   int status = semhost::RunIsolated("rv_Rotaflux.sem", 10, [&] {
//       semhost::IsolatedStep("load rv_Rotaflux.sem");
//       ...  // prints to stdout as usual
//       return 0;
//   });
//
// Natively the body runs in a fork()ed child. On Windows the tool starts
// itself again with its own command line and `--child MAPPING` appended; that
// child calls RunAsChild with the same body. Child and parent share one small
// block of memory with the current step and the exit status
// (semhost/isolate/Child.h, for a runner that watches a child of its own).
//
// A command of the tool takes its isolation from one IsolationOptions
// (semhost/isolate/IsolationCli.h adds them to its command line) and runs
// its body through RunCommandIsolated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace semhost {

// The tool's exit statuses (docs/semhost.md).
enum : int {
    SE_EXIT_OK = 0,
    SE_EXIT_FAILED = 1,      // an expectation or check failed, or the host flagged a request
    SE_EXIT_UNUSABLE = 2,    // bad usage, unreadable input, a library that cannot be loaded
    SE_EXIT_CRASHED = 3,     // the module crashed (signal, exception, sanitizer)
    SE_EXIT_HUNG = 4,        // the module did not return within the time bound
    SE_EXIT_TOOL_LIMIT = 5,  // a limit of the tool itself (memory), not the module's fault
};

// Runs body isolated: returns its exit status, or, after saying on stderr
// "semhost: LABEL: crashed (...) in step ..." or "... hung: ...", 3 or 4.
// Hung: timeout_s went by without the body naming a step or reporting
// progress (IsolatedStep, IsolatedProgress).
int RunIsolated(const std::string& label, int32_t timeout_s, const std::function<int()>& body);

// The Windows child's side of RunIsolated: runs body over the block named
// mapping and ends the process with its status.
int RunAsChild(const std::string& mapping, const std::function<int()>& body);

// Runs body in this process, answering std::bad_alloc with the tool's limit.
int RunGuarded(const std::function<int()>& body);

// For work on a module in this process (--in-process): a crash ends the
// process with status 3 and "semhost: LABEL: crashed (...) in this process
// (--in-process)" (under wine the exception's code would be the status:
// 0xC0000005 read as 5, the tool's out-of-memory status), a std::bad_alloc
// that ends in terminate with status 5. RunCommandIsolated does it itself.
void GuardThisProcess(const std::string& label);

enum : int32_t {
    SE_ISOLATE_DEFAULT_TIMEOUT_S = 10,
    SE_ISOLATE_MAX_TIMEOUT_S = 86400,  // a day: the most --timeout takes
};

// How a command that calls into a module runs: isolated (the default), in
// this process, or as the Windows child of an isolated run.
struct IsolationOptions {
    int32_t timeout_s = SE_ISOLATE_DEFAULT_TIMEOUT_S;
    bool in_process = false;
    std::string child;  // shared-memory name: run as the child of a parent
};

// Runs body as options say: RunAsChild with --child, RunGuarded with
// --in-process, else RunIsolated. on_end (may be empty) hears how an
// isolated body ended when the module crashed ("crashed", "the module
// crashed") or hung ("hung", "the module hung"), for a command that writes
// its end as JSON too.
int RunCommandIsolated(
    const std::string& label, const IsolationOptions& options, const std::function<int()>& body,
    const std::function<void(const std::string& status, const std::string& how)>& on_end = {});

// What the module wrote to the debugger output since the last call: on
// Windows through OutputDebugStringA (rebound at loading), natively to stderr
// in a child (a native Release build's check reports go there). Empty in
// this process outside a child natively.
std::string TakeModuleOutput();
// The output as one text: `the module reported "LINE"; ...`.
std::string ModuleReportText(const std::string& output);

// Names the step the command is in (no effect outside a child).
void IsolatedStep(const std::string& text);
// Tells the parent that a call into the module has returned: RunIsolated's
// time bound then starts anew, so it bounds one call (or the tool's own work
// between two), not the whole command. No effect outside a child.
void IsolatedProgress();

// In a child: errors off (no crash window, no debugger) and, on Windows, an
// unhandled exception ends the process with its code.
void QuietCrashes();

// For a runner that runs several items in one child (validate's checks):
//
// Begins an item: the step is cleared and the module's output so far
// dropped, so a crash report names only this item's step and output.
void IsolatedBeginItem();
// The child's step writer that does not start the time bound anew (the
// runner bounds each item as a whole); null outside a child, so a caller
// there need not make step texts at all.
using StepWriter = void (*)(const char* text);
StepWriter IsolatedStepWriter();
// "in step \"...\"", or "before its first step" (also outside a child).
std::string IsolatedStepText();
// The text the tool says when it runs out of memory.
std::string OutOfMemoryText();
// When a call into the module runs out of memory, nothing can unwind and the
// child ends in terminate: recorder (may be empty) hears the tool's message
// with its step and returns true when it kept it as the running item's
// result; else the message goes to stderr. Either way the child then ends
// with status 5.
void SetOutOfMemoryRecorder(std::function<bool(const std::string& text)> recorder);

}  // namespace semhost
