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
// block of memory with the current step and the exit status.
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

}  // namespace semhost
