// Trace output of a scenario run: a CSV table and an SVG plot of the pins
// over virtual time, and the files a run writes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "semhost/scenario/Scenario.h"

namespace semhost {

// Column names for the pins: the pin's name, with " (in)" / " (out)" added
// where two pins share a name, and " [index]" where that is still not enough.
std::vector<std::string> TraceColumnNames(const std::vector<PinInfo>& pins);

// elapsed_ms,time_ms,instance,<one column per pin>,texts; float pins as
// %.9g (FloatText), the others as integers; texts: the pins that have a text, as
// `NAME=TEXT; ...` (escaped and cut as messages are).
std::string TraceCsv(const Trace& trace);

// One panel per pin (step lines over elapsed virtual time), labelled axes,
// a legend, dashed markers where a bool pin goes to 1 (press) or back to 0
// (release), where Ctrl goes down or up, and where a pin's text changes.
std::string TraceSvg(const Trace& trace, const std::string& title);

// Writes the CSV to `out` row by row as the run makes them, through a buffer
// of its own (written to `out` when the next row does not fit, by Finish and
// on destruction). A row allocates nothing: a pin's value, the instance's
// field and the texts column are formatted again only when they differ from
// the latest row's, and the rest without the C library's printf.
class CsvTraceWriter : public TraceSink {
public:
    explicit CsvTraceWriter(std::ostream& out);
    ~CsvTraceWriter() override;
    CsvTraceWriter(const CsvTraceWriter&) = delete;
    CsvTraceWriter& operator=(const CsvTraceWriter&) = delete;
    void Begin(const std::vector<PinInfo>& pins) override;
    void Row(const TraceRow& row) override;
    void Marker(const TraceMarker&) override {}
    // The header, for a run that made no row at all; then everything to `out`.
    void Finish();

private:
    struct State;  // TraceCsv.cpp
    void Flush();

    std::ostream& m_out;
    std::unique_ptr<State> m_state;
};

// Makes the SVG in bounded memory, whatever the length of the run: the time
// axis is cut into at most kColumns columns, each holding per pin the first,
// lowest, highest and last value of its rows and the first press and release
// of a bool pin. When a row lies beyond the last column, neighbouring columns
// merge and each covers twice the time. So every step change still shows (a
// change inside one column as a vertical stroke there), and the plot is as
// exact as its pixels can be.
class SvgTraceWriter : public TraceSink {
public:
    enum : int64_t { kColumns = 1024 };
    explicit SvgTraceWriter(std::string title) : m_title(std::move(title)) {}
    void Begin(const std::vector<PinInfo>& pins) override;
    void Row(const TraceRow& row) override;
    void Marker(const TraceMarker& marker) override;
    // The plot, with a panel of its samples for each audio track (the run's
    // RunResult::trace.audio, kept whatever the options).
    void Finish(std::ostream& out, const std::vector<AudioTrack>& audio = {}) const;

    struct Cell {
        double first = 0, low = 0, high = 0, last = 0;
        bool any = false;          // some row with a finite value
        bool gap = false;          // some row with a value that is not finite
        bool last_finite = false;  // the column's last row has a finite value
        bool last_set = false;     // the column has a row for this pin
        uint64_t presses = 0, releases = 0;
        int64_t first_press = 0, first_release = 0;
    };
    struct Column {
        int64_t index = 0;  // (elapsed - start) / width
        std::vector<Cell> cells;
    };

private:
    void Merge();

    std::string m_title;
    std::vector<PinInfo> m_pins;
    // Ctrl markers (one per script statement at most) and text changes (257 at most)
    std::vector<TraceMarker> m_markers;
    std::vector<Column> m_columns;
    bool m_have_start = false;
    int64_t m_start = 0, m_end = 0, m_width = 1;
    bool m_have_previous = false;
    std::string m_previous_instance;
    std::vector<uint32_t> m_previous_bits;
};

// Runs the script with its log and trace kept out of memory, the trace
// written to `csv` and `svg` (either may be empty: not written) as it is made.
// false with *error naming a file that cannot be opened (nothing run then) or
// written; *result is the run's either way.
// on_statement and on_call_returned as in RunOptions.
bool RunScenarioToFiles(const Scenario& scenario, const ModuleLibrary& library,
                        const std::string& csv, const std::string& svg, RunResult* result,
                        std::string* error,
                        const std::function<void(const Statement&)>& on_statement = {},
                        const std::function<void()>& on_call_returned = {});

// Writes the audio outputs of a run (RunResult::trace.audio) as a 32-bit
// float WAV at `sample_rate` (the run's, RunResult::trace.sample_rate), one
// channel per output in pin order (`semhost run --wav`). false with *error
// naming the file when it cannot be written or when no audio output was
// processed.
bool WriteOutputWav(const std::string& path, const std::vector<AudioTrack>& audio,
                    std::string* error, uint32_t sample_rate = SE_SCENARIO_SAMPLE_RATE);

}  // namespace semhost
