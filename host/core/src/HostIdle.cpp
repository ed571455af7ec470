// Idle calls and the virtual clock: what Advance makes due, and how a clock
// set from outside moves the schedule with it.
#include "HostRecords.h"
#include "semhost/core/Host.h"
#include "semhost/core/VirtualPlatform.h"

namespace semhost {

void Host::IdleCall(Instance& instance) {
    GuiCall(instance, GOP_IDLE, 0, 0, nullptr, 0.0f);
}

void Host::Idle(Instance& instance, int32_t count) {
    for (int32_t i = 0; i < count && !instance.m_gui_closed; ++i) IdleCall(instance);
}

void Host::Advance(uint32_t ms) {
    const uint32_t start = static_cast<uint32_t>(VirtualPlatform::Time());
    for (;;) {
        // The earliest due time among all instances...
        bool any_due = false;
        uint32_t due_offset = 0;
        for (auto& instance : m_instances) {
            if (!instance->m_idle_on || instance->m_gui_closed) continue;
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
        VirtualPlatform::SetTime(static_cast<int32_t>(now));
        for (size_t i = 0; i < m_instances.size(); ++i) {
            Instance& instance = *m_instances[i];
            if (!instance.m_idle_on || instance.m_gui_closed) continue;
            if (static_cast<uint32_t>(instance.m_next_idle) != now) continue;
            // Scheduled before the call, so a stop and start inside it (which
            // schedules from now) lands on the same time.
            instance.m_next_idle =
                static_cast<int32_t>(now + static_cast<uint32_t>(m_idle_interval));
            PrefetchAfter(i);
            IdleCall(instance);
        }
    }
    VirtualPlatform::SetTime(static_cast<int32_t>(start + ms));
}

void Host::PrefetchAfter(size_t i) const {
    // Among thousands of instances, each call would otherwise wait for its
    // instance, its GUI record (inside the module's object) and its pin
    // values to come from memory. In two steps, the second reading what the
    // first brought in a call earlier: three ahead the instance, two ahead
    // its GUI record and pin values. An instance that will not be called
    // (idle off, GUI closed, its record perhaps gone) is skipped.
    const size_t count = m_instances.size();
    if (i + 3 < count) detail::Prefetch(m_instances[i + 3].get());
    if (i + 2 < count) {
        const Instance& later = *m_instances[i + 2];
        if (later.m_idle_on && !later.m_gui_closed) {
            detail::Prefetch(later.m_gui);
            detail::Prefetch(later.m_bits.data());
        }
    }
}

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

}  // namespace semhost
