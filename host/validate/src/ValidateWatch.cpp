// The validator's runner, the parent's half: a FileValidation, the children
// that run the selected checks, watched a poll at a time (so one caller
// watches several validations). One child runs the checks in the run order;
// after a check that crashed, hung or hit the tool's limit a fresh child goes
// on from the next in that order. The check that takes longest and shares
// nothing with the others (kAloneCheck) runs in a child of its own, started
// first and alongside: the results are still handed on in the run order, each
// as the one child would have had it.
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
    for (; m_reported < upto && m_reported < m_order.size() && m_order[m_reported] != m_hold;
         ++m_reported) {
        const Slot& slot = m_slots.slots[m_order[m_reported]];
        if (!slot.ready) continue;
        CheckReport report{checks[m_order[m_reported]].name, FromSlot(slot), slot.ms};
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
int AfterFinish(const std::vector<size_t>& order, const CheckSlots& slots, ValidateRun* run) {
    const int32_t current = slots.current;
    if (current >= 0 && slots.slots[current].ready)
        return static_cast<int>(PositionOf(order, static_cast<size_t>(current))) + 1;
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

// A check that crashed as one run before it did (`earlier`: the catalogue
// indices run before it, of those whose slot holds a result), of the same
// cause, meets no fault of its own: it is not run, naming the first, so one
// fault is one crash.
CheckResult CrashResult(const std::string& how, int32_t current, const CheckSlots& slots,
                        const std::vector<size_t>& earlier) {
    const std::string cause = CrashCause(how);
    if (cause.empty()) return Result(CheckStatus::Crashed, how);
    for (size_t j : earlier) {
        const Slot& slot = slots.slots[j];
        if (static_cast<int32_t>(j) == current || !Ready(slot, CheckStatus::Crashed) ||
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
int AfterFault(const ValidateOptions& options, const std::vector<size_t>& order, bool hung,
               const std::string& how, CheckSlots* slots, ValidateRun* run) {
    const int32_t current = slots->current;
    const CheckStatus status = hung ? CheckStatus::Hung : CheckStatus::Crashed;
    if (current < 0) {
        run->error = options.library_path + ": " + how;
        run->error_status = status;
        return -1;
    }
    // Of the slots that hold a result, every one is of a check run before.
    WriteSlot(&slots->slots[current],
              hung ? Result(status, how) : CrashResult(how, current, *slots, order));
    return static_cast<int>(PositionOf(order, static_cast<size_t>(current))) + 1;
}

// How a poll found a child.
enum class ChildState { Running, Finished, Crashed, Hung };

// A child of the run over a block of its own, watched a poll at a time. The
// time bound starts anew with every check and every sign of progress, and
// when the last check has ended (the child is then only finishing).
class Watched {
public:
    explicit Watched(SharedBlock* block) : m_block(block), m_slots(PayloadOf<CheckSlots>(block)) {}
    ~Watched() { Kill(); }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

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
                options.child_args + " --from " + std::to_string(from), error)) {
            m_child.reset();
            return false;
        }
        m_running = true;
        m_progress = m_block->progress;
        m_watched = m_slots->current;
        m_since = MonotonicMs();
        return true;
    }

    // *moved: the child began a check or made progress during the poll.
    ChildState Poll(const ValidateOptions& options, bool* moved) {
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
            return ChildState::Finished;
        }
        const long long limit_ms = TimeLimitMs(options, current, m_progress);
        // A check that began during the poll is judged from the next round
        // on, when its time is measured from its own start: here `m_since`
        // is still the start of the one before it, which may have taken
        // longer than this one may.
        *moved = m_block->progress != m_progress || current != m_watched;
        const bool hung = !ending.ended && !*moved && MonotonicMs() - m_since >= limit_ms;
        if (!ending.ended && !hung) return ChildState::Running;
        if (hung) m_child->Kill();
        m_running = false;
        m_how = hung ? HungText(limit_ms, m_block) : PlacedCrashText(ending.crash, m_block);
        return hung ? ChildState::Hung : ChildState::Crashed;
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
// ended and the main child is past it in the run order: then every result
// before it is known, for its dependency and for a crash's comparison with
// the crashes before.
class Side {
public:
    Side(const ValidateOptions& options, const std::vector<size_t>& order, HandOn& hand_on)
        : m_options(options), m_hand_on(hand_on) {
        const int32_t index = AloneIndex(options);
        if (index < 0 || !(m_block = NewBlock(sizeof(CheckSlots)))) return;
        m_watched = std::make_unique<Watched>(m_block);
        const size_t at = PositionOf(order, static_cast<size_t>(index));
        std::string error;
        if (!m_watched->Start(options, static_cast<int>(at), kRunAloneOnly, index, &error)) return;
        m_index = index;  // else the main child runs it, as any other
        m_earlier.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(at));
        m_hand_on.Hold(static_cast<size_t>(index));
    }
    ~Side() {
        if (m_watched) m_watched->Kill();
        if (m_block) FreeBlock(m_block);
    }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    int32_t Index() const { return m_index; }
    // Its child still to be waited for.
    bool Running() const { return m_index >= 0 && m_watched->Running(); }

    // One poll, if it runs: true when it moved or ended.
    bool Poll() {
        if (!Running()) return false;
        bool moved = false;
        m_end = m_watched->Poll(m_options, &moved);
        return moved || m_end != ChildState::Running;
    }

    // Its result into `main` when it can be had (main_past: the main
    // child is past it); without a dependency that passed it is not run,
    // and its child is ended.
    void Resolve(CheckSlots* main, bool main_past) {
        if (m_index < 0 || m_resolved || !main_past) return;
        CheckResult result;
        int32_t ms = -1;
        if (DependencyFailed(static_cast<size_t>(m_index), *main, &result)) {
            m_watched->Kill();
        } else if (m_watched->Running()) {
            return;
        } else {
            result = Own(*main, &ms);
        }
        WriteSlot(&main->slots[m_index], result, ms);
        m_resolved = true;
        m_hand_on.Hold(SIZE_MAX);
    }

private:
    CheckResult Own(const CheckSlots& main, int32_t* ms) const {
        const CheckSlots& own = m_watched->Slots();
        if (m_end == ChildState::Hung) return Result(CheckStatus::Hung, m_watched->How());
        if (m_end == ChildState::Crashed)
            return CrashResult(m_watched->How(), m_index, main, m_earlier);
        if (own.slots[m_index].ready) {
            *ms = own.slots[m_index].ms;
            return FromSlot(own.slots[m_index]);
        }
        return Result(CheckStatus::Failed,
                      own.error[0] ? std::string(own.error, strnlen(own.error, sizeof own.error))
                                   : std::string("its child ended without a result"));
    }

    const ValidateOptions& m_options;
    HandOn& m_hand_on;
    SharedBlock* m_block = nullptr;
    std::unique_ptr<Watched> m_watched;
    int32_t m_index = -1;
    std::vector<size_t> m_earlier;  // the checks run before it, catalogue indices
    ChildState m_end = ChildState::Running;
    bool m_resolved = false;
};

}  // namespace

}  // namespace semhost::validate

