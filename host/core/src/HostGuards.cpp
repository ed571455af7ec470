// The guards of the pin buffers as the host drives them: armed around each
// process call, checked after it against its span, and checked after every
// other outermost call into the module for writes between process calls.
// What a guard finds is raised as a flag naming the pin, block and sample.
#include <algorithm>
#include <cstring>

#include "GuardedBuffer.h"
#include "HostRecords.h"
#include "semhost/core/Host.h"
#include "semhost/core/LogText.h"

namespace semhost {

using detail::Breach;
using detail::Describe;
using detail::DescribeBreach;

bool detail::AudioInput(const std::vector<PinSlot>& pins, int32_t audio) {
    int32_t seen = 0;
    for (const PinSlot& pin : pins) {
        SEPinProperties p;
        std::memset(&p, 0, sizeof p);
        p.flags = pin.info.flags;
        if (!SEBelongsOnAudioSide(p)) continue;
        if (seen++ == audio) return pin.info.datatype == DT_FSAMPLE && pin.info.direction == DR_IN;
    }
    return false;
}

bool Instance::AudioSampleInput(int32_t audio) const {
    return detail::AudioInput(m_pins, audio);
}

void Host::ArmBuffers(Instance& instance, int32_t offset, int32_t count) {
    for (const auto& guarded : instance.m_guarded) guarded.second->Arm(offset, count);
}

void Host::DisarmBuffers(Instance& instance, int32_t offset, int32_t count) {
    for (const auto& [pin, buffer] : instance.m_guarded) {
        Breach breach = buffer->Disarm(offset, count);
        if (breach.kind == Breach::Kind::None) continue;
        Raise(Describe(instance, Side::Audio) + ": " +
              DescribeBreach(breach, pin, instance.m_blocks, offset, count, std::string()));
    }
}

void Host::CheckBuffers(Instance& instance, const LogEntry& call) {
    const int32_t extent = std::min<int32_t>(m_block_size, SE_MAX_BLOCK_SIZE);
    for (const auto& [pin, buffer] : instance.m_guarded) {
        Breach breach = buffer->CheckBetweenCalls(extent);
        if (breach.kind == Breach::Kind::None) continue;
        Raise(Describe(instance, Side::Audio) + ": " +
              DescribeBreach(breach, pin, instance.m_blocks, 0, 0, CallText(call)));
    }
}

}  // namespace semhost
