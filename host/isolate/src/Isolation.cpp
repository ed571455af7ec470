// Running a command in a child process, with a time bound and the step it
// was in when it died: the part common to both platforms. The child itself is
// ChildPosix.cpp or ChildWindows.cpp, whichever is built.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ChildPlatform.h"
#include "semhost/isolate/Child.h"
#include "semhost/isolate/Isolation.h"

namespace semhost {

namespace isolate_detail {

// Runs a command body in a child process and turns the way it ends into an exit status and a
// message. The parent side, RunIsolated, shares a block of memory with the child, polls it, and
// kills the child once progress has stood still for the time bound. The child side reports through
// g_child_block: steps and progress while it runs, then its exit status and done at the end. Where
// that pointer is null, the step and progress calls do nothing, so the same body also runs
// in-process under GuardThisProcess and RunGuarded.
SharedBlock* g_child_block = nullptr;

// Ends the child's side of the protocol. The streams are flushed first, so buffered text is out
// before the block says the child is done.
void FinishChild(SharedBlock* block, int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // What was shown as the module's output is not forwarded again.
    block->output_from = ModuleOutputTaken();
    // The status goes in before done, so whoever sees done set finds the status already written.
    block->exit_status = status;
    block->done = 1;
}

// Drops the lines that begin with "==", digits and "==", such as "==123==ERROR", and keeps all
// others with their line ends.
std::string WithoutSanitizerLines(const std::string& text) {
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The end lies past the newline, so a kept line brings its newline along; a last line
        // without one ends at the text's end.
        end = end == std::string::npos ? text.size() : end + 1;
        size_t digits = 2;
        while (start + digits < end && text[start + digits] >= '0' && text[start + digits] <= '9')
            ++digits;
        // The digits > 2 test demands at least one digit, so "====" is kept. It also guards the
        // second compare, whose position is then within the text.
        bool sanitizer = text.compare(start, 2, "==") == 0 && digits > 2 &&
                         text.compare(start + digits, 2, "==") == 0;
        if (!sanitizer) kept.append(text, start, end - start);
        start = end;
    }
    return kept;
}

}  // namespace isolate_detail

using isolate_detail::g_child_block;

