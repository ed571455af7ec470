// The stand-in host: instances of one module library, the host callback, the
// pin store, idle calls, the sample clock and event queue, and the request log.
//
// It meets the host contract exactly and is strict about it: every request a
// module sends is logged with all six arguments and the virtual time, and
// what a real host would not accept is flagged and answered 0.
//
// The life of an instance, as the host drives it:
//   1. NewInstance: makeModule(MT_AUDIO), makeModule(MT_GUI), then
//      OP_DESCRIBE_PIN for index 0, 1, ... until the module says no; the pin
//      store is typed by those descriptions (float for DT_FLOAT, int32 else).
//      HR_GET_PIN_COUNT is answered with the number of those descriptions
//      that belong on the audio side, unless SetPinCount fixed the answer.
//   2. Open: OP_OPEN to the audio object; Process calls its process function.
//   3. Initialise: GUI opcode 0. Pin changes from outside are notified with
//      GUI opcode 7 from then on (before it, a value is only stored).
//   4. While the GUI object has idle calls on, Advance makes GUI opcode 10
//      once every idle interval of virtual time.
//   5. Close: GUI opcode 1, then OP_CLOSE; the records are gone.
// Notifications are queued and delivered when the outermost call into the
// module returns, so no object is ever re-entered from inside its own request.
//
// A pin that lives on the audio side as well (an IO_UI_DUAL pin, or an
// audio-side pin of a datatype other than DT_FSAMPLE) carries a change to the
// audio object too: the host queues it for a sample clock (the one of now, so
// the start of the next block, or a later one given to SetPinAt), and when
// processing reaches that sample it writes the value into the variable the
// pin's description gave (ENUM 2 bytes, BOOL 1, FLOAT and INT 4; a pin
// without a variable gets no write) and delivers ET_PIN_STATUS with status 1
// and the audio-side index through the event entry, the block being cut there.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "se_sdk2/se_records.h"
#include "semhost/core/ModuleLibrary.h"

namespace semhost {

enum : int32_t {
    SE_DEFAULT_IDLE_INTERVAL_MS = 10,  // virtual ms between idle calls
    SE_DEFAULT_BLOCK_SIZE = 64,        // samples per process call
    SE_MAX_BLOCK_SIZE = 8192,          // samples a pin buffer holds; a longer block is cut to it
    SE_MAX_PIN_DESCRIPTIONS = 1024,    // describing stops here, whatever the module says
};

enum class Side { Audio, Gui };

enum class LogKind {
    Request,  // module -> host, through the host callback
    Call,     // host -> module: dispatcher, process function or event entry
};

// Host -> module calls that are not dispatcher opcodes, logged under these codes.
enum : int32_t {
    SE_CALL_PROCESS = -1000,  // process_function(object, offset, count): index offset, value count
    SE_CALL_EVENT = -1001,    // event_function(object, event): index type, value time stamp
};

struct LogEntry {
    LogKind kind = LogKind::Request;
    Side side = Side::Audio;
    int instance = -1;  // Instance::Id(), -1 when the record is unknown
    void* record = nullptr;
    int32_t opcode = 0;
    int32_t index = 0;
    int32_t value = 0;
    void* ptr = nullptr;
    float opt = 0.0f;
    int32_t time_ms = 0;        // virtual clock when it happened
    uint32_t sample_clock = 0;  // sample clock when it happened
    int32_t result = 0;         // what the host answered, or the module returned
    int depth = 0;              // nesting: 0 for a host call, 1 for a request inside it, ...
};

// Something a real host would not accept, or that breaks the contract.
struct Flag {
    int32_t time_ms = 0;
    std::string message;
};

struct PinInfo {
    int32_t index = 0;
    std::string name;
    int32_t direction = DR_IN;
    int32_t datatype = DT_FLOAT;
    int32_t flags = 0;
    bool has_enum_list = false;
    std::string enum_list;
};

// One pin of the store: its description and text. Its value is in
// Instance::PinBits().
struct PinSlot {
    PinInfo info;
    std::string text;          // for GHR_SET_PIN_TEXT / GHR_GET_PIN_TEXT / GHR_GET_PIN_WIDE_TEXT
    void* variable = nullptr;  // the description's variable_address: where changes are written
    int32_t audio_index = -1;  // its index among the audio-side descriptions, or -1
};

enum : int32_t {
    SE_PIN_STATUS_CHANGED = 1,  // the status of the host's ET_PIN_STATUS: the value changed once
};

class Host;
namespace detail {
struct RequestAnswers;  // the answers to the module's requests (HostRequests.cpp)
class GuardedBuffer;    // a pin buffer between guard zones (GuardedBuffer.h)
}  // namespace detail

class Instance {
public:
    Instance();
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const std::string& Name() const { return m_name; }
    int Id() const { return m_id; }
    SEAudioStruct* Audio() const { return m_audio; }
    SEGuiStruct* Gui() const { return m_gui; }
    bool Opened() const { return m_opened; }
    bool Initialised() const { return m_initialised; }
    bool Closed() const { return m_closed; }
    bool IdleOn() const { return m_idle_on; }

