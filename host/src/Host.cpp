/*
 * Runs plug-in modules inside a simulated host: it makes an audio and a GUI record per instance,
 * calls into them and answers the requests they send back. Calls out go through BeginCall and
 * EndCall, which log them and track the nesting depth; requests come in through the static
 * Callback, which uses a process-wide record table to find the host and instance, and Request then
 * splits them by side. Pin changes are queued and delivered to the GUI once the outermost call has
 * ended. Time is simulated as well: a millisecond clock drives idle calls, and a sample clock
 * drives processing and queued events. An instance is made first, then opened before processing
 * and initialised before pin notifications, and closed last. Misuse on either side is recorded as
 * a flag and does not stop the run.
 */
#include "semhost/Host.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "semhost/VirtualPlatform.h"

namespace semhost {
namespace {

enum : int32_t {
    kMaxBlockSize = 8192,    // pin buffers hold this many samples
    kMaxTextLength = 65536,  // longest pin text taken from a module
};

// Every record the hosts of this process handed out, so the one plain host
// callback can tell its caller. A closed record stays listed (as closed) until
// its address is handed out again, so a late request from it is recognised.
struct RecordEntry {
    Host* host;
    // An id, not a pointer: once the instance has been forgotten, ById gives null for it instead
    // of a dangling address.
    int instance;
    Side side;
    // Set after the module's close call has returned, so requests made during the close itself are
    // still answered.
    bool closed;
};

// Built on first use, so a Host constructed during static initialisation elsewhere still finds a
// live map. The same holds for LiveHosts below.
std::map<void*, RecordEntry>& Records() {
    static std::map<void*, RecordEntry> records;
    return records;
}

std::vector<Host*>& LiveHosts() {
    static std::vector<Host*> hosts;
    return hosts;
}

// BeginCall sets this and the Host destructor clears it. It is not reset when a call ends, so
// between calls it still names the last host that called a module.
Host* g_calling_host = nullptr;  // the host whose call into a module is running

std::string Describe(const Instance& instance, Side side) {
    return "instance " + instance.Name() + (side == Side::Audio ? " (audio)" : " (GUI)");
}

// The side picks the table, because audio and GUI opcodes are separate sets. An opcode without a
// name comes out as "request" and its number, so a flag can be worded for any value.
std::string RequestText(Side side, int32_t opcode) {
    const char* name = side == Side::Audio ? AudioRequestName(opcode) : GuiRequestName(opcode);
    return name ? name : "request " + std::to_string(opcode);
}

// Copies the bytes, since reading a float through an integer pointer breaks the aliasing rules.
// 1.0f gives 0x3f800000. Instance::GetFloat is the reverse.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

// Gives null for an unknown opcode, so a caller must test the result before using it as a string,
// as RequestText does. GuiRequestName follows the same rule.
const char* AudioRequestName(int32_t opcode) {
    switch (opcode) {
        case HR_PIN_DATA:
            return "HR_PIN_DATA";
        case HR_PIN_QUERY:
            return "HR_PIN_QUERY";
        case HR_GET_SAMPLE_CLOCK:
            return "HR_GET_SAMPLE_CLOCK";
        case HR_TRANSMIT_PIN_STATUS:
            return "HR_TRANSMIT_PIN_STATUS";
        case HR_GET_PIN_BUFFER:
            return "HR_GET_PIN_BUFFER";
        case HR_GET_BUFFER_CLOCK:
            return "HR_GET_BUFFER_CLOCK";
        case HR_NOTHING_TO_PROCESS:
            return "HR_NOTHING_TO_PROCESS";
        case HR_GET_PIN_COUNT:
            return "HR_GET_PIN_COUNT";
        case HR_QUEUE_EVENT:
            return "HR_QUEUE_EVENT";
        case HR_PROCESS_FUNCTION_CHANGED:
            return "HR_PROCESS_FUNCTION_CHANGED";
        default:
            return nullptr;
    }
}

const char* GuiRequestName(int32_t opcode) {
    switch (opcode) {
        case GHR_SET_PIN_TEXT:
            return "GHR_SET_PIN_TEXT";
        case GHR_GET_PIN_TEXT:
            return "GHR_GET_PIN_TEXT";
        case GHR_REQUEST_8:
            return "GHR_REQUEST_8";
        case GHR_GET_PIN_VALUE:
            return "GHR_GET_PIN_VALUE";
        case GHR_SET_PIN_VALUE:
            return "GHR_SET_PIN_VALUE";
        case GHR_GET_PIN_WIDE_TEXT:
            return "GHR_GET_PIN_WIDE_TEXT";
        case GHR_REQUEST_18:
            return "GHR_REQUEST_18";
        case GHR_REQUEST_19:
            return "GHR_REQUEST_19";
        case GHR_QUERY_20:
            return "GHR_QUERY_20";
        case GHR_SET_IDLE:
            return "GHR_SET_IDLE";
        default:
            return nullptr;
    }
}

std::string DataTypeName(int32_t datatype) {
    switch (datatype) {
        case DT_ENUM:
            return "enum";
        case DT_BOOL:
            return "bool";
        case DT_FSAMPLE:
            return "fsample";
        case DT_FLOAT:
            return "float";
        case DT_INT:
            return "int";
        default:
            return "datatype " + std::to_string(datatype);
    }
}

// Words come out in the order of the table, whatever the bit values: IO_PRIVATE with IO_UI_DUAL
// gives "private, ui-dual". Bits outside the table are kept as one hex number at the end, so no
// set bit goes unreported, and 0 gives "none".
std::string FlagWords(int32_t flags) {
    static const struct {
        int32_t bit;
        const char* word;
    } kWords[] = {{IO_AUTO_REPEAT, "auto-repeat"},
                  {IO_PRIVATE, "private"},
                  {IO_UI_COMMUNICATION, "ui-communication"},
                  {IO_UI_DUAL, "ui-dual"},
                  {IO_PATCH_STORE, "patch-store"}};
    std::string words;
    // Unsigned, so that clearing bits and printing the rest as hex also work when the top bit is
    // set.
    uint32_t rest = static_cast<uint32_t>(flags);
    for (const auto& w : kWords) {
        if ((rest & static_cast<uint32_t>(w.bit)) == 0) continue;
        rest &= ~static_cast<uint32_t>(w.bit);
        words += (words.empty() ? "" : ", ") + std::string(w.word);
    }
    if (rest != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(rest));
        words += (words.empty() ? "" : ", ") + std::string(hex);
    }
    return words.empty() ? "none" : words;
}

float Instance::GetFloat(int32_t index) const {
    float value;
    uint32_t bits = Bits(index);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t Instance::GetInt(int32_t index) const {
    return static_cast<int32_t>(Bits(index));
}

// Buffers are made on demand, and a pin that is not asked for costs no samples. The outer vector
// gets its full size at the first request and each buffer is filled once, so later requests for a
// pin give the same address and keep what the module wrote there. An index outside the pin count
// gives null.
float* Instance::PinBuffer(int32_t index) {
    if (index < 0 || index >= m_pin_count) return nullptr;
    if (m_buffers.size() < static_cast<size_t>(m_pin_count))
        m_buffers.resize(static_cast<size_t>(m_pin_count));
    auto& buffer = m_buffers[static_cast<size_t>(index)];
    if (buffer.empty()) buffer.assign(kMaxBlockSize, 0.0f);
    return buffer.data();
}

// Joins the list that Callback falls back on when a request comes from an unlisted record and no
// host has called a module yet.
Host::Host(const ModuleLibrary& library) : m_library(library) {
    LiveHosts().push_back(this);
}

// Closes the instances while their records are still listed, so requests made during those closes
// reach this host. The table entries go next, since they hold a raw pointer to it. The closes run
// the call hook and the observer, if set, so whatever those refer to must outlive the host.
Host::~Host() {
    for (auto& instance : m_instances) {
        if (!instance->m_closed) Close(*instance);
    }
    for (auto it = Records().begin(); it != Records().end();) {
        it = it->second.host == this ? Records().erase(it) : std::next(it);
    }
    auto& hosts = LiveHosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
    if (g_calling_host == this) g_calling_host = nullptr;
}

// Appends a flag stamped with the virtual time and returns; the caller decides whether to carry
// on.
void Host::Raise(std::string message) {
    m_flags.push_back(Flag{VirtualPlatform::Time(), std::move(message)});
}

// Skips closed instances, so a name can be used again after a close. If two open instances share a
// name, the one created first is found.
Instance* Host::Find(const std::string& name) {
    for (auto& instance : m_instances) {
        if (instance->m_name == name && !instance->m_closed) return instance.get();
    }
    return nullptr;
}

// Also finds closed instances, which lets a late request be reported under the right name. Gaps in
// the ids, left by failed creations or by ForgetClosed, do no harm because the match is checked
// after the search.
Instance* Host::ById(int id) {
    // Ids grow with creation and m_instances keeps that order, so a binary
    // search finds one in log time: every request looks its instance up.
    auto it =
        std::lower_bound(m_instances.begin(), m_instances.end(), id,
                         [](const std::unique_ptr<Instance>& a, int b) { return a->m_id < b; });
    return it != m_instances.end() && (*it)->m_id == id ? it->get() : nullptr;
}

// Destroys the closed instances and drops their table entries, so pointers to them are dead
// afterwards. A late request from such a record is then reported as coming from an unknown one.
void Host::ForgetClosed() {
    for (const auto& instance : m_instances) {
        if (!instance->m_closed) continue;
        for (void* record :
             {static_cast<void*>(instance->m_audio), static_cast<void*>(instance->m_gui)}) {
            // A module may have been given the same address again for a newer record. The entry is
            // erased only if it still belongs to this host and this instance, otherwise the newer
            // record would be lost.
            auto found = Records().find(record);
            if (found != Records().end() && found->second.host == this &&
                found->second.instance == instance->m_id)
                Records().erase(found);
        }
    }
    m_instances.erase(
        std::remove_if(m_instances.begin(), m_instances.end(),
                       [](const std::unique_ptr<Instance>& i) { return i->m_closed; }),
        m_instances.end());
}

// Makes both records and lists each one as soon as it exists. On failure it sets the error text
// and returns null; the id stays used up. On success the host keeps ownership and the caller gets
// a plain pointer.
Instance* Host::NewInstance(const std::string& name, std::string* error) {
    auto instance = std::make_unique<Instance>();
    instance->m_name = name;
    instance->m_id = m_next_id++;
    instance->m_pin_count = m_pin_count;
    // The host handle is the instance itself; the callback checks that the
    // record still carries it.
    void* handle = instance.get();
    SEMakeModuleFn make = m_library.MakeModuleEntry();
    auto* audio = static_cast<SEAudioStruct*>(make(0, MT_AUDIO, &Host::Callback, handle));
    if (!audio) {
        *error = m_library.Label() + ": makeModule(0, MT_AUDIO) gave no record";
        return nullptr;
    }
    // Overwrites a closed entry left at the same address, which is how a reused address starts
    // afresh.
    Records()[audio] = RecordEntry{this, instance->m_id, Side::Audio, false};
    instance->m_audio = audio;
    auto* gui = static_cast<SEGuiStruct*>(make(0, MT_GUI, &Host::Callback, handle));
    Instance* raw = instance.get();
    // Moves the owning pointer, not the instance, so the handle given to the module stays correct.
    // This comes before the GUI check because the close call below needs ById to find the instance
    // when the module sends requests.
    m_instances.push_back(std::move(instance));
    if (!gui) {
        *error = m_library.Label() + ": makeModule(0, MT_GUI) gave no record";
        AudioCall(*raw, OP_CLOSE, 0, 0, nullptr, 0.0f);
        // Both sides are marked closed although no GUI record exists, so that Close and the
        // destructor leave this instance alone. It stays in the list until ForgetClosed removes
        // it.
        raw->m_audio_closed = raw->m_gui_closed = raw->m_closed = true;
        ReleaseRecords(*raw);
        return nullptr;
    }
    Records()[gui] = RecordEntry{this, raw->m_id, Side::Gui, false};
    raw->m_gui = gui;
    if (audio->magic != SE_MAGIC_AUDIO)
        Raise(Describe(*raw, Side::Audio) + ": record magic is not 'SEPL'");
    if (gui->magic != SE_MAGIC_GUI)
        Raise(Describe(*raw, Side::Gui) + ": record magic is not 'SEPM'");
    if (m_describe_pins) DescribePins(*raw);
    return raw;
}

// Asks for pin 0, 1, 2 and so on until the module answers 0. The limit ends the loop for a module
// that does not answer 0. As slots are appended in this order, a pin's index is also its position
// in m_pins, which the pin lookups in this class rely on.
void Host::DescribePins(Instance& instance) {
    for (int32_t i = 0; i < SE_MAX_PIN_DESCRIPTIONS; ++i) {
        SEPinProperties properties;
        // A field the module leaves unset then reads as zero or null instead of stack leftovers.
        std::memset(&properties, 0, sizeof properties);
        if (AudioCall(instance, OP_DESCRIBE_PIN, i, 0, &properties, 0.0f) == 0) break;
        PinSlot slot;
        slot.info.index = i;
        slot.info.name = properties.name ? properties.name : "";
        slot.info.direction = properties.direction;
        slot.info.datatype = properties.datatype;
        slot.info.flags = properties.flags;
        if (properties.datatype == DT_ENUM && properties.enum_list) {
            slot.info.has_enum_list = true;
            slot.info.enum_list = properties.enum_list;
        }
        instance.m_pins.push_back(std::move(slot));
    }
}

// Logs the call before it is made, so the requests it triggers come after it in the log. Returns
// an index rather than a reference, because those requests grow the log and may move its storage.
// The index is taken after the hook has run, so the hook must not make host calls.
size_t Host::BeginCall(Instance& instance, Side side, void* record, int32_t opcode, int32_t index,
                       int32_t value, void* ptr, float opt) {
    LogEntry entry;
    entry.kind = LogKind::Call;
    entry.side = side;
    entry.instance = instance.m_id;
    entry.record = record;
    entry.opcode = opcode;
    entry.index = index;
    entry.value = value;
    entry.ptr = ptr;
    entry.opt = opt;
    entry.time_ms = VirtualPlatform::Time();
    entry.sample_clock = m_sample_clock;
    // The depth before this call is counted: 0 for an outermost call, 1 for one made inside it.
    entry.depth = m_depth;
    m_log.push_back(entry);
    ++m_depth;
    g_calling_host = this;
    if (m_call_hook) m_call_hook(m_log.back(), false);
    return m_log.size() - 1;
}

// Completes the log entry, and after an outermost call does the work that had to wait: queued
// notifications, then the observer, then the log limit. A nested call returns early, so a module
// is not notified in the middle of another call.
void Host::EndCall(size_t entry, int32_t result) {
    --m_depth;
    m_log[entry].result = result;
    if (m_call_hook) m_call_hook(m_log[entry], true);
    if (m_depth > 0) return;
    // Copied now, because the deliveries below are calls of their own, and ending one of them may
    // clear the log.
    int id = m_log[entry].instance;
    DeliverPending();
    if (m_observer) {
        if (Instance* instance = ById(id)) m_observer(*instance);
    }
    // Past the limit the whole log is dropped, which is possible here because no running call
    // still needs its index. With a limit of 1000, the log is emptied when an outermost call ends
    // with 1001 or more entries. A limit of 0 keeps everything.
    if (m_log_limit != 0 && m_log.size() > m_log_limit && m_depth == 0) m_log.clear();
}

// Sends one opcode to the audio record and returns the module's answer. With the record closed or
// absent nothing is sent; the attempt is flagged and gives 0, which a caller can't tell from a
// real answer of 0.
int32_t Host::AudioCall(Instance& instance, int32_t opcode, int32_t index, int32_t value, void* ptr,
                        float opt) {
    if (instance.m_audio_closed || !instance.m_audio) {
        Raise(Describe(instance, Side::Audio) + ": host call after close (not sent)");
        return 0;
    }
    SEAudioStruct* record = instance.m_audio;
    size_t entry = BeginCall(instance, Side::Audio, record, opcode, index, value, ptr, opt);
    int32_t result = record->dispatcher(record, opcode, index, value, ptr, opt);
    // Marked after the dispatcher returns but before EndCall, so notifications and the observer
    // already see a closed record.
    if (opcode == OP_CLOSE) {
        instance.m_audio_closed = true;
        Records()[record].closed = true;
    }
    EndCall(entry, result);
    return result;
}

// The GUI twin of AudioCall. Closing also turns the idle timer off, so Advance no longer schedules
// this instance.
int32_t Host::GuiCall(Instance& instance, int32_t opcode, int32_t index, int32_t value, void* ptr,
                      float opt) {
    if (instance.m_gui_closed || !instance.m_gui) {
        Raise(Describe(instance, Side::Gui) + ": host call after close (not sent)");
        return 0;
    }
    SEGuiStruct* record = instance.m_gui;
    size_t entry = BeginCall(instance, Side::Gui, record, opcode, index, value, ptr, opt);
    int32_t result = record->dispatcher(record, opcode, index, value, ptr, opt);
    if (opcode == GOP_CLOSE) {
        instance.m_gui_closed = true;
        instance.m_idle_on = false;
        Records()[record].closed = true;
    }
    EndCall(entry, result);
    return result;
}

// A repeated open is flagged but still sent, so the module's reaction can be seen.
int32_t Host::Open(Instance& instance) {
    if (instance.m_opened) Raise(Describe(instance, Side::Audio) + ": OP_OPEN sent twice");
    instance.m_opened = true;
    return AudioCall(instance, OP_OPEN, 0, 0, nullptr, 0.0f);
}

// The mark is set before the call, so a pin change made while the module is initialising is queued
// and delivered once the call has ended.
int32_t Host::Initialise(Instance& instance, int32_t flag) {
    instance.m_initialised = true;
    return GuiCall(instance, GOP_INITIALISE, flag, 0, nullptr, 0.0f);
}

// Closes the GUI side first, then the audio side, skipping one that is already closed or was not
// made. Each should answer 1, and anything else is flagged. The instance stays in m_instances as
// closed, and a second Close does nothing.
void Host::Close(Instance& instance) {
    if (instance.m_closed) return;
    // Pending notifications of this instance die with it.
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [&](const Pending& p) { return p.instance == instance.m_id; }),
                    m_pending.end());
    if (!instance.m_gui_closed && instance.m_gui) {
        int32_t result = GuiCall(instance, GOP_CLOSE, 0, 0, nullptr, 0.0f);
        if (result != 1)
            Raise(Describe(instance, Side::Gui) + ": opcode 1 answered " + std::to_string(result) +
                  ", not 1");
    }
    if (!instance.m_audio_closed && instance.m_audio) {
        int32_t result = AudioCall(instance, OP_CLOSE, 0, 0, nullptr, 0.0f);
        if (result != 1)
            Raise(Describe(instance, Side::Audio) + ": OP_CLOSE answered " +
                  std::to_string(result) + ", not 1");
    }
    instance.m_closed = true;
    instance.m_idle_on = false;
    instance.m_events.clear();
}

