// The files a run writes: the trace as CSV and SVG streamed while the run
// makes it, and the audio outputs as a WAV afterwards.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "semhost/scenario/Trace.h"
#include "semhost/scenario/Wav.h"

namespace semhost {

// Both files are opened before the run, and an empty path means that file is not wanted. If one
// cannot be opened, nothing runs and *result stays as it was.
bool RunScenarioToFiles(const Scenario& scenario, const ModuleLibrary& library,
                        const std::string& csv, const std::string& svg, RunResult* result,
                        std::string* error,
                        const std::function<void(const Statement&)>& on_statement,
                        const std::function<void()>& on_call_returned) {
    // Reads errno, so it must be called right after the step that failed, before another call can
    // change it.
    auto cannot = [&](const std::string& path) {
        *error = path + ": cannot write: " + std::strerror(errno);
        return false;
    };
    std::ofstream csv_file, svg_file;
    RunOptions options;
    // The writers take the trace as sinks during the run, so the result need not hold it as well;
    // the audio tracks are still read from the result below.
    options.keep_log = false;
    options.keep_trace = false;
    options.on_statement = on_statement;
    options.on_call_returned = on_call_returned;
    std::unique_ptr<CsvTraceWriter> csv_writer;
    std::unique_ptr<SvgTraceWriter> svg_writer;
    if (!csv.empty()) {
        csv_file.open(csv, std::ios::binary);
        if (!csv_file) return cannot(csv);
        csv_writer = std::make_unique<CsvTraceWriter>(csv_file);
        // The sink list holds bare pointers; the unique_ptrs own the writers and must live until
        // the run and Finish are over.
        options.sinks.push_back(csv_writer.get());
    }
    if (!svg.empty()) {
        // Opened before the run, so a path that cannot be written stops it early.
        svg_file.open(svg, std::ios::binary);
        if (!svg_file) return cannot(svg);
        svg_writer = std::make_unique<SvgTraceWriter>(scenario.file);
        options.sinks.push_back(svg_writer.get());
    }
    *result = RunScenario(scenario, library, options);
    if (csv_writer) {
        csv_writer->Finish();
        // Closing flushes what is still buffered, so a full disk may show only here; the stream is
        // therefore tested after the close.
        csv_file.close();
        if (!csv_file) return cannot(csv);
    }
    if (svg_writer) {
        svg_writer->Finish(svg_file, result->trace.audio);
        svg_file.close();
        if (!svg_file) return cannot(svg);
    }
    return true;
}

bool WriteOutputWav(const std::string& path, const std::vector<AudioTrack>& audio,
                    std::string* error, uint32_t sample_rate) {
    std::vector<std::vector<float>> channels;
    // Each output track becomes one channel, in track order; input tracks are left out.
    for (const auto& track : audio)
        if (track.pin.direction == DR_OUT) channels.push_back(track.samples);
    if (channels.empty()) {
        *error = path +
                 ": not written: no audio output was processed (an fsample output on the audio "
                 "side, within `pin-count`)";
        return false;
    }
    return WriteWavFile(path, channels, sample_rate, error);
}

}  // namespace semhost
