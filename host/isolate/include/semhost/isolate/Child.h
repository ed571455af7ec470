// What RunIsolated is made of, for a runner that watches a child of its own
// (validate's, which starts a fresh child after a check that crashed or
// hung): the block of memory a child and its parent share, and the child.
//
//   SharedBlock* block = semhost::NewBlock(sizeof(MyPayload));
//   semhost::Child child;
//   child.Start(block, body, " --from 3", &error);   // body natively, the words on Windows
//   for (;;) { ChildEnding e = child.Poll(block); ... child.Kill(); ...
//   semhost::PauseBeforeNextPoll(); } semhost::FreeBlock(block);
//
// The child writes, the parent reads: nothing the child does can block on a
// full pipe, and a crash leaves the last step readable. The payload after
// the block is the runner's own (validate's result slots); this room never
// reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace semhost {

enum : size_t {
    SE_ISOLATE_STEP_MAX = 2048,  // bytes of a step's name, its end included
    SE_ISOLATE_LINE_MAX = 512,   // bytes of the module's last line of output kept at a crash
};

struct alignas(8) SharedBlock {
    volatile int32_t done;         // 1 once the child has finished its work
    volatile int32_t exit_status;  // then: its exit status
    volatile int32_t signal;       // natively: the signal that ended the child, if it saw one
    // Bumped when a step starts, a call into the module returns, or a runner
    // says an item has begun: the time bound starts anew.
    volatile uint32_t progress;
    volatile int32_t output_from;  // natively: where the current item's stderr text begins
    uint32_t payload_size;         // bytes of the runner's payload after the block
    char step[SE_ISOLATE_STEP_MAX];
    // On Windows, written by the child as it dies: the module's last line of
    // debugger output, and 1 when it aborted with an allocation failed.
    char last_output[SE_ISOLATE_LINE_MAX];
    volatile int32_t out_of_memory;
};

// A zeroed block with payload_size bytes of zeroed payload after it, shared
// with the children started over it; null when the memory cannot be had.
SharedBlock* NewBlock(size_t payload_size);
void FreeBlock(SharedBlock* block);
// Ready for a fresh child: not done, no step, output from the start.
void ResetBlock(SharedBlock* block);

template <typename Payload>
Payload* PayloadOf(SharedBlock* block) {
    static_assert(alignof(Payload) <= alignof(SharedBlock), "the payload follows the block");
    return reinterpret_cast<Payload*>(block + 1);
}

// In a child: its block (RunAsChild's, or the fork()ed child's); null elsewhere.
SharedBlock* IsolatedBlock();

// How a child ended, as the parent saw it.
struct ChildEnding {
    bool ended = false;     // false: still running
    bool finished = false;  // it wrote its exit status: the body returned
    std::string crash;      // "crashed (signal 11, Segmentation fault)"
};

// A child process. Natively a fork() that runs body; its stderr is an
// unnamed file both sides read. On Windows this program started again with
// its own command line, `--child MAPPING` and child_args appended, whose
// main runs the same body through RunAsChild; its stdout and stderr are the
// parent's. A child ends when its parent does, however the parent ends
// (killed included): natively by a parent-death signal, which fires when
// the thread that started the child ends (so that thread watches it to its
// end, as every runner here does); on Windows by a job object of this
// process that ends its children when the process's handle to it closes.
// Several children may run at once, each over a block of its own.
class Child {
public:
    Child();
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // false with *error when the child cannot be started.
    bool Start(SharedBlock* block, const std::function<int()>& body, const std::string& child_args,
               std::string* error);
    // Has it ended, and how. On Windows this waits for up to 2 ms.
    ChildEnding Poll(const SharedBlock* block);
    void Kill();
    // What the child wrote to stderr and did not show as the module's
    // output, without the sanitizer's warnings (empty on Windows, where
    // stderr is the parent's).
    std::string Output(const SharedBlock* block) const;

private:
    struct Process;
    std::unique_ptr<Process> m_process;
};

// Between two polls: natively 2 ms (on Windows Poll waits itself).
void PauseBeforeNextPoll();
// The processors this process may run on (its affinity), at least 1: a
// runner starts children side by side only where they can run so.
int ProcessorsAvailable();
// A monotonic clock in ms.
long long MonotonicMs();

// "in step \"...\"", or "before its first step".
std::string StepText(const SharedBlock* block);
// The crash with its step, when the text does not place it yet.
std::string PlacedCrashText(const std::string& crash, const SharedBlock* block);
// "hung: no result within 2 s (killed) in step ...".
std::string HungText(long long limit_ms, const SharedBlock* block);

}  // namespace semhost