// Marks the table entries without calling the module. The null tests matter because indexing the
// map with null would add an entry for it.
void Host::ReleaseRecords(Instance& instance) {
    if (instance.m_audio) Records()[instance.m_audio].closed = true;
    if (instance.m_gui) Records()[instance.m_gui].closed = true;
}

// Stores the raw 32 bits first, then queues the notification, so the module reads the new value
// when told. The queue is not merged: setting a pin to 1.0 and then 2.0 inside one call gives two
// notifications, and both read 2.0. Before initialisation the value is stored without notice.
void Host::SetPin(Instance& instance, int32_t index, uint32_t bits, bool notify) {
    if (!instance.HasPin(index)) {
        Raise(Describe(instance, Side::Gui) + ": no pin " + std::to_string(index) + " to set");
        return;
    }
    instance.m_pins[static_cast<size_t>(index)].bits = bits;
    if (notify && instance.m_initialised && !instance.m_gui_closed) {
        m_pending.push_back(Pending{instance.m_id, index});
    }
    // Inside a running call this is left to EndCall. Outside one, the observer runs here even if
    // nothing was sent, since the stored value may have changed.
    if (m_depth == 0) {
        DeliverPending();
        if (m_observer) m_observer(instance);
    }
}

void Host::SetPinFloat(Instance& instance, int32_t index, float value, bool notify) {
    SetPin(instance, index, FloatBits(value), notify);
}

