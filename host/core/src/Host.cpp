// The instances of one host: creating and describing them, their lifecycle,
// and the calls into the module with their log entries.
#include "semhost/core/Host.h"

#include <algorithm>
#include <cstring>

#include "GuardedBuffer.h"
#include "HostRecords.h"
#include "semhost/core/EntryCalls.h"
#include "semhost/core/Names.h"
#include "semhost/core/Text.h"
#include "semhost/core/VirtualPlatform.h"

namespace semhost {

using detail::AudioInput;
using detail::Describe;
using detail::g_called;
using detail::g_calling_host;
using detail::LiveHosts;
using detail::RecordEntry;
using detail::Records;

float Instance::GetFloat(int32_t index) const {
    return FloatFromBits(Bits(index));
}

int32_t Instance::GetInt(int32_t index) const {
    return static_cast<int32_t>(Bits(index));
}

Instance::Instance() = default;
Instance::~Instance() = default;

float* Instance::PinBuffer(int32_t index) {
    if (index < 0 || index >= m_pin_count) return nullptr;
    auto& buffer = m_buffers[static_cast<size_t>(index)];
    if (!buffer) {
        buffer = std::make_unique<detail::GuardedBuffer>(AudioInput(m_pins, index));
        // No memory for it (Windows gives none rather than throwing): no buffer.
        if (!buffer->Data()) {
            buffer.reset();
            return nullptr;
        }
        m_guarded.emplace_back(index, buffer.get());
    }
    return buffer->Data();
}

Host::Host(const ModuleLibrary& library) : m_library(library) {
    LiveHosts().push_back(this);
}

Host::~Host() {
    for (auto& instance : m_instances) {
        if (!instance->m_closed) Close(*instance);
    }
    if (g_called && g_called->m_host == this) g_called = nullptr;
    for (auto it = Records().begin(); it != Records().end();) {
        it = it->second.host == this ? Records().erase(it) : std::next(it);
    }
    // A hash table keeps its buckets when emptied; the last host gives them
    // back, so a process holds nothing for hosts that are gone.
    if (Records().empty()) detail::RecordMap().swap(Records());
    auto& hosts = LiveHosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
    if (g_calling_host == this) g_calling_host = nullptr;
}

void Host::Raise(std::string message) {
    if (m_flag_limit != 0 && m_flags.size() >= m_flag_limit) {
        ++m_flags_dropped;
        return;
    }
    m_flags.push_back(Flag{VirtualPlatform::Time(), std::move(message)});
}

Instance* Host::Find(const std::string& name) {
    // The earliest live instance of that name, as a scan in creation order
    // would find it, without the scan: a script checks every new name.
    auto [begin, end] = m_live_names.equal_range(name);
    Instance* found = nullptr;
    for (auto it = begin; it != end; ++it) {
        if (!found || it->second->m_id < found->m_id) found = it->second;
    }
    return found;
}

void Host::ForgetName(const Instance& instance) {
    auto [begin, end] = m_live_names.equal_range(instance.m_name);
    for (auto it = begin; it != end; ++it) {
        if (it->second == &instance) {
            m_live_names.erase(it);
            return;
        }
    }
}

void Host::ForgetClosed() {
    for (const auto& instance : m_instances) {
        if (!instance->m_closed) continue;
        if (g_called == instance.get()) g_called = nullptr;
        for (void* record :
             {static_cast<void*>(instance->m_audio), static_cast<void*>(instance->m_gui)}) {
            auto found = Records().find(record);
            if (found != Records().end() && found->second.host == this &&
                found->second.instance == instance->m_id)
                Records().erase(found);
        }
    }
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [](const Pending& p) { return p.slot->m_closed; }),
                    m_pending.end());
    m_instances.erase(
        std::remove_if(m_instances.begin(), m_instances.end(),
                       [](const std::unique_ptr<Instance>& i) { return i->m_closed; }),
        m_instances.end());
}

