// The validator's runner: the selected checks in catalogue order, a check
// whose dependency did not pass not run, each isolated (host/isolate). One
// child runs the checks, writing each result into its slot of the payload
// of the block it shares with the caller; after a check that crashed, hung
// or hit the tool's limit a fresh child goes on from the next check.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Checks.h"
#include "semhost/isolate/Child.h"
#include "semhost/isolate/Isolation.h"
#include "semhost/validate/Validate.h"

namespace semhost {

namespace {

enum : size_t {
    kSlotMessageMax = 16 * 1024,
    kErrorMax = SE_ISOLATE_STEP_MAX,
    kCheckSlots = 64,  // result slots: room for every row of the catalogue, and some more
};
static_assert(kCheckSlots >= validate::kCatalogueRows, "a result slot for every check");

struct Slot {
    volatile int32_t ready;  // 1 once status and message are written
    int32_t status;          // a CheckStatus
    int32_t ms;              // how long the check took in the child, -1 unknown
    char message[kSlotMessageMax];
};

// The validator's payload of the block a child shares with its parent.
struct CheckSlots {
    volatile int32_t current;  // catalogue index of the running check, -1 none
    char error[kErrorMax];     // why the library could not be used
    Slot slots[kCheckSlots];
};

void CopyText(char* to, size_t size, const std::string& from) {
    std::snprintf(to, size, "%s", from.c_str());
}

CheckResult Result(CheckStatus status, std::string message) {
    CheckResult result;
    result.status = status;
    result.message = std::move(message);
    return result;
}

void WriteSlot(Slot* slot, const CheckResult& result, int32_t ms = -1) {
    slot->status = static_cast<int32_t>(result.status);
    slot->ms = ms;
    CopyText(slot->message, sizeof slot->message, result.message);
    slot->ready = 1;
}

CheckResult FromSlot(const Slot& slot) {
    return Result(static_cast<CheckStatus>(slot.status),
                  std::string(slot.message, strnlen(slot.message, sizeof slot.message)));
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

// True, with *result saying so, when the check catalogue index i depends on
// did not pass; a check that was not selected is nothing to wait for. Every
// run order has a check's dependency before it (RunOrder).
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

// A failed check each of whose failures is a rerun check failing as that
// check did itself, earlier in the run (its message begins with the rerun's;
// in any run order, the slots that hold a result are the checks run before),
// meets no fault of its own: it is not run, naming the first, so one fault is
// one failure.
bool FailsAsEarlier(const CheckResult& result, const std::vector<validate::RerunFailure>& reruns,
                    size_t i, const CheckSlots& slots, CheckResult* repeated) {
    if (result.status != CheckStatus::Failed || reruns.empty()) return false;
    const auto& checks = ValidationChecks();
    for (const validate::RerunFailure& rerun : reruns) {
        bool earlier = false;
        for (size_t j = 0; j < checks.size() && !earlier; ++j) {
            const Slot& slot = slots.slots[j];
            if (j == i) continue;
            earlier = rerun.check == checks[j].name && Ready(slot, CheckStatus::Failed) &&
                      std::strncmp(slot.message, rerun.message.c_str(), rerun.message.size()) == 0;
        }
        if (!earlier) return false;
    }
    const validate::RerunFailure& first = reruns.front();
    std::string where = first.where.substr(0, first.where.find_last_not_of(": ") + 1);
    *repeated =
        Result(CheckStatus::NotRun, "not run: " + first.check + " did not pass, and rerun here (" +
                                        where + ") it fails the same way");
    return true;
}

// The check of catalogue index i, with what the module reported meanwhile.
CheckResult RunSlotCheck(const ModuleLibrary& library, size_t i, const ValidateOptions& options,
                         CheckSlots* slots, std::vector<validate::RerunFailure>* reruns) {
    IsolatedBeginItem();
    slots->current = static_cast<int32_t>(i);
    IsolatedProgress();
    CheckResult result;
    try {
        result = validate::RunCheckReruns(library, ValidationChecks()[i].name, options,
                                          IsolatedStepWriter(), reruns);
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

// The catalogue indices in the order the run takes them: options.order when
// it holds each index once (it reaches a Windows child on its command line),
// else the catalogue's own.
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

// The position in the run order after the check of catalogue index i.
int PositionAfter(const ValidateOptions& options, int32_t i) {
    const std::vector<size_t> order = RunOrder(options);
    const auto at = std::find(order.begin(), order.end(), static_cast<size_t>(i));
    return static_cast<int>(at - order.begin()) + 1;
}

// The checks from position `from` of the run order on, in this process, each
// result into its slot. A check whose dependency did not pass is not run.
void RunChecksFrom(const ModuleLibrary& library, const ValidateOptions& options, int from,
                   CheckSlots* slots) {
    const auto& checks = ValidationChecks();
    const std::vector<size_t> order = RunOrder(options);
    for (size_t at = static_cast<size_t>(from); at < order.size(); ++at) {
        const size_t i = order[at];
        if (!Selected(checks[i].name, options)) continue;
        CheckResult result;
        int32_t ms = -1;
        if (!DependencyFailed(i, *slots, &result)) {
            std::vector<validate::RerunFailure> reruns;
            const long long start = MonotonicMs();
            result = RunSlotCheck(library, i, options, slots, &reruns);
            ms = static_cast<int32_t>(MonotonicMs() - start);
            FailsAsEarlier(result, reruns, i, *slots, &result);
        }
        WriteSlot(&slots->slots[i], result, ms);
    }
    slots->current = -1;
}

// The child's work for ValidateFile: load, then the checks from position
// `from` of the run order on.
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

// Hands the results in the slots on in the run order, each once.
class HandOn {
public:
    HandOn(const CheckSlots& slots, const ValidateOptions& options,
           const std::function<void(const CheckReport&)>& on_report,
           std::vector<CheckReport>* reports)
        : m_slots(slots), m_order(RunOrder(options)), m_on_report(on_report), m_reports(reports) {}

    // The results before position `upto` of the run order not yet handed on.
    void Upto(size_t upto) {
        const auto& checks = ValidationChecks();
        for (; m_reported < upto && m_reported < m_order.size(); ++m_reported) {
            const Slot& slot = m_slots.slots[m_order[m_reported]];
            if (!slot.ready) continue;
            CheckReport report{checks[m_order[m_reported]].name, FromSlot(slot), slot.ms};
            if (m_on_report) m_on_report(report);
            m_reports->push_back(std::move(report));
        }
    }
    // The results before the running check, catalogue index `current`.
    void Before(int32_t current) {
        const auto at = std::find(m_order.begin(), m_order.end(), static_cast<size_t>(current));
        Upto(static_cast<size_t>(at - m_order.begin()));
    }

private:
    const CheckSlots& m_slots;
    const std::vector<size_t> m_order;
    const std::function<void(const CheckReport&)>& m_on_report;
    std::vector<CheckReport>* m_reports;
    size_t m_reported = 0;  // positions below this are handed on
};

// The time bound of what the child does now: the running check's own;
// outside a check, loading and start-up get the timeout, and the child's end
// after its checks (freeing the library, then the process's exit, which
// under wine on a busy machine has taken over 10 s after a thousand loads)
// three times it.
long long TimeLimitMs(const ValidateOptions& options, int32_t current, uint32_t progress) {
    if (current >= 0)
        return CheckTimeLimitMs(ValidationChecks()[static_cast<size_t>(current)].name, options);
    return options.timeout_s * 1000LL * (progress > 0 ? 3 : 1);
}

// A child that finished: after a check that has its result (the tool's
// limit) a fresh child goes on from the next; else the run is done.
int AfterFinish(const ValidateOptions& options, const CheckSlots& slots, ValidateRun* run) {
    const int32_t current = slots.current;
    if (current >= 0 && slots.slots[current].ready) return PositionAfter(options, current);
    if (slots.error[0]) {
        run->error = std::string(slots.error, strnlen(slots.error, sizeof slots.error));
        run->error_status = CheckStatus::Failed;
    }
    return -1;
}

// The cause a crash text names: how it crashed with what the module wrote
// last, or else with the call into the module it crashed in (instance
// numbers, pointers and times aside); empty when it names neither.
std::string CrashCause(const std::string& how) {
    const size_t wrote = how.find("; it wrote: ");
    const size_t step = how.find(" in step \"");
    const std::string kind = how.substr(0, std::min(wrote, step));
    if (wrote != std::string::npos)  // the sanitizer's lines carry the process id
        return kind + std::regex_replace(how.substr(wrote), std::regex("==[0-9]+=="), "==");
    const size_t end = how.rfind('"');
    if (step == std::string::npos || end <= step) return "";
    const std::string step_text = how.substr(step, end - step);
    const size_t colon = step_text.rfind(": ");
    if (colon == std::string::npos) return "";
    std::string call = step_text.substr(colon + 2);
    if (call.find("instance ") == std::string::npos) return "";
    call = std::regex_replace(call, std::regex("instance [0-9]+"), "instance");
    call = std::regex_replace(call, std::regex("ptr 0x[0-9a-f]+"), "ptr");
    return kind + " in " + std::regex_replace(call, std::regex(" at -?[0-9]+ ms$"), "");
}

// A check that crashed as one run before it did, of the same cause, meets no
// fault of its own: it is not run, naming the first, so one fault is one
// crash.
CheckResult CrashResult(const std::string& how, int32_t current, const CheckSlots& slots) {
    const std::string cause = CrashCause(how);
    for (int32_t j = 0; j < static_cast<int32_t>(validate::kCatalogueRows) && !cause.empty(); ++j) {
        const Slot& slot = slots.slots[j];
        if (j == current || !Ready(slot, CheckStatus::Crashed) ||
            CrashCause(FromSlot(slot).message) != cause)
            continue;
        return Result(CheckStatus::NotRun, std::string("not run: ") + ValidationChecks()[j].name +
                                               " did not pass, and this check crashed the same "
                                               "way: " +
                                               how);
    }
    return Result(CheckStatus::Crashed, how);
}

// A child that crashed or hung (`how` says which and where): the running
// check's result, and a fresh child goes on from the next; outside a check
// (loading, or its start-up code) it is the library's end.
int AfterFault(const ValidateOptions& options, bool hung, const std::string& how, CheckSlots* slots,
               ValidateRun* run) {
    const int32_t current = slots->current;
    const CheckStatus status = hung ? CheckStatus::Hung : CheckStatus::Crashed;
    if (current < 0) {
        run->error = options.library_path + ": " + how;
        run->error_status = status;
        return -1;
    }
    WriteSlot(&slots->slots[current],
              hung ? Result(status, how) : CrashResult(how, current, *slots));
    return PositionAfter(options, current);
}

}  // namespace

// A validation of one file: a child running the checks from position `from`
// of the run order on, watched a poll at a time; after a crash or hang a
// fresh child goes on from the next check.
struct FileValidation::State {
    ValidateOptions options;
    std::function<void(const CheckReport&)> on_report;
    ValidateRun run;
    SharedBlock* block = nullptr;
    std::unique_ptr<HandOn> hand_on;
    std::unique_ptr<Child> child;
    int from = 0;  // where the next child starts; -1 when the run is done
    bool done = false;
    uint32_t progress = 0;
    int32_t watched = -1;
    long long since = 0;

    CheckSlots* Slots() { return PayloadOf<CheckSlots>(block); }
    bool StartChild();
    bool Watch();
    void Finish();
};

bool FileValidation::State::StartChild() {
    ResetBlock(block);
    Slots()->current = -1;
    child = std::make_unique<Child>();
    std::string error;
    const int start = from;
    if (!child->Start(
            block, [this, start] { return ValidateChildBody(options, start, Slots()); },
            options.child_args + " --from " + std::to_string(from), &error)) {
        run.error = error;
        child.reset();
        return false;
    }
    progress = block->progress;
    watched = Slots()->current;
    since = MonotonicMs();
    return true;
}

// One look at the running child: true when it moved on (a new check, a
// step, or its end).
bool FileValidation::State::Watch() {
    CheckSlots* slots = Slots();
    int32_t current = slots->current;
    // The time bound starts anew with every check, and when the last one has
    // ended (the child is then only finishing).
    if (block->progress != progress || current != watched) {
        progress = block->progress;
        watched = current;
        since = MonotonicMs();
    }
    if (current >= 0) hand_on->Before(current);
    ChildEnding ending = child->Poll(block);
    current = slots->current;
    if (ending.ended && ending.finished) {
        from = AfterFinish(options, *slots, &run);
        child.reset();
        return true;
    }
    const long long limit_ms = TimeLimitMs(options, current, progress);
    // A check that began during the poll is judged from the next round on,
    // when its time is measured from its own start: here `since` is still
    // the start of the one before it, which may have taken longer than this
    // one may.
    const bool moved = block->progress != progress || current != watched;
    const bool hung = !ending.ended && !moved && MonotonicMs() - since >= limit_ms;
    if (!ending.ended && !hung) return moved;
    if (hung) child->Kill();
    const std::string how = hung ? HungText(limit_ms, block) : PlacedCrashText(ending.crash, block);
    from = AfterFault(options, hung, how, slots, &run);
    child.reset();
    return true;
}

void FileValidation::State::Finish() {
    if (hand_on) hand_on->Upto(ValidationChecks().size());
    if (block) FreeBlock(block);
    block = nullptr;
    done = true;
}

FileValidation::FileValidation(const ValidateOptions& options,
                               std::function<void(const CheckReport&)> on_report)
    : m(std::make_unique<State>()) {
    m->options = options;
    m->on_report = std::move(on_report);
    if (options.in_process) {
        std::string error;
        auto library = ModuleLibrary::Load(options.library_path, &error);
        if (!library)
            m->run.error = error;
        else
            m->run.reports = Validate(*library, options, m->on_report);
        m->done = true;
        return;
    }
    m->block = NewBlock(sizeof(CheckSlots));
    if (!m->block) {
        m->run.error = "cannot share memory with a child process";
        m->done = true;
        return;
    }
    m->hand_on = std::make_unique<HandOn>(*m->Slots(), m->options, m->on_report, &m->run.reports);
}

FileValidation::~FileValidation() {
    if (m->child) m->child->Kill();
    if (m->block) FreeBlock(m->block);
}

bool FileValidation::Poll() {
    if (m->done) return false;
    if (!m->child) {
        const bool more = m->from >= 0 && static_cast<size_t>(m->from) < ValidationChecks().size();
        if (!more || !m->StartChild()) m->Finish();
        return true;
    }
    return m->Watch();
}

bool FileValidation::Done() const {
    return m->done;
}

ValidateRun& FileValidation::Run() {
    return m->run;
}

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
        return ValidateChildBody(options, from, PayloadOf<CheckSlots>(IsolatedBlock()));
    });
}

std::vector<CheckReport> Validate(const ModuleLibrary& library, const ValidateOptions& options,
                                  const std::function<void(const CheckReport&)>& on_report) {
    // The slots live on the heap here; no child reads them.
    std::vector<CheckReport> reports;
    auto slots = std::make_unique<CheckSlots>();
    RunChecksFrom(library, options, 0, slots.get());
    HandOn(*slots, options, on_report, &reports).Upto(ValidationChecks().size());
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