void Host::SetPinInt(Instance& instance, int32_t index, int32_t value, bool notify) {
    SetPin(instance, index, static_cast<uint32_t>(value), notify);
}

// Stores the text without notifying the module or the observer; Notify does the telling. Unlike in
// SetPin, an unknown pin is ignored without a flag.
void Host::SetPinText(Instance& instance, int32_t index, const std::string& text) {
    if (instance.HasPin(index)) instance.m_pins[static_cast<size_t>(index)].text = text;
}

// Announces a pin without changing its value. The index is passed on unchecked, and a closed GUI
// is skipped without a flag.
void Host::Notify(Instance& instance, int32_t index) {
    if (!instance.m_initialised && !instance.m_gui_closed) {
        Raise(Describe(instance, Side::Gui) + ": GUI opcode 7 before opcode 0 (not sent)");
        return;
    }
    if (!instance.m_gui_closed) m_pending.push_back(Pending{instance.m_id, index});
    if (m_depth == 0) DeliverPending();
}

void Host::DeliverPending() {
    // One delivery loop at a time; a notification queued while one is being
    // delivered waits its turn instead of nesting.
    if (m_delivering || m_depth > 0) return;
    m_delivering = true;
    while (!m_pending.empty()) {
        // Copied and removed before the call, because code run during the call may add to the
        // queue.
        Pending next = m_pending.front();
        m_pending.pop_front();
        // Looked up by id, so a notification for an instance destroyed in the meantime is dropped.
        Instance* instance = ById(next.instance);
        if (instance && !instance->m_gui_closed) {
            // This call ends at depth 0 and so enters DeliverPending again through EndCall.
            // m_delivering turns that inner entry back, which keeps the stack flat however long
            // the queue is.
            GuiCall(*instance, GOP_PIN_CHANGED, next.pin, 0, nullptr, 0.0f);
        }
    }
    m_delivering = false;
}

