// The validator's runner, the parent's half: the children that run the
// selected checks, watched until each ends. One child runs the checks in
// catalogue order; after a check that crashed, hung or hit the tool's limit a
// fresh child goes on from the next. The check that takes longest and shares
// nothing with the others (kAloneCheck) runs in a child of its own, started
// first and alongside: the results are still handed on in catalogue order,
// each as the one child would have had it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Checks.h"
#include "RunnerSlots.h"
#include "semhost/isolate/Child.h"
#include "semhost/isolate/Isolation.h"
#include "semhost/validate/Validate.h"

namespace semhost::validate {

void HandOn::Upto(size_t upto) {
    const auto& checks = ValidationChecks();
    for (; m_reported < upto && m_reported < checks.size() && m_reported != m_hold; ++m_reported) {
        if (!m_slots.slots[m_reported].ready) continue;
        CheckReport report{checks[m_reported].name, FromSlot(m_slots.slots[m_reported])};
        if (m_on_report) m_on_report(report);
        m_reports->push_back(std::move(report));
    }
}

namespace {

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
int AfterFinish(const CheckSlots& slots, ValidateRun* run) {
    const int32_t current = slots.current;
    if (current >= 0 && slots.slots[current].ready) return current + 1;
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

// A check that crashed as one before it did, of the same cause, meets no
// fault of its own: it is not run, naming the first, so one fault is one
// crash.
CheckResult CrashResult(const std::string& how, int32_t current, const CheckSlots& slots) {
    const std::string cause = CrashCause(how);
    for (int32_t j = 0; j < current && !cause.empty(); ++j) {
        const Slot& slot = slots.slots[j];
        if (!Ready(slot, CheckStatus::Crashed) || CrashCause(FromSlot(slot).message) != cause)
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
    return current + 1;
}

// How a poll found a child.
enum class State { Running, Finished, Crashed, Hung };

// A child of the run over a block of its own, watched a poll at a time. The
// time bound starts anew with every check and every sign of progress, and
// when the last check has ended (the child is then only finishing).
class Watched {
public:
    explicit Watched(SharedBlock* block) : m_block(block), m_slots(PayloadOf<CheckSlots>(block)) {}

    CheckSlots& Slots() const { return *m_slots; }
    bool Running() const { return m_running; }
    // How it crashed or hung, after a poll that said so.
    const std::string& How() const { return m_how; }

    bool Start(const ValidateOptions& options, int from, int32_t role, int32_t alone,
               std::string* error) {
        ResetBlock(m_block);
        m_slots->current = -1;
        m_slots->role = role;
        m_slots->alone = alone;
        m_child = std::make_unique<Child>();
        CheckSlots* slots = m_slots;
        if (!m_child->Start(
                m_block, [&] { return ValidateChildBody(options, from, slots); },
                " --from " + std::to_string(from), error))
            return false;
        m_running = true;
        m_progress = m_block->progress;
        m_watched = m_slots->current;
        m_since = MonotonicMs();
        return true;
    }

    // *moved: the child began a check or made progress during the poll.
    State Poll(const ValidateOptions& options, bool* moved) {
        int32_t current = m_slots->current;
        if (m_block->progress != m_progress || current != m_watched) {
            m_progress = m_block->progress;
            m_watched = current;
            m_since = MonotonicMs();
        }
        ChildEnding ending = m_child->Poll(m_block);
        current = m_slots->current;
        if (ending.ended && ending.finished) {
            m_running = false;
            return State::Finished;
        }
        const long long limit_ms = TimeLimitMs(options, current, m_progress);
        // A check that began during the poll is judged from the next round
        // on, when its time is measured from its own start: here `m_since`
        // is still the start of the one before it, which may have taken
        // longer than this one may.
        *moved = m_block->progress != m_progress || current != m_watched;
        const bool hung = !ending.ended && !*moved && MonotonicMs() - m_since >= limit_ms;
        if (!ending.ended && !hung) return State::Running;
        if (hung) m_child->Kill();
        m_running = false;
        m_how = hung ? HungText(limit_ms, m_block) : PlacedCrashText(ending.crash, m_block);
        return hung ? State::Hung : State::Crashed;
    }

    void Kill() {
        if (m_running) m_child->Kill();
        m_running = false;
    }

private:
    SharedBlock* m_block;
    CheckSlots* m_slots;
    std::unique_ptr<Child> m_child;
    bool m_running = false;
    uint32_t m_progress = 0;
    int32_t m_watched = -1;
    long long m_since = 0;
    std::string m_how;
};

// The catalogue index of kAloneCheck when it runs in a child of its own: it
// is selected, so is another check, no check depends on it or reruns it
// (then its result is wanted by none), the options allow it, and this
// process may use two processors or more (on one, a second child's start is
// only a cost). Else -1: the one child runs it.
int32_t AloneIndex(const ValidateOptions& options) {
    if (!options.alongside || ProcessorsAvailable() < 2) return -1;
    const auto& checks = ValidationChecks();
    int32_t alone = -1;
    bool others = false;
    for (size_t i = 0; i < checks.size(); ++i) {
        if (checks[i].depends && std::strcmp(checks[i].depends, kAloneCheck) == 0) return -1;
        if (!Selected(checks[i].name, options)) continue;
        if (std::strcmp(checks[i].name, kAloneCheck) == 0)
            alone = static_cast<int32_t>(i);
        else
            others = true;
    }
    for (const char* rerun : RerunNames(RerunSet(kRerunInLoadedCopy | kRerunInCallerState)))
        if (std::strcmp(rerun, kAloneCheck) == 0) return -1;
    return others ? alone : -1;
}

// The alone check's child. Its result goes into the main slots once it has
// ended and the main child is past it: then every result before it is known,
// for its dependency and for a crash's comparison with the crashes before.
class Side {
public:
    Side(const ValidateOptions& options, HandOn& hand_on) : m_options(options), m_hand_on(hand_on) {
        const int32_t index = AloneIndex(options);
        if (index < 0 || !(m_block = NewBlock(sizeof(CheckSlots)))) return;
        m_watched = std::make_unique<Watched>(m_block);
        std::string error;
        if (!m_watched->Start(options, index, kRunAloneOnly, index, &error)) return;
        m_index = index;  // else the main child runs it, as any other
        m_hand_on.Hold(static_cast<size_t>(index));
    }
    ~Side() {
        if (m_watched) m_watched->Kill();
        if (m_block) FreeBlock(m_block);
    }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    int32_t Index() const { return m_index; }

    // One poll, if it runs: true when it moved.
    bool Poll() {
        if (m_index < 0 || !m_watched->Running()) return false;
        bool moved = false;
        m_end = m_watched->Poll(m_options, &moved);
        return moved;
    }
    void Wait() {
        while (m_index >= 0 && m_watched->Running())
            if (!Poll()) PauseBeforeNextPoll();
    }

    // Its result into `main` when it can be had (main_past: the main
    // child is past it); without a dependency that passed it is not run,
    // and its child is ended.
    void Resolve(CheckSlots* main, bool main_past) {
        if (m_index < 0 || m_resolved || !main_past) return;
        CheckResult result;
        if (DependencyFailed(static_cast<size_t>(m_index), *main, &result)) {
            m_watched->Kill();
        } else if (m_watched->Running()) {
            return;
        } else {
            result = Own(*main);
        }
        WriteSlot(&main->slots[m_index], result);
        m_resolved = true;
        m_hand_on.Hold(SIZE_MAX);
    }

private:
    CheckResult Own(const CheckSlots& main) const {
        const CheckSlots& own = m_watched->Slots();
        if (m_end == State::Hung) return Result(CheckStatus::Hung, m_watched->How());
        if (m_end == State::Crashed) return CrashResult(m_watched->How(), m_index, main);
        if (own.slots[m_index].ready) return FromSlot(own.slots[m_index]);
        return Result(CheckStatus::Failed,
                      own.error[0] ? std::string(own.error, strnlen(own.error, sizeof own.error))
                                   : std::string("its child ended without a result"));
    }

    const ValidateOptions& m_options;
    HandOn& m_hand_on;
    SharedBlock* m_block = nullptr;
    std::unique_ptr<Watched> m_watched;
    int32_t m_index = -1;
    State m_end = State::Running;
    bool m_resolved = false;
};

// The main child running the checks of its role from `from` on, watched
// until it ends, with the alone check's child alongside: the index a fresh
// child goes on from, or -1 when the run is done. *past: the main child has
// gone past the alone check.
int WatchMain(const ValidateOptions& options, Watched& main, int from, Side& side, HandOn& hand_on,
              ValidateRun* run, bool* past) {
    std::string error;
    const int32_t role = side.Index() >= 0 ? kRunAllButAlone : kRunAll;
    if (!main.Start(options, from, role, side.Index(), &error)) {
        run->error = error;
        return -1;
    }
    CheckSlots& slots = main.Slots();
    for (;;) {
        const int32_t current = slots.current;
        if (current > side.Index()) *past = true;
        side.Resolve(&slots, *past);
        if (current >= 0) hand_on.Upto(static_cast<size_t>(current));
        bool moved = false;
        const State state = main.Poll(options, &moved);
        const bool side_moved = side.Poll();
        if (state == State::Running) {
            if (!moved && !side_moved) PauseBeforeNextPoll();
            continue;
        }
        if (state == State::Finished) return AfterFinish(slots, run);
        // A crash is compared with every one before it, the alone check's
        // included.
        if (side.Index() >= 0 && slots.current > side.Index()) {
            *past = true;
            side.Wait();
            side.Resolve(&slots, true);
        }
        return AfterFault(options, state == State::Hung, main.How(), &slots, run);
    }
}

}  // namespace

void WatchRun(const ValidateOptions& options, SharedBlock* block,
              const std::function<void(const CheckReport&)>& on_report, ValidateRun* run) {
    CheckSlots& slots = *PayloadOf<CheckSlots>(block);
    HandOn hand_on(slots, on_report, &run->reports);
    const size_t count = ValidationChecks().size();
    {
        Side side(options, hand_on);  // first: it takes longest
        Watched main(block);
        bool past = false;
        for (int from = 0; from >= 0 && static_cast<size_t>(from) < count;)
            from = WatchMain(options, main, from, side, hand_on, run, &past);
        // A run that went to its end went past every check; one that ended
        // on an unusable library before the alone check has no use for it.
        if (run->error.empty()) past = true;
        if (past) {
            side.Wait();
            side.Resolve(&slots, true);
        }
    }
    hand_on.Hold(SIZE_MAX);
    hand_on.Upto(count);
}

}  // namespace semhost::validate