namespace {

const char kOutOfMemory[] =
    "the stand-in host ran out of memory (a limit of this tool, not a fault of the module)";

// Returns true when it has taken the text; OnTerminate then does not print it to stderr as well.
std::function<bool(const std::string& text)> g_out_of_memory_recorder;

// Cuts the text to fit and terminates it: with size 8, "abcdefghij" becomes "abcdefg". The size
// must be at least 1, since size - 1 would wrap at 0.
void CopyText(char* to, size_t size, const char* from) {
    size_t n = strnlen(from, size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void WriteStep(const char* text) {
    if (g_child_block) CopyText(g_child_block->step, sizeof g_child_block->step, text);
}

// Whether terminate was called for a std::bad_alloc.
bool TerminatingForLackOfMemory() {
    // Terminate can also be called with no exception in flight; the pointer is then null and the
    // answer false.
    if (std::exception_ptr e = std::current_exception()) {
        try {
            // An exception_ptr does not tell its type, so it is thrown again here and sorted by
            // the catch clauses.
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            return true;
        } catch (...) {
        }
    }
    return false;
}

// A std::bad_alloc thrown inside a call from the module cannot unwind through
// the module's frames (it is built without unwind tables) and ends in
// terminate: that is still the tool's limit, so it is said as such, for the
// running item or for the whole command, before the child ends.
[[noreturn]] void OnTerminate() {
    const bool memory = TerminatingForLackOfMemory();
    if (memory && g_child_block) {
        const std::string text = std::string(kOutOfMemory) + " " + StepText(g_child_block);
        // Without a recorder, or when it declines the text, stderr is where the message goes.
        if (!g_out_of_memory_recorder || !g_out_of_memory_recorder(text)) {
            std::cout.flush();
            std::fprintf(stderr, "semhost: %s\n", text.c_str());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        // Leaves the block as FinishChild would, status before done, so this end counts as a
        // result with the tool's limit and not as a crash.
        g_child_block->exit_status = SE_EXIT_TOOL_LIMIT;
        g_child_block->done = 1;
        isolate_detail::EndProcessNow(SE_EXIT_TOOL_LIMIT);
    }
    std::abort();
}

// In-process: a std::bad_alloc that cannot unwind through the module is
// still the tool's limit; any other end in terminate is a crash.
[[noreturn]] void OnInProcessTerminate() {
    // There is no block here, so the message names no step and no recorder is asked.
    const bool memory = TerminatingForLackOfMemory();
    if (memory) {
        std::cout.flush();
        std::fprintf(stderr, "semhost: %s\n", kOutOfMemory);
        std::fflush(stdout);
        std::fflush(stderr);
        isolate_detail::EndProcessNow(SE_EXIT_TOOL_LIMIT);
    }
    std::abort();
}

}  // namespace

// The length is bounded by the field, so a step without a terminator is not read past its end. The
// text has no leading space; callers add it.
std::string StepText(const SharedBlock* block) {
    std::string step(block->step, strnlen(block->step, sizeof block->step));
    return step.empty() ? "before its first step" : "in step \"" + step + "\"";
}

// A crash text that already names its step is returned as it is, so the step is not said twice.
std::string PlacedCrashText(const std::string& crash, const SharedBlock* block) {
    return crash.find(" in step ") != std::string::npos ||
                   crash.find(" before its first step") != std::string::npos
               ? crash
               : crash + " " + StepText(block);
}

// Whole seconds are shown as such: 5000 gives "5 s", 1500 gives "1500 ms".
std::string HungText(long long limit_ms, const SharedBlock* block) {
    std::string limit = limit_ms % 1000 == 0 ? std::to_string(limit_ms / 1000) + " s"
                                             : std::to_string(limit_ms) + " ms";
    return "hung: no result within " + limit + " (killed) " + StepText(block);
}

// Clearing the first character is enough to empty the texts. The exit status and the progress
// count are left as they are.
void ResetBlock(SharedBlock* block) {
    block->done = 0;
    block->output_from = 0;
    block->step[0] = '\0';
    block->last_output[0] = '\0';
    block->out_of_memory = 0;
}

SharedBlock* IsolatedBlock() {
    return g_child_block;
}

void QuietCrashes() {
    std::set_terminate(OnTerminate);
    isolate_detail::InstallCrashHandlers();
}

std::string TakeModuleOutput() {
    return isolate_detail::TakePlatformModuleOutput();
}

// Given "a", "b", "a" on three lines, the result is: the module reported "a" (2 times); the module
// reported "b". Empty lines are skipped, and no lines at all give "".
std::string ModuleReportText(const std::string& all_output) {
    // Each distinct line once, in order, with how often it came.
    const std::string output = isolate_detail::WithoutSanitizerLines(all_output);
    std::vector<std::pair<std::string, int>> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        // The carriage return goes before the comparison, so a line counts as the same with either
        // line ending.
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

// A new step also counts as progress, so it restarts the time bound in RunIsolated.
void IsolatedStep(const std::string& text) {
    WriteStep(text.c_str());
    IsolatedProgress();
}

// RunIsolated only looks for a changed value, so it does not matter if the count wraps round.
void IsolatedProgress() {
    if (g_child_block) g_child_block->progress = g_child_block->progress + 1;
}

void IsolatedBeginItem() {
    if (g_child_block) g_child_block->step[0] = '\0';
    TakeModuleOutput();  // what came before is not this item's
    // Read after the take above, so the position lies behind the output that was just discarded.
    if (g_child_block) g_child_block->output_from = isolate_detail::ModuleOutputTaken();
}

// A null writer tells the caller that there is no block to write steps to.
StepWriter IsolatedStepWriter() {
    return g_child_block ? &WriteStep : nullptr;
}

std::string IsolatedStepText() {
    return g_child_block ? StepText(g_child_block) : "before its first step";
}

std::string OutOfMemoryText() {
    return kOutOfMemory;
}

void SetOutOfMemoryRecorder(std::function<bool(const std::string& text)> recorder) {
    g_out_of_memory_recorder = std::move(recorder);
}

void GuardThisProcess(const std::string& label) {
    // No child to watch: the crash handlers and terminate say it here.
    isolate_detail::InstallInProcessCrashHandlers(label);
    std::set_terminate(OnInProcessTerminate);
}

// Handles a std::bad_alloc that can unwind to here; one that cannot ends in OnInProcessTerminate.
// Other exceptions pass through.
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
    SharedBlock* block = NewBlock(0);
    if (!block) {
        std::cerr << "semhost: cannot share memory with a child process\n";
        return SE_EXIT_UNUSABLE;
    }
    Child child;
    std::string error;
    if (!child.Start(block, body, "", &error)) {
        FreeBlock(block);
        std::cerr << "semhost: " << error << '\n';
        return SE_EXIT_UNUSABLE;
    }
    // Widened before the multiplication: 3000000 s would be 3000000000 ms, too much for 32 bits.
    const long long limit_ms = static_cast<long long>(timeout_s) * 1000;
    long long since = MonotonicMs();
    uint32_t progress = block->progress;
    int status = SE_EXIT_OK;
    for (;;) {
        // The bound is on the time without progress, not on the whole run: a body that keeps
        // reporting may run for longer than timeout_s.
        if (block->progress != progress) {
            progress = block->progress;
            since = MonotonicMs();
        }
        // Polled before the bound is checked, so a child that ended just at the limit is reported
        // by its ending and not as hung.
        ChildEnding ending = child.Poll(block);
        if (ending.ended && ending.finished) {
            status = block->exit_status;
            std::cerr << child.Output(block);
            break;
        }
        if (ending.ended) {
            std::cerr << "semhost: " << label << ": " << PlacedCrashText(ending.crash, block)
                      << '\n';
            status = SE_EXIT_CRASHED;
            break;
        }
        // Progress during the poll: the bound starts anew in the next round.
        if (block->progress == progress && MonotonicMs() - since >= limit_ms) {
            // The child is killed first; its last step is still in the block, which is freed only
            // after the loop.
            child.Kill();
            std::cerr << "semhost: " << label << ": " << HungText(limit_ms, block) << '\n';
            status = SE_EXIT_HUNG;
            break;
        }
        PauseBeforeNextPoll();
    }
    std::cout.flush();
    FreeBlock(block);
    return status;
}

int RunCommandIsolated(
    const std::string& label, const IsolationOptions& options, const std::function<int()>& body,
    const std::function<void(const std::string& status, const std::string& how)>& on_end) {
    // This process is itself the child when options.child is set, so this test comes first;
    // otherwise it would start a child of its own.
    if (!options.child.empty()) return RunAsChild(options.child, body);
    if (options.in_process) {
        GuardThisProcess(label);
        return RunGuarded(body);
    }
    int status = RunIsolated(label, options.timeout_s, body);
    // Only a crash or a hang seen by the parent is passed to on_end; the in-process and child
    // paths return without calling it.
    if (on_end && status == SE_EXIT_CRASHED) on_end("crashed", "the module crashed");
    if (on_end && status == SE_EXIT_HUNG) on_end("hung", "the module hung");
    return status;
}

}  // namespace semhost