void Host::IdleCall(Instance& instance) {
    GuiCall(instance, GOP_IDLE, 0, 0, nullptr, 0.0f);
}

// Sends idle calls at the current time, whether or not the module has its idle timer on, and
// leaves the schedule alone. It stops early if the GUI closes on the way.
void Host::Idle(Instance& instance, int32_t count) {
    for (int32_t i = 0; i < count && !instance.m_gui_closed; ++i) IdleCall(instance);
}

// Moves the clock forward and makes the idle calls that fall due, each at its own time. With start
// 100, an interval of 50 and the next idle at 150, Advance(120) calls at 150 and 200 and leaves
// the clock at 220; the next call stays set for 250. The interval must be above 0, or the same
// time would stay due and the loop would not end.
void Host::Advance(uint32_t ms) {
    const uint32_t start = static_cast<uint32_t>(VirtualPlatform::Time());
    for (;;) {
        // The earliest due time among all instances...
        bool any_due = false;
        uint32_t due_offset = 0;
        for (auto& instance : m_instances) {
            if (!instance->m_idle_on || instance->m_gui_closed) continue;
            // Distance from the start in unsigned arithmetic, which stays right when the 32-bit
            // clock wraps: start 0xfffffff0 and next idle 0x5 give 21. The end of the interval
            // counts as due.
            const uint32_t offset = static_cast<uint32_t>(instance->m_next_idle) - start;
            if (offset > ms) continue;
            if (!any_due || offset < due_offset) due_offset = offset;
            any_due = true;
        }
        if (!any_due) break;
        // ...then every instance due then, in the order they were created, in
        // one pass: a call changes only its own instance's schedule, and only
        // to a later time, so nobody else becomes due now. One pass per due
        // time keeps an interval linear in the number of instances.
        const uint32_t now = start + due_offset;
        // Set before the calls, so a module reading the clock sees its due time and not the end of
        // the interval.
        VirtualPlatform::SetTime(static_cast<int32_t>(now));
        // An index stays usable if code run during a call adds an instance and the vector moves
        // its storage.
        for (size_t i = 0; i < m_instances.size(); ++i) {
            Instance& instance = *m_instances[i];
            if (!instance.m_idle_on || instance.m_gui_closed) continue;
            if (static_cast<uint32_t>(instance.m_next_idle) != now) continue;
            // Scheduled before the call, so a stop and start inside it (which
            // schedules from now) lands on the same time.
            instance.m_next_idle =
                static_cast<int32_t>(now + static_cast<uint32_t>(m_idle_interval));
            IdleCall(instance);
        }
    }
    VirtualPlatform::SetTime(static_cast<int32_t>(start + ms));
}