Instance* Host::NewInstance(const std::string& name, std::string* error) {
    auto instance = std::make_unique<Instance>();
    instance->m_name = name;
    instance->m_host = this;
    instance->m_id = m_next_id++;
    // The host handle is the instance itself; the callback checks that the
    // record still carries it.
    void* handle = instance.get();
    SEMakeModuleFn make = m_library.MakeModuleEntry();
    auto* audio =
        static_cast<SEAudioStruct*>(gate::Make(make, 0, MT_AUDIO, &Host::Callback, handle));
    if (!audio) {
        *error = m_library.Label() + ": makeModule(0, MT_AUDIO) gave no record";
        return nullptr;
    }
    ListRecord(audio, *instance, Side::Audio);
    instance->m_audio = audio;
    auto* gui = static_cast<SEGuiStruct*>(gate::Make(make, 0, MT_GUI, &Host::Callback, handle));
    Instance* raw = instance.get();
    m_instances.push_back(std::move(instance));
    if (!gui) {
        *error = m_library.Label() + ": makeModule(0, MT_GUI) gave no record";
        AudioCall(*raw, OP_CLOSE, 0, 0, nullptr, 0.0f);
        raw->m_audio_closed = raw->m_gui_closed = raw->m_closed = true;
        ReleaseRecords(*raw);
        return nullptr;
    }
    ListRecord(gui, *raw, Side::Gui);
    raw->m_gui = gui;
    m_live_names.emplace(raw->m_name, raw);
    if (audio->magic != SE_MAGIC_AUDIO)
        Raise(Describe(*raw, Side::Audio) + ": record magic is not 'SEPL'");
    if (gui->magic != SE_MAGIC_GUI)
        Raise(Describe(*raw, Side::Gui) + ": record magic is not 'SEPM'");
    if (m_describe_pins) DescribePins(*raw);
    if (m_pin_count_fixed) raw->m_pin_count = m_pin_count;
    return raw;
}

void Host::DescribePins(Instance& instance) {
    for (int32_t i = 0; i < SE_MAX_PIN_DESCRIPTIONS; ++i) {
        SEPinProperties properties;
        std::memset(&properties, 0, sizeof properties);
        if (AudioCall(instance, OP_DESCRIBE_PIN, i, 0, &properties, 0.0f) == 0) break;
        PinSlot slot;
        slot.info.index = i;
        slot.info.name = properties.name ? properties.name : "";
        slot.info.direction = properties.direction;
        slot.info.datatype = properties.datatype;
        slot.info.flags = properties.flags;
        slot.variable = properties.variable_address;
        if (SEBelongsOnAudioSide(properties)) slot.audio_index = instance.m_pin_count++;
        if (properties.datatype == DT_ENUM && properties.enum_list) {
            slot.info.has_enum_list = true;
            slot.info.enum_list = properties.enum_list;
        }
        instance.m_pins.push_back(std::move(slot));
        instance.m_bits.push_back(0);
    }
}

LogEntry Host::NewEntry(LogKind kind, Side side, int instance, void* record, int32_t opcode,
                        int32_t index, int32_t value, void* ptr, float opt) const {
    LogEntry entry;
    entry.kind = kind;
    entry.side = side;
    entry.instance = instance;
    entry.record = record;
    entry.opcode = opcode;
    entry.index = index;
    entry.value = value;
    entry.ptr = ptr;
    entry.opt = opt;
    entry.time_ms = VirtualPlatform::Time();
    entry.sample_clock = m_sample_clock;
    entry.depth = m_depth;
    return entry;
}

size_t Host::BeginCall(Instance& instance, Side side, void* record, int32_t opcode, int32_t index,
                       int32_t value, void* ptr, float opt) {
    LogEntry entry =
        NewEntry(LogKind::Call, side, instance.m_id, record, opcode, index, value, ptr, opt);
    m_log.push_back(entry);
    if (m_log_observer) m_log_observer(m_log.back());
    ++m_depth;
    g_calling_host = this;
    g_called = &instance;
    if (m_call_hook) m_call_hook(m_log.back(), false);
    return m_log.size() - 1;
}

