// A host for unit tests that call a module's objects directly:
//   - RecordingHost: a plain cdecl host callback that logs every request with
//     its six arguments and the side it came from (told by the record's
//     magic, since the two sides share request numbers), and answers from a
//     table (opcode -> answer), from its sample clock (HR_GET_SAMPLE_CLOCK)
//     and from a pin store of raw 4-byte values (GHR_GET_PIN_VALUE /
//     GHR_SET_PIN_VALUE). It copies every queued event during
//     HR_QUEUE_EVENT, since the event lives only for that call. A
//     RequestMatch picks requests out of the log.
//   - CheckRecorder: collects the framework's check reports while it lives.
//   - The platform seam (se_platform_tick_count, se_platform_ctrl_key_state)
//     of the module code linked into the program, answered from g_ticks and
//     g_ctrl_state.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "se_sdk2/se_checks.h"
#include "se_sdk2/se_records.h"
#include "semhost/core/Text.h"

namespace setest {

extern int32_t g_ticks;       // the tick count the seam reports
extern int16_t g_ctrl_state;  // the whole Ctrl key state: 0x8000 down, 0x0001 pressed since

enum class Side { Audio, Gui, Unknown };

struct HostRequest {
    void* record;
    int32_t opcode;
    int32_t index;
    int32_t value;
    void* ptr;
    float opt;
    Side side;
};

// A pattern of requests: a field left unset matches every request.
//     host.Requests(RequestMatch().From(Side::Gui).Opcode(GHR_SET_IDLE).Index(0))
class RequestMatch {
public:
    RequestMatch& From(Side side) { return Set(m_side, side); }
    RequestMatch& Opcode(int32_t opcode) { return Set(m_opcode, opcode); }
    RequestMatch& Index(int32_t index) { return Set(m_index, index); }
    RequestMatch& Value(int32_t value) { return Set(m_value, value); }
    RequestMatch& Record(const void* record) { return Set(m_record, record); }

    bool Matches(const HostRequest& request) const;

private:
    template <typename T>
    RequestMatch& Set(std::optional<T>& field, T value) {
        field = value;
        return *this;
    }
    std::optional<Side> m_side;
    std::optional<int32_t> m_opcode;
    std::optional<int32_t> m_index;
    std::optional<int32_t> m_value;
    std::optional<const void*> m_record;
};

// The one host that answers while it lives; a request with none is a test
// fault, reported on stderr before the program stops.
class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    static int32_t SE_CDECL Callback(void* record, int32_t opcode, int32_t index, int32_t value,
                                     void* ptr, float opt);

    // The logged requests that match, in order; the opcode form matches either side.
    std::vector<HostRequest> Requests(const RequestMatch& match) const;
    std::vector<HostRequest> Requests(int32_t opcode) const;
    std::vector<int32_t> Opcodes() const;

    // The pin store read as, and written with, a float.
    void SetFloatPin(int32_t index, float value);
    float FloatPin(int32_t index);

    std::vector<HostRequest> log;
    std::map<int32_t, int32_t> answers;  // opcode -> answer (default 0)
    uint32_t sample_clock = 0;           // answer to HR_GET_SAMPLE_CLOCK
    std::vector<SEEvent> queued;         // copies of HR_QUEUE_EVENT records
    // GUI pin store: the four bytes GHR_GET_PIN_VALUE writes for a pin.
    std::map<int32_t, uint32_t> pin_bits;
    std::set<int32_t> float_pins;  // GHR_SET_PIN_VALUE stores opt for these, value otherwise
    // When set, answers in place of the table and the pin store (after
    // logging). It must not throw: a host callback is a C function.
    std::function<int32_t(const HostRequest&)> on_request;

private:
    int32_t Answer(const HostRequest& request);
    static RecordingHost* s_current;
};

struct CheckReport {
    std::string expression;
    std::string source_file;
};

// Installs itself as the framework's check reporter and restores the
// previous one when it goes.
class CheckRecorder {
public:
    CheckRecorder();
    ~CheckRecorder();
    CheckRecorder(const CheckRecorder&) = delete;
    CheckRecorder& operator=(const CheckRecorder&) = delete;

    std::vector<CheckReport> reports;

private:
    static void Report(const char* expression, const char* source_file);
    static CheckRecorder* s_current;
    SECheckReporter m_previous;
};

// Float bits as the host stores them.
using semhost::FloatBits;

}  // namespace setest
