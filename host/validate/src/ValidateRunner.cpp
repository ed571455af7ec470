// The validator's runner, the child's half: the selected checks in the run
// order (the catalogue's, or a shuffled one that keeps dependencies first), a
// check whose dependency did not pass not run, each result into its
// slot of the payload of the block the child shares with its parent
// (RunnerSlots.h). The parent's half, which watches the children and starts a
// fresh one after a check that crashed, hung or hit the tool's limit, is
// ValidateWatch.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Checks.h"
#include "RunnerSlots.h"
#include "semhost/isolate/Child.h"
#include "semhost/isolate/Isolation.h"
#include "semhost/validate/Validate.h"

namespace semhost {

namespace validate {

static_assert(kCheckSlots >= kCatalogueRows, "a result slot for every check");

void CopyText(char* to, size_t size, const std::string& from) {
    std::snprintf(to, size, "%s", from.c_str());
}

CheckResult Result(CheckStatus status, std::string message) {
    CheckResult result;
    result.status = status;
    result.message = std::move(message);
    return result;
}

void WriteSlot(Slot* slot, const CheckResult& result, int32_t ms) {
    slot->status = static_cast<int32_t>(result.status);
    slot->ms = ms;
    CopyText(slot->message, sizeof slot->message, result.message);
    slot->ready = 1;
}

CheckResult FromSlot(const Slot& slot) {
    return Result(static_cast<CheckStatus>(slot.status),
                  std::string(slot.message, strnlen(slot.message, sizeof slot.message)));
}

}  // namespace validate

namespace {

bool Listed(const std::vector<std::string>& patterns, const std::string& name) {
    for (const auto& pattern : patterns)
        if (NameMatches(pattern, name)) return true;
    return false;
}

}  // namespace

bool Selected(const std::string& name, const ValidateOptions& options) {
    if (!options.only.empty() && !Listed(options.only, name)) return false;
    return !Listed(options.skip, name);
}

namespace validate {

bool DependencyFailed(size_t i, const CheckSlots& slots, CheckResult* result) {
    const auto& checks = ValidationChecks();
    const CheckInfo& info = checks[i];
    if (!info.depends) return false;
    bool failed = false;
    for (size_t j = 0; j < checks.size(); ++j) {
        if (j == i || std::strcmp(checks[j].name, info.depends) != 0) continue;
        if (!slots.slots[j].ready) break;
        auto status = static_cast<CheckStatus>(slots.slots[j].status);
        if (status != CheckStatus::Passed && status != CheckStatus::Warning) {
            *result = Result(CheckStatus::NotRun,
                             std::string("not run: ") + info.depends + " did not pass");
            failed = true;
        }
    }
    return failed;
}

bool Ready(const Slot& slot, CheckStatus status) {
    return slot.ready && static_cast<CheckStatus>(slot.status) == status;
}

std::vector<size_t> RunOrder(const ValidateOptions& options) {
    const size_t count = ValidationChecks().size();
    std::vector<size_t> order;
    std::vector<bool> seen(count, false);
    for (int32_t i : options.order) {
        if (i < 0 || static_cast<size_t>(i) >= count || seen[static_cast<size_t>(i)]) break;
        seen[static_cast<size_t>(i)] = true;
        order.push_back(static_cast<size_t>(i));
    }
    if (order.size() != count) {
        order.clear();
        for (size_t i = 0; i < count; ++i) order.push_back(i);
    }
    return order;
}

size_t PositionOf(const std::vector<size_t>& order, size_t i) {
    return static_cast<size_t>(std::find(order.begin(), order.end(), i) - order.begin());
}

namespace {

// A failed check each of whose failures is a rerun check failing as that
// check did itself, earlier in the run (its message begins with the rerun's;
// in any run order, the slots that hold a result are the checks run before),
// meets no fault of its own: it is not run, naming the first, so one fault is
// one failure.
bool FailsAsEarlier(const CheckResult& result, const std::vector<RerunFailure>& reruns, size_t i,
                    const CheckSlots& slots, CheckResult* repeated) {
    if (result.status != CheckStatus::Failed || reruns.empty()) return false;
    const auto& checks = ValidationChecks();
    for (const RerunFailure& rerun : reruns) {
        bool earlier = false;
        for (size_t j = 0; j < checks.size() && !earlier; ++j) {
            const Slot& slot = slots.slots[j];
            if (j == i) continue;
            earlier = rerun.check == checks[j].name && Ready(slot, CheckStatus::Failed) &&
                      std::strncmp(slot.message, rerun.message.c_str(), rerun.message.size()) == 0;
        }
        if (!earlier) return false;
    }
    const RerunFailure& first = reruns.front();
    std::string where = first.where.substr(0, first.where.find_last_not_of(": ") + 1);
    *repeated =
        Result(CheckStatus::NotRun, "not run: " + first.check + " did not pass, and rerun here (" +
                                        where + ") it fails the same way");
    return true;
}

// The check of catalogue index i, with what the module reported meanwhile.
CheckResult RunSlotCheck(const ModuleLibrary& library, size_t i, const ValidateOptions& options,
                         CheckSlots* slots, std::vector<RerunFailure>* reruns) {
    IsolatedBeginItem();
    slots->current = static_cast<int32_t>(i);
    IsolatedProgress();
    CheckResult result;
    try {
        result = RunCheckReruns(library, ValidationChecks()[i].name, options, IsolatedStepWriter(),
                                reruns);
    } catch (const std::bad_alloc&) {
        result = Result(CheckStatus::ToolLimit, OutOfMemoryText() + " " + IsolatedStepText());
    }
    std::string output = ModuleReportText(TakeModuleOutput());
    if (!output.empty()) {
        // A check report of the module: the host sent what its contract
        // forbids, or the module thinks so. Worth a look, not a failure.
        if (result.status == CheckStatus::Passed) result.status = CheckStatus::Warning;
        result.message += (result.message.empty() ? "" : "; ") + output;
    }
    return result;
}

// Whether a child of this role runs the check of catalogue index i.
bool RoleRuns(const CheckSlots& slots, size_t i) {
    const bool alone = static_cast<int32_t>(i) == slots.alone;
    return slots.role == kRunAll || (slots.role == kRunAllButAlone ? !alone : alone);
}

// The checks from position `from` of the run order on, in this process, each
// result into its slot. A check whose dependency did not pass is not run.
void RunChecksFrom(const ModuleLibrary& library, const ValidateOptions& options, int from,
                   CheckSlots* slots) {
    const auto& checks = ValidationChecks();
    const std::vector<size_t> order = RunOrder(options);
    for (size_t at = static_cast<size_t>(from); at < order.size(); ++at) {
        const size_t i = order[at];
        if (!Selected(checks[i].name, options) || !RoleRuns(*slots, i)) continue;
        CheckResult result;
        int32_t ms = -1;
        if (!DependencyFailed(i, *slots, &result)) {
            std::vector<RerunFailure> reruns;
            const long long start = MonotonicMs();
            result = RunSlotCheck(library, i, options, slots, &reruns);
            ms = static_cast<int32_t>(MonotonicMs() - start);
            FailsAsEarlier(result, reruns, i, *slots, &result);
        }
        WriteSlot(&slots->slots[i], result, ms);
    }
    slots->current = -1;
}

}  // namespace

// Out of memory where nothing can unwind is the running check's result.
int ValidateChildBody(const ValidateOptions& options, int from, CheckSlots* slots) {
    if (StepWriter write = IsolatedStepWriter()) write(("load " + options.library_path).c_str());
    SetOutOfMemoryRecorder([slots](const std::string& text) {
        if (slots->current < 0) return false;
        WriteSlot(&slots->slots[slots->current], Result(CheckStatus::ToolLimit, text));
        return true;
    });
    std::string error;
    auto library = ModuleLibrary::Load(options.library_path, &error);
    if (!library) {
        CopyText(slots->error, sizeof slots->error, error);
        return SE_EXIT_UNUSABLE;
    }
    RunChecksFrom(*library, options, from, slots);
    return SE_EXIT_OK;
}

}  // namespace validate

using validate::CheckSlots;

int64_t CheckTimeLimitMs(const std::string& name, const ValidateOptions& options) {
    int64_t limit = static_cast<int64_t>(options.timeout_s) * 1000;
    for (const CheckInfo& info : ValidationChecks()) {
        if (name != info.name) continue;
        limit +=
            int64_t{options.instances} * info.budget.instances * SE_VALIDATE_MS_PER_INSTANCE +
            (int64_t{info.budget.loads} + int64_t{options.load_cycles} * info.budget.cycled_loads) *
                SE_VALIDATE_MS_PER_LOAD;
    }
    return limit;
}

int RunValidateChild(const ValidateOptions& options, const std::string& mapping, int from) {
    // RunAsChild attaches the block before the body runs.
    return RunAsChild(mapping, [&] {
        return validate::ValidateChildBody(options, from, PayloadOf<CheckSlots>(IsolatedBlock()));
    });
}

std::vector<CheckReport> Validate(const ModuleLibrary& library, const ValidateOptions& options,
                                  const std::function<void(const CheckReport&)>& on_report) {
    // The slots live on the heap here; no child reads them.
    std::vector<CheckReport> reports;
    auto slots = std::make_unique<CheckSlots>();
    slots->role = validate::kRunAll;
    validate::RunChecksFrom(library, options, 0, slots.get());
    validate::HandOn(*slots, options, on_report, &reports).Upto(ValidationChecks().size());
    return reports;
}

ValidateRun ValidateFile(const ValidateOptions& options,
                         const std::function<void(const CheckReport&)>& on_report) {
    FileValidation validation(options, on_report);
    while (!validation.Done())
        if (!validation.Poll()) PauseBeforeNextPoll();
    return std::move(validation.Run());
}

}  // namespace semhost
