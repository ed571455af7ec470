// The frame every check runs in: its Context, which collects failures,
// warnings or the reason to skip and announces each step (so a crash can be
// placed), and the Session through which it drives instances.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "semhost/core/Host.h"
#include "semhost/core/LogText.h"
#include "semhost/core/Text.h"
#include "semhost/core/VirtualPlatform.h"
#include "semhost/fpu/Fpu.h"
#include "semhost/validate/Validate.h"

namespace semhost::validate {

enum : int32_t {
    kMaxReported = 12,  // failures listed per check
};

// A failure of a check run again inside another (env.foreign_runtimes
// reruns pins.walk in a copy loaded after other runtimes, say): the check,
// its own message and where it ran again.
struct RerunFailure {
    std::string check;
    std::string message;
    std::string where;
};

class Context {
public:
    // step (may be null) hears each step's name before it runs.
    Context(const ModuleLibrary& library, const ValidateOptions& options,
            void (*step)(const char* text))
        : m_library(library), m_options(options), m_step_out(step) {}

    const ModuleLibrary& Library() const { return m_library; }
    const ValidateOptions& Options() const { return m_options; }
    // Where steps are announced, for a check that runs other checks.
    void (*StepOut() const)(const char*) { return m_step_out; }

    // Each step starts with errno clear, so a failure that finds ENOMEM
    // there is one of an allocation that failed in that step.
    void Step(const std::string& step) {
        m_step = step;
        if (m_step_out) m_step_out(step.c_str());
        errno = 0;
    }
    // The current step with the call into the module that runs now.
    void CallStep(const LogEntry& call) {
        if (m_step_out) m_step_out((m_step + ": " + CallText(call)).c_str());
    }
    // The same text again (a flag raised on every call, say) is counted, not
    // repeated.
    void Fail(const std::string& why) {
        if (errno == ENOMEM && m_out_of_memory.empty())
            m_out_of_memory =
                "the module ran out of memory (an allocation failed) in step \"" + m_step + "\": ";
        ++m_failure_count;
        for (Failure& failure : m_failures) {
            if (failure.text == why) {
                ++failure.count;
                return;
            }
        }
        if (m_failures.size() < kMaxReported) m_failures.push_back({why, 1});
    }
    // A difference between two runs of the module. Where the library's time
    // is not all virtual (SetUncontrolled) the runs still agree unless the
    // module reads something the host does not control, and the failure says
    // so.
    void FailDiffer(const std::string& why) {
        m_differed = true;
        Fail(why);
    }
    void SetUncontrolled(const std::string& note) { m_uncontrolled = note; }
    // A failure of the check `name` run again here (`where` says how).
    void FailRerun(const std::string& where, const std::string& name, const std::string& message) {
        ++m_rerun_failure_count;
        m_reruns.push_back({name, message, where});
        Fail(where + name + ": " + message);
    }
    void Warn(const std::string& what) { m_warnings.push_back(what); }
    void Skip(const std::string& why) { m_skip = why; }
    bool Failed() const { return m_failure_count > 0; }
    // Of a failed check each of whose failures is that of a rerun check:
    // those (else none), so that a rerun that fails as the check itself did
    // can be said once.
    std::vector<RerunFailure> Reruns() const {
        if (m_failure_count == 0 || m_rerun_failure_count != m_failure_count) return {};
        return m_reruns;
    }