// Jumps the clock without making idle calls, and moves each running timer by the same amount so
// its remaining wait is unchanged. From 100 to 1000, a timer due at 130 moves to 1030. Going back
// works too, as the unsigned difference wraps.
void Host::SetClock(int32_t ms) {
    uint32_t delta = static_cast<uint32_t>(ms) - static_cast<uint32_t>(VirtualPlatform::Time());
    for (auto& instance : m_instances) {
        if (instance->m_idle_on) {
            instance->m_next_idle =
                static_cast<int32_t>(static_cast<uint32_t>(instance->m_next_idle) + delta);
        }
    }
    VirtualPlatform::SetTime(ms);
}

// Calls the record's event function directly, not its dispatcher. In the log the call appears
// under SE_CALL_EVENT, with the event type as index and the time stamp as value.
void Host::DeliverEvent(Instance& instance, const SEEvent& event) {
    if (instance.m_audio_closed || !instance.m_audio) return;
    SEAudioStruct* record = instance.m_audio;
    SEEvent copy = event;  // the module gets the host's copy, valid during the call
    size_t entry = BeginCall(instance, Side::Audio, record, SE_CALL_EVENT, copy.event_type,
                             static_cast<int32_t>(copy.time_stamp), nullptr, 0.0f);
    record->event_function(record->object, &copy);
    EndCall(entry, 0);
}