    const std::vector<PinSlot>& Pins() const { return m_pins; }
    // Whether audio-side pin `audio` (counted as HR_GET_PIN_BUFFER counts) is
    // an input of samples, whose buffer the host fills.
    bool AudioSampleInput(int32_t audio) const;
    bool HasPin(int32_t index) const {
        return index >= 0 && static_cast<size_t>(index) < m_pins.size();
    }
    // The pin values, one per pin in pin order, each kept as its four bytes: a
    // float for DT_FLOAT pins, a signed 32-bit integer for every other
    // datatype. Apart from the descriptions, so that the values an idle call
    // reads share a cache line or two however many instances there are.
    const std::vector<uint32_t>& PinBits() const { return m_bits; }
    uint32_t Bits(int32_t index) const { return m_bits.at(static_cast<size_t>(index)); }
    float GetFloat(int32_t index) const;
    int32_t GetInt(int32_t index) const;
    bool IsFloatPin(int32_t index) const {
        return m_pins.at(static_cast<size_t>(index)).info.datatype == DT_FLOAT;
    }
    // The host's answer to HR_GET_PIN_COUNT: the audio-side pins.
    int32_t AudioPinCount() const { return m_pin_count; }
    // The sample buffer HR_GET_PIN_BUFFER hands out for audio-side pin
    // `index`, SE_MAX_BLOCK_SIZE samples between guard zones; the host
    // flags what a module writes or reads outside what it may.
    float* PinBuffer(int32_t index);
    // Events the audio object queued and that are not delivered yet.
    size_t PendingEvents() const { return m_events.size(); }

private:
    friend class Host;
    friend struct detail::RequestAnswers;
    struct QueuedEvent {
        SEEvent event;
        uint64_t order;
        int32_t write_pin = -1;  // >= 0: a pin change of the host; the description to write
        uint32_t bits = 0;       // its value
    };

    // Whether the records table's entry for this side's record is still this
    // instance's own (see Host::ListRecord).
    bool& OwnsRecord(Side side) { return side == Side::Audio ? m_audio_own : m_gui_own; }

    std::string m_name;
    Host* m_host = nullptr;  // the host that made it
    int m_id = 0;
    SEAudioStruct* m_audio = nullptr;
    SEGuiStruct* m_gui = nullptr;
    bool m_audio_closed = false;
    bool m_gui_closed = false;
    bool m_audio_own = false;
    bool m_gui_own = false;
    bool m_opened = false;
    bool m_initialised = false;
    bool m_closed = false;
    bool m_idle_on = false;
    int32_t m_next_idle = 0;
    int32_t m_pin_count = 0;
    std::vector<PinSlot> m_pins;
    std::vector<uint32_t> m_bits;  // the values of m_pins
    // By audio pin, only those handed out: a host pin count far beyond the
    // descriptions (`pin-count 2147483647`) sizes nothing.
    std::unordered_map<size_t, std::unique_ptr<detail::GuardedBuffer>> m_buffers;
    // The audio pins with a buffer and the buffer (a map node, which stays
    // put), which the guards walk each block without a look-up.
    std::vector<std::pair<int32_t, detail::GuardedBuffer*>> m_guarded;
    uint64_t m_blocks = 0;  // blocks processed: the number of the one in progress
    uint32_t m_buffer_clock = 0;
    std::vector<QueuedEvent> m_events;
};

class Host {
public:
    explicit Host(const ModuleLibrary& library);
    ~Host();  // closes every live instance
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const ModuleLibrary& Library() const { return m_library; }

