// The trace of a run as it is made: rows of the current instance's pins over
// virtual time, and the Ctrl markers, to the sinks and the run's result.
#include "ScenarioRunner.h"
#include "semhost/core/VirtualPlatform.h"

namespace semhost::scenario {

void TraceRecorder::Record(const Instance& instance) {
    if (!m_begun) {
        m_begun = true;
        for (const auto& pin : instance.Pins()) m_trace->pins.push_back(pin.info);
        for (TraceSink* sink : m_options.sinks) sink->Begin(m_trace->pins);
        if (!m_options.keep_trace) m_trace->pins.clear();
    }
    m_row.elapsed_ms = Elapsed();
    m_row.time_ms = VirtualPlatform::Time();
    const std::vector<uint32_t>& bits = instance.PinBits();
    if (m_have_row && m_row.elapsed_ms == m_last_elapsed && m_row.bits == bits &&
        m_row.instance == instance.Name())
        return;
    m_row.instance = instance.Name();
    m_row.bits = bits;
    m_have_row = true;
    m_last_elapsed = m_row.elapsed_ms;
    for (TraceSink* sink : m_options.sinks) sink->Row(m_row);
    if (m_options.keep_trace) m_trace->rows.push_back(m_row);
}

void TraceRecorder::Mark(const char* label) {
    TraceMarker marker{Elapsed(), label};
    for (TraceSink* sink : m_options.sinks) sink->Marker(marker);
    if (m_options.keep_trace) m_trace->markers.push_back(std::move(marker));
}

int64_t TraceRecorder::Elapsed() const {
    return m_elapsed_base +
           static_cast<int64_t>(static_cast<uint32_t>(VirtualPlatform::Time()) - m_base_time);
}

void TraceRecorder::Rebase(uint32_t time) {
    m_elapsed_base = Elapsed();
    m_base_time = time;
}

}  // namespace semhost::scenario