void Host::EndCall(size_t entry, Instance& instance, int32_t result) {
    --m_depth;
    // Whatever call encloses this one (a hook's), its requests take the
    // table lookup from here on.
    g_called = nullptr;
    m_log[entry].result = result;
    // A process call's buffers are checked by ProcessSpan, against its span.
    const LogEntry& call = m_log[entry];
    if (m_depth == 0 && !(call.side == Side::Audio && call.opcode == SE_CALL_PROCESS))
        CheckBuffers(instance, call);
    if (m_call_hook) m_call_hook(m_log[entry], true);
    if (m_depth > 0) return;
    DeliverPending();
    if (m_observer) m_observer(instance);
    if (m_log_limit != 0 && m_log.size() > m_log_limit && m_depth == 0) m_log.clear();
}

int32_t Host::AudioCall(Instance& instance, int32_t opcode, int32_t index, int32_t value, void* ptr,
                        float opt) {
    if (instance.m_audio_closed || !instance.m_audio) {
        Raise(Describe(instance, Side::Audio) + ": host call after close (not sent)");
        return 0;
    }
    SEAudioStruct* record = instance.m_audio;
    size_t entry = BeginCall(instance, Side::Audio, record, opcode, index, value, ptr, opt);
    int32_t result = gate::Audio(record->dispatcher, record, opcode, index, value, ptr, opt);
    if (opcode == OP_CLOSE) {
        instance.m_audio_closed = true;
        CloseRecord(record);
    }
    EndCall(entry, instance, result);
    return result;
}

int32_t Host::GuiCall(Instance& instance, int32_t opcode, int32_t index, int32_t value, void* ptr,
                      float opt) {
    if (instance.m_gui_closed || !instance.m_gui) {
        Raise(Describe(instance, Side::Gui) + ": host call after close (not sent)");
        return 0;
    }
    SEGuiStruct* record = instance.m_gui;
    size_t entry = BeginCall(instance, Side::Gui, record, opcode, index, value, ptr, opt);
    int32_t result = gate::Gui(record->dispatcher, record, opcode, index, value, ptr, opt);
    if (opcode == GOP_CLOSE) {
        instance.m_gui_closed = true;
        instance.m_idle_on = false;
        CloseRecord(record);
    }
    EndCall(entry, instance, result);
    return result;
}

int32_t Host::Open(Instance& instance) {
    if (instance.m_opened) Raise(Describe(instance, Side::Audio) + ": OP_OPEN sent twice");
    instance.m_opened = true;
    return AudioCall(instance, OP_OPEN, 0, 0, nullptr, 0.0f);
}

int32_t Host::Initialise(Instance& instance, int32_t flag) {
    instance.m_initialised = true;
    return GuiCall(instance, GOP_INITIALISE, flag, 0, nullptr, 0.0f);
}

void Host::Close(Instance& instance) {
    if (instance.m_closed) return;
    // Pending notifications of this instance die with it.
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [&](const Pending& p) { return p.slot == &instance; }),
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
    ForgetName(instance);
}

void Host::ReleaseRecords(Instance& instance) {
    if (instance.m_audio) CloseRecord(instance.m_audio);
    if (instance.m_gui) CloseRecord(instance.m_gui);
}

void Host::ListRecord(void* record, Instance& instance, Side side) {
    RecordEntry& entry = Records()[record];
    // Every entry's instance is alive: ForgetClosed and ~Host erase the
    // entries of the instances they destroy (a new entry has none).
    if (entry.slot) entry.slot->OwnsRecord(entry.side) = false;
    entry = RecordEntry{this, &instance, instance.m_id, side, false};
    instance.OwnsRecord(side) = true;
}

void Host::CloseRecord(void* record) {
    auto found = Records().find(record);
    // No entry: the address was handed out again to an instance that has been
    // forgotten since, and its entry went with it. Requests from the address
    // are then from a record this host does not know.
    if (found == Records().end()) return;
    RecordEntry& entry = found->second;
    // Usually the entry is the closing instance's own; it may be another's,
    // when the address was handed out again. Whoever's it is, it is closed
    // now, and requests from it take the table lookup that says so.
    if (entry.slot) entry.slot->OwnsRecord(entry.side) = false;
    entry.closed = true;
}

}  // namespace semhost