    // Settings, for instances created (pin count) or calls scheduled (idle
    // interval, at least 1 ms) afterwards. SetPinCount fixes the answer to
    // HR_GET_PIN_COUNT (any value, for tests of a module's side of it);
    // without it the answer is the number of audio-side descriptions.
    void SetPinCount(int32_t count) {
        m_pin_count = count;
        m_pin_count_fixed = true;
    }
    void SetIdleInterval(int32_t ms) { m_idle_interval = ms < 1 ? 1 : ms; }
    int32_t IdleInterval() const { return m_idle_interval; }
    void SetBlockSize(int32_t samples) { m_block_size = samples < 1 ? 1 : samples; }
    int32_t BlockSize() const { return m_block_size; }
    // false: NewInstance leaves the pin store empty and sends no OP_DESCRIBE_PIN
    // (the validator asks for the descriptions itself). Default true.
    void SetDescribePins(bool describe) { m_describe_pins = describe; }

    // Instances. NewInstance returns null and sets *error when makeModule
    // gives no record for either type.
    Instance* NewInstance(const std::string& name, std::string* error);
    Instance* Find(const std::string& name);
    const std::vector<std::unique_ptr<Instance>>& Instances() const { return m_instances; }

    // The lifecycle (see the header comment). Each returns the module's result.
    int32_t Open(Instance& instance);
    int32_t Initialise(Instance& instance, int32_t flag);
    // Runs `blocks` blocks of BlockSize() samples: events are delivered when the
    // sample clock reaches their stamp, the process function runs between them.
    void Process(Instance& instance, int32_t blocks);
    void Close(Instance& instance);

    // A pin changed from outside the GUI object: stored, then GUI opcode 7
    // (once the GUI object is initialised) when notify is true. With notify,
    // a pin on the audio side is also queued for the audio object at the
    // current sample clock (see the header comment); without, neither side
    // is told.
    void SetPin(Instance& instance, int32_t index, uint32_t bits, bool notify);
    // The same, with the audio object told at sample clock `sample` (now or
    // later; an earlier one is flagged and not queued).
    void SetPinAt(Instance& instance, int32_t index, uint32_t bits, uint32_t sample);
    void SetPinFloat(Instance& instance, int32_t index, float value, bool notify);
    void SetPinInt(Instance& instance, int32_t index, int32_t value, bool notify);
    void SetPinText(Instance& instance, int32_t index, const std::string& text);
    // GUI opcode 7 for `index` without a change.
    void Notify(Instance& instance, int32_t index);

    // Idle calls: `count` GUI opcode-10 calls now, whatever the idle state.
    void Idle(Instance& instance, int32_t count);
    // Advances virtual time by ms, making every idle call due on the way, each
    // with the clock at its time; ends with the clock at start + ms.
    void Advance(uint32_t ms);
    // Sets the virtual clock; scheduled idle calls keep their distance to it.
    void SetClock(int32_t ms);

    // Raw dispatcher calls, logged, with notifications delivered afterwards.
    int32_t AudioCall(Instance& instance, int32_t opcode, int32_t index, int32_t value, void* ptr,
                      float opt);
    int32_t GuiCall(Instance& instance, int32_t opcode, int32_t index, int32_t value, void* ptr,
                    float opt);
    // Delivers an event to the audio object now (stamp as given, no queueing).
    void DeliverEvent(Instance& instance, const SEEvent& event);

    uint32_t SampleClock() const { return m_sample_clock; }
    void SetSampleClock(uint32_t clock) { m_sample_clock = clock; }

    const std::vector<LogEntry>& Log() const { return m_log; }
    const std::vector<Flag>& Flags() const { return m_flags; }
    // With a limit, flags beyond `count` are only counted, so a module that
    // breaks a rule on every call does not fill memory. 0 (the default): all kept.
    void SetFlagLimit(size_t count) { m_flag_limit = count; }
    uint64_t FlagsDropped() const { return m_flags_dropped; }
    void ClearFlags() {
        m_flags.clear();
        m_flags_dropped = 0;
    }
    void ClearLog() { m_log.clear(); }
    // For soaks and benchmarks: once an outermost call has returned and the
    // log holds more than `entries`, it is emptied (its storage is kept), so
    // memory does not grow with the number of calls. 0 (the default): no limit.
    void SetLogLimit(size_t entries) { m_log_limit = entries; }
    // Called with every entry as it is logged: a call when it begins (its
    // result is not known yet), a request with the host's answer. With a log
    // limit this is how a caller sees every entry while keeping few.
    void SetLogObserver(std::function<void(const LogEntry&)> observer) {
        m_log_observer = std::move(observer);
    }
    // Forgets closed instances and their records, so a host that opened and
    // closed many instances holds nothing for them. A late request from a
    // forgotten record is flagged as coming from a record the host does not know.
    void ForgetClosed();
    // Called after every outermost call into the module returned and its
    // notifications were delivered, and after every outside pin change.
    void SetObserver(std::function<void(const Instance&)> observer) {
        m_observer = std::move(observer);
    }
    // Called right before every call into the module (dispatcher, process
    // function, event entry) with returned = false, and right after it returns
    // with returned = true and the entry's result set. For checks that watch
    // what a call leaves behind (the FPU state) or name the call that crashed.
    void SetCallHook(std::function<void(const LogEntry& call, bool returned)> hook) {
        m_call_hook = std::move(hook);
    }

