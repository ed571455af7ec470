// Processing: blocks of samples split at the stamps of queued events, and
// the delivery of those events (the module's own, and the host's pin
// changes) when the sample clock reaches them.
#include <algorithm>

#include "HostRecords.h"
#include "semhost/core/EntryCalls.h"
#include "semhost/core/Host.h"

namespace semhost {

using detail::Describe;

void Host::DeliverEvent(Instance& instance, const SEEvent& event) {
    if (instance.m_audio_closed || !instance.m_audio) return;
    SEAudioStruct* record = instance.m_audio;
    SEEvent copy = event;  // the module gets the host's copy, valid during the call
    size_t entry = BeginCall(instance, Side::Audio, record, SE_CALL_EVENT, copy.event_type,
                             static_cast<int32_t>(copy.time_stamp), nullptr, 0.0f);
    gate::Event(record->event_function, record->object, &copy);
    EndCall(entry, instance, 0);
}

bool Host::DeliverDueEvents(Instance& instance) {
    bool delivered = false;
    // Events due now, in the order they were queued; one queued during a
    // delivery for this very sample is delivered in the same pass.
    for (;;) {
        auto it =
            std::min_element(instance.m_events.begin(), instance.m_events.end(),
                             [&](const Instance::QueuedEvent& a, const Instance::QueuedEvent& b) {
                                 bool a_due = a.event.time_stamp == m_sample_clock;
                                 bool b_due = b.event.time_stamp == m_sample_clock;
                                 if (a_due != b_due) return a_due;
                                 return a.order < b.order;
                             });
        if (it == instance.m_events.end() || it->event.time_stamp != m_sample_clock) break;
        Instance::QueuedEvent due = *it;
        instance.m_events.erase(it);
        // A pin change of the host: the value first, then the event that
        // tells of it, so the module's hook reads the new value.
        if (due.write_pin >= 0) WritePin(instance, due);
        DeliverEvent(instance, due.event);
        delivered = true;
        if (instance.m_audio_closed) break;
    }
    return delivered;
}

void Host::ProcessSpan(Instance& instance, int32_t offset, int32_t count) {
    SEAudioStruct* record = instance.m_audio;
    SEProcessFn process = record->process_function;
    if (!process) {
        Raise(Describe(instance, Side::Audio) + ": process_function is null");
        return;
    }
    ArmBuffers(instance, offset, count);
    size_t entry =
        BeginCall(instance, Side::Audio, record, SE_CALL_PROCESS, offset, count, nullptr, 0.0f);
    gate::Process(process, record->object, offset, count);
    DisarmBuffers(instance, offset, count);
    EndCall(entry, instance, 0);
}

void Host::Process(Instance& instance, int32_t blocks) {
    if (instance.m_audio_closed) return;
    if (!instance.m_opened) {
        Raise(Describe(instance, Side::Audio) +
              ": process function called before OP_OPEN (not called)");
        return;
    }
    const int32_t block = std::min<int32_t>(m_block_size, SE_MAX_BLOCK_SIZE);
    for (int32_t b = 0; b < blocks && !instance.m_audio_closed; ++b) {
        instance.m_buffer_clock = m_sample_clock;
        int32_t position = 0;
        while (position < block && !instance.m_audio_closed) {
            DeliverDueEvents(instance);
            // Run up to the next event inside this block, or to its end.
            uint32_t span = static_cast<uint32_t>(block - position);
            for (const auto& queued : instance.m_events) {
                uint32_t distance = queued.event.time_stamp - m_sample_clock;
                if (distance > 0 && distance < span) span = distance;
            }
            ProcessSpan(instance, position, static_cast<int32_t>(span));
            m_sample_clock += span;
            position += static_cast<int32_t>(span);
        }
        ++instance.m_blocks;
    }
}

}  // namespace semhost
