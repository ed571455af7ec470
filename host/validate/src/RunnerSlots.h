// What the two halves of the validator's runner share: the result slots in
// the payload of the block a child shares with its parent. The child
// (ValidateRunner.cpp) runs the checks and writes each result into its slot;
// the parent (ValidateWatch.cpp) watches its children, writes the result of a
// check that crashed or hung, and hands the results on in the run order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "semhost/isolate/Child.h"
#include "semhost/validate/Validate.h"

namespace semhost::validate {

enum : size_t {
    kSlotMessageMax = 16 * 1024,
    kErrorMax = SE_ISOLATE_STEP_MAX,
    kCheckSlots = 64,  // result slots: room for every row of the catalogue, and some more
};

// The check that runs in a child of its own, started first and alongside
// the child that runs all the others: it measures what the process holds
// over hundreds of loads of a copy of the library (a process of its own
// holds nothing of the other checks), it uses neither the module's static
// state nor the results of any other check, and it takes longest.
inline constexpr const char* kAloneCheck = "env.load_cycles";

// Which of the selected checks a child runs.
enum ChildRole : int32_t {
    kRunAll = 0,
    kRunAllButAlone = 1,  // all but the one at `alone`, which a child of its own runs
    kRunAloneOnly = 2,    // only the one at `alone`
};

struct Slot {
    volatile int32_t ready;  // 1 once status and message are written
    int32_t status;          // a CheckStatus
    int32_t ms;              // how long the check took in the child, -1 unknown
    char message[kSlotMessageMax];
};

// The validator's payload of the block a child shares with its parent.
struct CheckSlots {
    volatile int32_t current;  // catalogue index of the running check, -1 none
    int32_t role;              // a ChildRole, set by the parent before the start
    int32_t alone;             // catalogue index of kAloneCheck for those roles
    char error[kErrorMax];     // why the library could not be used
    Slot slots[kCheckSlots];
};

CheckResult Result(CheckStatus status, std::string message);
void WriteSlot(Slot* slot, const CheckResult& result, int32_t ms = -1);
CheckResult FromSlot(const Slot& slot);
bool Ready(const Slot& slot, CheckStatus status);
void CopyText(char* to, size_t size, const std::string& from);
// True, with *result saying so, when the check catalogue index i depends on
// did not pass; a check that was not selected is nothing to wait for. Every
// run order has a check's dependency before it (RunOrder).
bool DependencyFailed(size_t i, const CheckSlots& slots, CheckResult* result);
// The catalogue indices in the order the run takes them: options.order when
// it holds each index once (it reaches a Windows child on its command line),
// else the catalogue's own.
std::vector<size_t> RunOrder(const ValidateOptions& options);
// The position of catalogue index i in `order` (its size when absent).
size_t PositionOf(const std::vector<size_t>& order, size_t i);
// The child's work for ValidateFile: load, then the checks of its role from
// position `from` of the run order on.
int ValidateChildBody(const ValidateOptions& options, int from, CheckSlots* slots);

// Hands the results in the slots on in the run order, each once, never past
// the held catalogue index (a result still to come from a child of its own).
class HandOn {
public:
    HandOn(const CheckSlots& slots, const ValidateOptions& options,
           const std::function<void(const CheckReport&)>& on_report,
           std::vector<CheckReport>* reports)
        : m_slots(slots), m_order(RunOrder(options)), m_on_report(on_report), m_reports(reports) {}

    // The results before position `upto` of the run order not yet handed on.
    void Upto(size_t upto);
    // The results before the running check, catalogue index `current`.
    void Before(int32_t current) { Upto(PositionOf(m_order, static_cast<size_t>(current))); }
    void Hold(size_t index) { m_hold = index; }

private:
    const CheckSlots& m_slots;
    const std::vector<size_t> m_order;
    const std::function<void(const CheckReport&)>& m_on_report;
    std::vector<CheckReport>* m_reports;
    size_t m_reported = 0;  // positions below this are handed on
    size_t m_hold = SIZE_MAX;
};

}  // namespace semhost::validate