// Delivers the events stamped with exactly the current sample clock, and returns whether there
// were any. With the clock at 64 and stamps 100, 64, 64 queued in that order, the second and third
// are delivered and the first stays.
bool Host::DeliverDueEvents(Instance& instance) {
    bool delivered = false;
    // Events due now, in the order they were queued; one queued during a
    // delivery for this very sample is delivered in the same pass.
    for (;;) {
        // Due events sort before the others, then by queue order. If the smallest is not due, none
        // is, and the pass ends.
        auto it =
            std::min_element(instance.m_events.begin(), instance.m_events.end(),
                             [&](const Instance::QueuedEvent& a, const Instance::QueuedEvent& b) {
                                 bool a_due = a.event.time_stamp == m_sample_clock;
                                 bool b_due = b.event.time_stamp == m_sample_clock;
                                 if (a_due != b_due) return a_due;
                                 return a.order < b.order;
                             });
        if (it == instance.m_events.end() || it->event.time_stamp != m_sample_clock) break;
        // Copied out and erased before the delivery, because the module may queue more events
        // during it, which can invalidate the iterator.
        SEEvent event = it->event;
        instance.m_events.erase(it);
        DeliverEvent(instance, event);
        delivered = true;
        if (instance.m_audio_closed) break;
    }
    return delivered;
}

// Processes one stretch of samples that no event interrupts; the offset counts from the start of
// the block.
void Host::ProcessSpan(Instance& instance, int32_t offset, int32_t count) {
    SEAudioStruct* record = instance.m_audio;
    // Read afresh for every span, since a module may swap its process function between calls. The
    // request announcing such a change is merely logged.
    SEProcessFn process = record->process_function;
    if (!process) {
        Raise(Describe(instance, Side::Audio) + ": process_function is null");
        return;
    }
    size_t entry =
        BeginCall(instance, Side::Audio, record, SE_CALL_PROCESS, offset, count, nullptr, 0.0f);
    process(record->object, offset, count);
    EndCall(entry, 0);
}

// Runs whole blocks, splitting each where an event falls. With a block of 96 from sample 0 and an
// event at 40, it processes 40 samples at offset 0, delivers the event, then processes 56 at
// offset 40. The sample clock belongs to the host, so processing one instance moves it for the
// others too.
void Host::Process(Instance& instance, int32_t blocks) {
    if (instance.m_audio_closed) return;
    if (!instance.m_opened) {
        Raise(Describe(instance, Side::Audio) +
              ": process function called before OP_OPEN (not called)");
        return;
    }
    // Capped at the length of the pin buffers, so a span can't reach past their end.
    const int32_t block = std::min<int32_t>(m_block_size, kMaxBlockSize);
    for (int32_t b = 0; b < blocks && !instance.m_audio_closed; ++b) {
        // Fixed for the whole block, while the sample clock advances with each span.
        instance.m_buffer_clock = m_sample_clock;
        int32_t position = 0;
        while (position < block && !instance.m_audio_closed) {
            DeliverDueEvents(instance);
            // Run up to the next event inside this block, or to its end.
            uint32_t span = static_cast<uint32_t>(block - position);
            for (const auto& queued : instance.m_events) {
                uint32_t distance = queued.event.time_stamp - m_sample_clock;
                // A distance of 0 is left out because an empty span would not move the position
                // on. The subtraction is unsigned, so a stamp behind the clock gives a huge
                // distance and does not shorten the span.
                if (distance > 0 && distance < span) span = distance;
            }
            ProcessSpan(instance, position, static_cast<int32_t>(span));
            // Advanced after the span, so a module asking for the sample clock while processing
            // gets the first sample of that span.
            m_sample_clock += span;
            position += static_cast<int32_t>(span);
        }
    }
}

// Keeps the text in the host so the pointer outlives the request. It holds until the next reply
// text, which may come from another instance of this host.
const char* Host::ReplyText(const std::string& text) {
    m_reply_text = text;
    return m_reply_text.c_str();
}