    // The host callback that every object of every Host gets. Public so
    // tests can call it as a module would, with any record.
    static int32_t SE_CDECL Callback(void* record, int32_t opcode, int32_t index, int32_t value,
                                     void* ptr, float opt);

private:
    friend struct detail::RequestAnswers;
    struct Pending {
        Instance* slot;  // alive: Close and ForgetClosed drop its notifications
        int32_t pin;
    };

    int32_t Request(Instance* instance, Side side, bool closed, void* record, int32_t opcode,
                    int32_t index, int32_t value, void* ptr, float opt);
    void Raise(std::string message);
    // A log entry stamped with the clocks and the nesting depth of now.
    LogEntry NewEntry(LogKind kind, Side side, int instance, void* record, int32_t opcode,
                      int32_t index, int32_t value, void* ptr, float opt) const;
    size_t BeginCall(Instance& instance, Side side, void* record, int32_t opcode, int32_t index,
                     int32_t value, void* ptr, float opt);
    void EndCall(size_t entry, Instance& instance, int32_t result);
    // Lists `record` in the records table as `instance`'s side `side`. An
    // entry it replaces (a module that handed out the same address twice)
    // stops being its former instance's own: that instance's requests then
    // take the table lookup and get what the table says, as before.
    void ListRecord(void* record, Instance& instance, Side side);
    // Marks the table's entry for `record` closed, as its side is closed.
    void CloseRecord(void* record);
    // Asks the cache for the memory of the instances after index `i` that
    // Advance will call next, while instance `i` runs.
    void PrefetchAfter(size_t i) const;
    void DeliverPending();
    void DescribePins(Instance& instance);
    void StorePin(Instance& instance, int32_t index, uint32_t bits, bool notify, uint32_t sample);
    // Queues pin `index`'s change for the audio object at `sample`, when the
    // pin lives on the audio side and the module bound it.
    void QueuePinWrite(Instance& instance, int32_t index, uint32_t bits, uint32_t sample);
    void WritePin(Instance& instance, const Instance::QueuedEvent& write);
    void ProcessSpan(Instance& instance, int32_t offset, int32_t count);
    // The guards of the instance's buffers (HostGuards.cpp): set before a
    // process call, checked after it, and checked after every other
    // outermost call into the module.
    void ArmBuffers(Instance& instance, int32_t offset, int32_t count);
    void DisarmBuffers(Instance& instance, int32_t offset, int32_t count);
    void CheckBuffers(Instance& instance, const LogEntry& call);
    bool DeliverDueEvents(Instance& instance);
    void ReleaseRecords(Instance& instance);
    void IdleCall(Instance& instance);
    void ForgetName(const Instance& instance);
    const char* ReplyText(const std::string& text);

    const ModuleLibrary& m_library;
    std::vector<std::unique_ptr<Instance>> m_instances;
    std::unordered_multimap<std::string, Instance*> m_live_names;  // instances not closed
    int m_next_id = 1;
    int32_t m_pin_count = 0;
    bool m_pin_count_fixed = false;
    int32_t m_idle_interval = SE_DEFAULT_IDLE_INTERVAL_MS;
    int32_t m_block_size = SE_DEFAULT_BLOCK_SIZE;
    uint32_t m_sample_clock = 0;
    uint64_t m_event_order = 0;
    int m_depth = 0;
    bool m_delivering = false;
    std::deque<Pending> m_pending;
    std::vector<LogEntry> m_log;
    size_t m_log_limit = 0;
    std::vector<Flag> m_flags;
    size_t m_flag_limit = 0;
    uint64_t m_flags_dropped = 0;
    std::string m_reply_text;  // GHR_GET_PIN_TEXT's answer, valid until the next request
    std::function<void(const Instance&)> m_observer;
    std::function<void(const LogEntry&)> m_log_observer;
    std::function<void(const LogEntry&, bool)> m_call_hook;
    bool m_describe_pins = true;
};

}  // namespace semhost