    CheckResult Result() const {
        CheckResult result;
        auto join = [](const std::vector<std::string>& items) {
            std::string text;
            for (const auto& item : items) text += (text.empty() ? "" : "; ") + item;
            return text;
        };
        if (m_failure_count > 0) {
            result.status = CheckStatus::Failed;
            result.message = m_out_of_memory;
            size_t shown = 0;
            for (const Failure& failure : m_failures) {
                const bool first = result.message.size() == m_out_of_memory.size();
                result.message += (first ? "" : "; ") + failure.text;
                if (failure.count > 1)
                    result.message += " (" + std::to_string(failure.count) + " times)";
                shown += failure.count;
            }
            if (m_failure_count > shown)
                result.message += "; and " + std::to_string(m_failure_count - shown) + " more";
            if (m_differed) result.message += m_uncontrolled;
        } else if (!m_skip.empty()) {
            result.status = CheckStatus::Skipped;
            result.message = m_skip;
        } else if (!m_warnings.empty()) {
            result.status = CheckStatus::Warning;
            result.message = join(m_warnings);
        }
        return result;
    }

private:
    const ModuleLibrary& m_library;
    const ValidateOptions& m_options;
    void (*m_step_out)(const char*);
    std::string m_step;
    struct Failure {
        std::string text;
        size_t count = 0;
    };
    std::vector<Failure> m_failures;
    size_t m_failure_count = 0;
    std::vector<std::string> m_warnings;
    std::string m_skip;
    std::string m_uncontrolled;  // said once after the failures when runs differed
    bool m_differed = false;
    std::string m_out_of_memory;  // where the module ran out of memory, if it did
    std::vector<RerunFailure> m_reruns;
    size_t m_rerun_failure_count = 0;
};

// A fresh Host over the library, the virtual platform at its start, and
// every call into the module announced as a step. Finish closes what is
// live and fails the check for every flag the host raised.
class Session {
public:
    Session(Context& context, bool describe_pins) : m_context(context), m_host(context.Library()) {
        VirtualPlatform::Reset();
        m_host.SetDescribePins(describe_pins);
        m_describe = describe_pins;
        m_host.SetCallHook([this](const LogEntry& call, bool returned) { OnCall(call, returned); });
    }
    ~Session() { Finish(); }

    // The Host every instance of the session lives in.
    Host& SessionHost() { return m_host; }

    Instance* New(const std::string& name) {
        m_context.Step("makeModule(MT_AUDIO, MT_GUI) for instance " + name +
                       (m_describe ? ", then OP_DESCRIBE_PIN 0, 1, ..." : ""));
        uint16_t cw = fpu::X87ControlWord();
        uint32_t mx = fpu::MxcsrControl();
        std::string error;
        Instance* instance = m_host.NewInstance(name, &error);
        if (m_watch_fpu && (cw != fpu::X87ControlWord() || mx != fpu::MxcsrControl()))
            m_context.Fail("makeModule or OP_DESCRIBE_PIN changed the FPU control words");
        if (!instance) m_context.Fail(error);
        return instance;
    }
    // New, OP_OPEN and GUI opcode 0.
    Instance* Started(const std::string& name) {
        Instance* instance = New(name);
        if (!instance) return nullptr;
        m_context.Step("OP_OPEN to instance " + name);
        m_host.Open(*instance);
        m_context.Step("GUI opcode 0 (initialise) to instance " + name);
        m_host.Initialise(*instance, 1);
        return instance;
    }
    void Close(Instance& instance) {
        m_context.Step("close instance " + instance.Name() + " (GUI opcode 1, OP_CLOSE)");
        m_host.Close(instance);
    }

    void WatchFpu() { m_watch_fpu = true; }

    void Finish() {
        if (m_finished) return;
        m_finished = true;
        for (auto& instance : m_host.Instances()) {
            if (!instance->Closed()) Close(*instance);
        }
        ReportFlags("");
    }
    // Fails the check for each flag raised since the last report.
    void ReportFlags(const std::string& where) {
        const auto& flags = m_host.Flags();
        for (; m_reported < flags.size(); ++m_reported)
            m_context.Fail(where + "host flagged: " + flags[m_reported].message);
    }

private:
    void OnCall(const LogEntry& call, bool returned) {
        if (!returned) {
            m_context.CallStep(call);
            m_cw = fpu::X87ControlWord();
            m_mxcsr = fpu::MxcsrControl();
            return;
        }
        if (!m_watch_fpu) return;
        uint16_t cw = fpu::X87ControlWord();
        uint32_t mx = fpu::MxcsrControl();
        if (cw != m_cw)
            m_context.Fail(CallText(call) + " changed the x87 control word from " + Hex(m_cw) +
                           " to " + Hex(cw));
        if (mx != m_mxcsr)
            m_context.Fail(CallText(call) + " changed MXCSR from " + Hex(m_mxcsr) + " to " +
                           Hex(mx));
        // Put the host's state back so each call is judged on its own.
        fpu::SetX87ControlWord(m_cw);
        fpu::SetMxcsr(m_mxcsr);
    }

    Context& m_context;
    Host m_host;
    bool m_describe = true;
    bool m_watch_fpu = false;
    bool m_finished = false;
    size_t m_reported = 0;
    uint16_t m_cw = 0;
    uint32_t m_mxcsr = 0;
};

}  // namespace semhost::validate
