// One idle step of a module and mode against its floor, shared by the native
// benchmark (se_bench, the modules linked in) and the Windows one
// (se_bench_sem, the shipped .sem files loaded under wine).
//
// The step: Host::Idle, i.e. the host's GUI call, the framework's dispatcher,
// the module's OnIdle and its pin requests through the host callback. The
// floor: a GUI object of our own in a second host whose opcode 10 makes the
// same requests as literal calls into the same host callback (written out
// per set-up below and checked against the requests the module made).
//
// Step and floor are timed in interleaved rounds, the order alternating from
// round to round, so that a change in machine load hits both alike; the
// result is the median over the rounds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "semhost/core/Host.h"
#include "semhost/core/ModuleLibrary.h"

namespace sebench {

enum Setup { ROTAFLUX_SHUTTLE, ROTAFLUX_CLICK, HOLDMETER_MODE0, HOLDMETER_MODE1 };
inline constexpr Setup kSetups[] = {ROTAFLUX_SHUTTLE, ROTAFLUX_CLICK, HOLDMETER_MODE0,
                                    HOLDMETER_MODE1};
const char* SetupName(Setup setup);
// The name of the module the set-up drives.
const char* SetupModule(Setup setup);

// A new instance, opened and initialised; aborts when the host refuses one.
semhost::Instance* StartInstance(semhost::Host& host, const std::string& name);

struct IdleSummary {
    size_t requests = 0;  // requests one step makes
    size_t rounds = 0;    // rounds measured
    double step_ns = 0;   // median over the rounds, per call
    double floor_ns = 0;  // median over the rounds, per call
    double ratio = 0;     // median of the rounds' step / floor ratios
};

class IdleStep {
public:
    // `library` is the module of the set-up (SetupModule); it outlives this
    // object.
    IdleStep(semhost::ModuleLibrary& library, Setup setup);
    ~IdleStep();
    IdleStep(const IdleStep&) = delete;
    IdleStep& operator=(const IdleStep&) = delete;

    // Empty, or why the figures would be wrong: the module's requests are not
    // the floor's, or a host flagged a rule.
    std::string Error() const;

    // One round: `calls` steps and `calls` floor calls. When `counter` is
    // given, the increase of *counter over the steps only is added to
    // *counted (for an allocation count).
    void Round(int calls, const long long* counter = nullptr, long long* counted = nullptr);
    // The step's time of the last round, per call (for a benchmark's own clock).
    double LastStepNs() const { return m_step_ns.empty() ? 0.0 : m_step_ns.back(); }

    IdleSummary Summary() const;

private:
    Setup m_setup;
    semhost::ModuleLibrary& m_library;
    semhost::Host m_host;
    semhost::Instance* m_instance = nullptr;
    std::unique_ptr<semhost::ModuleLibrary> m_floor_library;
    std::unique_ptr<semhost::Host> m_floor_host;
    semhost::Instance* m_floor = nullptr;
    std::string m_error;
    size_t m_requests = 0;
    std::vector<double> m_step_ns, m_floor_ns, m_ratio;
};

}  // namespace sebench
