// The trace of a run as it is made: rows of the current instance's pins and
// their texts over virtual time, and the markers of Ctrl and of text changes,
// to the sinks and the run's result.
#include "ScenarioRunner.h"
#include "semhost/core/Text.h"
#include "semhost/core/VirtualPlatform.h"

namespace semhost::scenario {
namespace {

enum : size_t {
    // Text changes marked in a run: a module that writes a text on every idle
    // call still gives a plot of bounded size.
    kTextMarks = 256,
};

bool SameTexts(const std::vector<std::string>& texts, const std::vector<PinSlot>& pins) {
    if (texts.size() != pins.size()) return false;
    for (size_t i = 0; i < pins.size(); ++i)
        if (texts[i] != pins[i].text) return false;
    return true;
}

}  // namespace

// A marker for every pin whose text differs from the latest row's.
void TraceRecorder::MarkTexts(const Instance& instance, bool same_instance) {
    const auto& pins = instance.Pins();
    for (size_t i = 0; i < pins.size(); ++i) {
        const std::string& before = same_instance && i < m_row.texts.size() ? m_row.texts[i] : "";
        if (pins[i].text == before) continue;
        if (m_text_marks == kTextMarks) {
            Mark("later text changes are not marked");
        }
        if (m_text_marks++ >= kTextMarks) return;
        const std::string label =
            ShownText(pins[i].info.name) + ": \"" + ShownText(pins[i].text) + "\"";
        Mark(label.c_str());
    }
}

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
    const bool same_instance = m_have_row && m_row.instance == instance.Name();
    const bool same_texts = SameTexts(m_row.texts, instance.Pins());
    if (same_instance && m_row.elapsed_ms == m_last_elapsed && m_row.bits == bits && same_texts)
        return;
    if (!same_texts) {
        MarkTexts(instance, same_instance);
        m_row.texts.clear();
        for (const auto& pin : instance.Pins()) m_row.texts.push_back(pin.text);
    }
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