// Modules get this plain function, so the record's address is what leads back to its host and
// instance. Records are listed after makeModule returns, so a request made while a new record is
// being built usually takes the unlisted path. That path goes to the last calling host, or else
// the newest live one, and with no host at all answers 0.
int32_t SE_CDECL Host::Callback(void* record, int32_t opcode, int32_t index, int32_t value,
                                void* ptr, float opt) {
    auto found = Records().find(record);
    if (found == Records().end()) {
        Host* host =
            g_calling_host ? g_calling_host : (LiveHosts().empty() ? nullptr : LiveHosts().back());
        if (host)
            return host->Request(nullptr, Side::Audio, record, opcode, index, value, ptr, opt);
        return 0;
    }
    Host* host = found->second.host;
    Instance* instance = host->ById(found->second.instance);
    return host->Request(instance, found->second.side, record, opcode, index, value, ptr, opt);
}

// Answers one request and logs it with its result. The time, clocks and depth are those on
// arrival, but the entry is appended after the handling. A changed host handle or a request
// outside any call is flagged and still answered; an unknown or closed record gets 0.
int32_t Host::Request(Instance* instance, Side side, void* record, int32_t opcode, int32_t index,
                      int32_t value, void* ptr, float opt) {
    LogEntry entry;
    entry.kind = LogKind::Request;
    entry.side = side;
    entry.instance = instance ? instance->m_id : -1;
    entry.record = record;
    entry.opcode = opcode;
    entry.index = index;
    entry.value = value;
    entry.ptr = ptr;
    entry.opt = opt;
    entry.time_ms = VirtualPlatform::Time();
    entry.sample_clock = m_sample_clock;
    entry.depth = m_depth;

    int32_t result = 0;
    if (!instance) {
        char address[32];
        std::snprintf(address, sizeof address, "%p", record);
        Raise("request " + std::to_string(opcode) + " from record " + address +
              ", which this host does not know (answered 0)");
    } else {
        // Checked before the record is read, because the module may have freed a closed one.
        auto found = Records().find(record);
        bool closed = found != Records().end() && found->second.closed;
        if (closed) {
            Raise(Describe(*instance, side) + ": " + RequestText(side, opcode) +
                  " from a closed record (answered 0)");
        } else {
            void* handle = side == Side::Audio ? static_cast<SEAudioStruct*>(record)->host_handle
                                               : static_cast<SEGuiStruct*>(record)->host_handle;
            if (handle != static_cast<void*>(instance)) {
                Raise(Describe(*instance, side) + ": the record's host handle was changed");
            }
            if (m_depth == 0) {
                Raise(Describe(*instance, side) + ": " + RequestText(side, opcode) +
                      " outside any call of the host");
            }
            result = side == Side::Audio
                         ? AudioRequest(*instance, opcode, index, value, ptr, opt, entry)
                         : GuiRequest(*instance, opcode, index, value, ptr, opt, entry);
        }
    }
    entry.result = result;
    m_log.push_back(entry);
    return result;
}

int32_t Host::AudioRequest(Instance& instance, int32_t opcode, int32_t index, int32_t /*value*/,
                           void* ptr, float /*opt*/, LogEntry& /*entry*/) {
    // The shared refusal for a pin index out of range: it raises the flag and gives the 0 that the
    // request answers.
    auto bad_pin = [&]() {
        Raise(Describe(instance, Side::Audio) + ": " + RequestText(Side::Audio, opcode) +
              " for pin " + std::to_string(index) + ", outside 0.." +
              std::to_string(instance.m_pin_count - 1) + " (answered 0)");
        return 0;
    };
    switch (opcode) {
        case HR_GET_PIN_COUNT:
            return instance.m_pin_count;
        case HR_GET_SAMPLE_CLOCK:
            return static_cast<int32_t>(m_sample_clock);
        case HR_GET_PIN_BUFFER: {
            float* buffer = instance.PinBuffer(index);
            if (!buffer) return bad_pin();
            return static_cast<int32_t>(reinterpret_cast<intptr_t>(buffer));
        }
        // Gives the clock at the start of the block, the same for each valid pin. In a block that
        // began at 0 and was split at 40, this answers 0 during the second span while the sample
        // clock answers 40.
        case HR_GET_BUFFER_CLOCK:
            if (index < 0 || index >= instance.m_pin_count) return bad_pin();
            return static_cast<int32_t>(instance.m_buffer_clock);
        case HR_QUEUE_EVENT: {
            if (!ptr) {
                Raise(Describe(instance, Side::Audio) + ": HR_QUEUE_EVENT with a null event");
                return 0;
            }
            SEEvent event;
            // Copied, so the module may reuse its own event structure once the request returns.
            std::memcpy(&event, ptr, sizeof event);
            // A stamp behind the clock can never be delivered "when the clock
            // reaches it"; neither can one inside a span already processed.
            uint32_t behind = m_sample_clock - event.time_stamp;
            // Unsigned distance, with the upper half meaning a stamp ahead of the clock. At clock
            // 100, stamp 90 is 10 behind and is dropped, while stamp 110 gives 0xfffffff6 and is
            // kept.
            if (behind != 0 && behind < 0x80000000u) {
                Raise(Describe(instance, Side::Audio) + ": event for sample " +
                      std::to_string(event.time_stamp) + " queued at sample " +
                      std::to_string(m_sample_clock) + " (dropped)");
                return 0;
            }
            // The running number settles the order of events with the same stamp.
            instance.m_events.push_back(Instance::QueuedEvent{event, m_event_order++});
            return 0;
        }
        case HR_PIN_DATA:
        case HR_PIN_QUERY:
        case HR_TRANSMIT_PIN_STATUS:
        case HR_NOTHING_TO_PROCESS:
        case HR_PROCESS_FUNCTION_CHANGED:
            return 0;  // logged; no answer the modules use
        default:
            Raise(Describe(instance, Side::Audio) + ": unknown request " + std::to_string(opcode) +
                  " (answered 0)");
            return 0;
    }
}