namespace semhost {

using validate::ChildState;

// A validation of one file: the main child running the checks of its role
// from position `from` of the run order on, and the alone check's child
// alongside, each watched a poll at a time; after a crash or hang a fresh
// main child goes on from the next check.
struct FileValidation::State {
    ValidateOptions options;
    std::function<void(const CheckReport&)> on_report;
    ValidateRun run;
    std::vector<size_t> order;
    SharedBlock* block = nullptr;
    std::unique_ptr<validate::HandOn> hand_on;
    std::unique_ptr<validate::Watched> main;
    std::unique_ptr<validate::Side> side;
    int from = 0;  // where the next main child starts; -1 when its run is done
    bool done = false;
    bool past = false;  // the main child has gone past the alone check
    // How the main child ended when it crashed or hung and its result waits
    // (past the alone check, for that one's result: a crash is compared with
    // every one run before it); Running when none waits.
    ChildState fault = ChildState::Running;

    validate::CheckSlots* Slots() { return PayloadOf<validate::CheckSlots>(block); }
    bool PastAlone(int32_t current) const;
    bool StartMain();
    bool WatchMain();
    bool Settle();
    bool AfterMain();
    void Finish();
};

bool FileValidation::State::PastAlone(int32_t current) const {
    const int32_t alone = side->Index();
    return alone >= 0 && current >= 0 &&
           validate::PositionOf(order, static_cast<size_t>(current)) >
               validate::PositionOf(order, static_cast<size_t>(alone));
}

bool FileValidation::State::StartMain() {
    std::string error;
    const int32_t role = side->Index() >= 0 ? validate::kRunAllButAlone : validate::kRunAll;
    if (main->Start(options, from, role, side->Index(), &error)) return true;
    run.error = error;
    from = -1;
    return false;
}

// One look at the main child and the alone check's: true when either moved
// on (a new check, a step, or its end).
bool FileValidation::State::WatchMain() {
    validate::CheckSlots& slots = *Slots();
    const int32_t current = slots.current;
    past = past || PastAlone(current);
    side->Resolve(&slots, past);
    if (current >= 0) hand_on->Before(current);
    bool moved = false;
    const ChildState state = main->Poll(options, &moved);
    const bool side_moved = side->Poll();
    if (state == ChildState::Running) return moved || side_moved;
    if (state == ChildState::Finished) {
        from = validate::AfterFinish(order, slots, &run);
        return true;
    }
    fault = state;
    if (PastAlone(slots.current)) past = true;
    return true;
}

// A main child that crashed or hung: once the alone check's result is had
// (when the child was past it), the fault is the running check's result.
bool FileValidation::State::Settle() {
    validate::CheckSlots& slots = *Slots();
    if (PastAlone(slots.current)) {
        if (side->Running()) return side->Poll();
        side->Resolve(&slots, true);
    }
    from =
        validate::AfterFault(options, order, fault == ChildState::Hung, main->How(), &slots, &run);
    fault = ChildState::Running;
    return true;
}

// The main child's run is over: the alone check's child is awaited when its
// result is wanted (a run that went to its end went past every check; one
// that ended on an unusable library before it has no use for it).
bool FileValidation::State::AfterMain() {
    if (run.error.empty()) past = true;
    if (past && side->Running()) return side->Poll();
    if (past) side->Resolve(Slots(), true);
    Finish();
    return true;
}

void FileValidation::State::Finish() {
    side.reset();  // ends its child, if still running
    main.reset();
    hand_on->Hold(SIZE_MAX);
    hand_on->Upto(ValidationChecks().size());
    FreeBlock(block);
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
    m->block = NewBlock(sizeof(validate::CheckSlots));
    if (!m->block) {
        m->run.error = "cannot share memory with a child process";
        m->done = true;
        return;
    }
    m->order = validate::RunOrder(m->options);
    m->hand_on =
        std::make_unique<validate::HandOn>(*m->Slots(), m->options, m->on_report, &m->run.reports);
    m->main = std::make_unique<validate::Watched>(m->block);
}

FileValidation::~FileValidation() {
    m->side.reset();
    m->main.reset();  // kills a running child
    if (m->block) FreeBlock(m->block);
}

bool FileValidation::Poll() {
    State& s = *m;
    if (s.done) return false;
    if (!s.side) {  // first: it takes longest
        s.side = std::make_unique<validate::Side>(s.options, s.order, *s.hand_on);
        return true;
    }
    if (s.fault != ChildState::Running) return s.Settle();
    if (s.main->Running()) return s.WatchMain();
    const bool more = s.from >= 0 && static_cast<size_t>(s.from) < ValidationChecks().size();
    if (more && s.StartMain()) return true;
    return s.AfterMain();
}

bool FileValidation::Done() const {
    return m->done;
}

ValidateRun& FileValidation::Run() {
    return m->run;
}

}  // namespace semhost