int32_t Host::GuiRequest(Instance& instance, int32_t opcode, int32_t index, int32_t value,
                         void* ptr, float opt, LogEntry& /*entry*/) {
    // Finds the slot for the requested pin, or raises a flag and gives null. Each request then
    // decides what an unknown pin answers.
    auto pin = [&]() -> PinSlot* {
        if (instance.HasPin(index)) return &instance.m_pins[static_cast<size_t>(index)];
        Raise(Describe(instance, Side::Gui) + ": " + RequestText(Side::Gui, opcode) + " for pin " +
              std::to_string(index) + ", which the module does not describe (answered 0)");
        return nullptr;
    };
    switch (opcode) {
        case GHR_GET_PIN_VALUE: {
            PinSlot* slot = pin();
            if (!ptr) {
                Raise(Describe(instance, Side::Gui) + ": GHR_GET_PIN_VALUE with a null buffer");
                return 0;
            }
            // All four bytes, whatever the datatype: a module reads bool and enum
            // pins as 32-bit integers.
            uint32_t bits = slot ? slot->bits : 0;
            std::memcpy(ptr, &bits, sizeof bits);
            return 0;
        }
        case GHR_SET_PIN_VALUE: {
            PinSlot* slot = pin();
            if (!slot) return 0;
            // Not notified back: the GUI object made this change itself.
            slot->bits =
                slot->info.datatype == DT_FLOAT ? FloatBits(opt) : static_cast<uint32_t>(value);
            return 0;
        }
        case GHR_SET_PIN_TEXT: {
            PinSlot* slot = pin();
            if (!slot) return 0;
            if (!ptr) {
                Raise(Describe(instance, Side::Gui) + ": GHR_SET_PIN_TEXT with a null text");
                return 0;
            }
            const char* text = static_cast<const char*>(ptr);
            // The length is bounded, so a text without a terminator is read for at most
            // kMaxTextLength bytes; a longer one is cut there.
            slot->text.assign(text, strnlen(text, kMaxTextLength));
            return 0;
        }
        case GHR_GET_PIN_TEXT: {
            // An unknown pin is answered with a pointer to an empty text, not with 0, so the
            // module still gets a string it can read.
            PinSlot* slot = pin();
            return static_cast<int32_t>(
                reinterpret_cast<intptr_t>(ReplyText(slot ? slot->text : "")));
        }
        case GHR_GET_PIN_WIDE_TEXT: {
            PinSlot* slot = pin();
            // Each byte of the stored text is one 16-bit character: the texts a
            // script can give are ASCII.
            std::u16string wide;
            if (slot) {
                for (unsigned char c : slot->text) wide.push_back(static_cast<char16_t>(c));
            }
            // With no buffer the answer is the length in characters, without a terminator, so a
            // module can ask for the size first.
            if (!ptr) return static_cast<int32_t>(wide.size());
            if (value < 0) {
                Raise(Describe(instance, Side::Gui) +
                      ": GHR_GET_PIN_WIDE_TEXT with a negative capacity");
                return 0;
            }
            size_t capacity = static_cast<size_t>(value);
            size_t copied = std::min(capacity, wide.size());
            auto* out = static_cast<char16_t*>(ptr);
            std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(copied), out);
            // The terminator is written if there is room, and is not counted in the answer. For
            // "abc", capacity 4 writes three characters and a zero, capacity 3 writes the three
            // alone, and both answer 3; capacity 2 writes "ab" and answers 2.
            if (copied < capacity) out[copied] = 0;
            return static_cast<int32_t>(copied);
        }
        case GHR_SET_IDLE:
            if (index == 1) {
                // Switching on a timer that already runs keeps its schedule, so repeated requests
                // can't push the next idle call back. Switched on at 100 with an interval of 50,
                // the first call is due at 150.
                if (!instance.m_idle_on) {
                    instance.m_idle_on = true;
                    instance.m_next_idle =
                        static_cast<int32_t>(static_cast<uint32_t>(VirtualPlatform::Time()) +
                                             static_cast<uint32_t>(m_idle_interval));
                }
            } else if (index == 0) {
                instance.m_idle_on = false;
            } else {
                Raise(Describe(instance, Side::Gui) + ": GHR_SET_IDLE with index " +
                      std::to_string(index) + " (only 0 and 1 are defined; ignored)");
            }
            return 0;
        case GHR_REQUEST_8:
        case GHR_REQUEST_18:
        case GHR_REQUEST_19:
        case GHR_QUERY_20:
            return 0;  // logged; no meaning the modules rely on
        default:
            Raise(Describe(instance, Side::Gui) + ": unknown request " + std::to_string(opcode) +
                  " (answered 0)");
            return 0;
    }
}

}  // namespace semhost
