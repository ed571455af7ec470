// validate's lines as --quiet, -v and colour have them (validate_output.h).
#include "validate_output.h"

#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace semhost::tool {
namespace {

const char kReset[] = "\033[0m";

// The colour of a status's word: green passed, yellow a warning, red what
// fails the run, cyan skipped.
const char* ColourOf(CheckStatus status) {
    switch (status) {
        case CheckStatus::Passed:
            return "\033[32m";
        case CheckStatus::Warning:
            return "\033[33m";
        case CheckStatus::Skipped:
            return "\033[36m";
        default:
            return "\033[31m";
    }
}

bool Shown(CheckStatus status, bool quiet) {
    if (!quiet) return true;
    return status != CheckStatus::Passed && status != CheckStatus::Warning &&
           status != CheckStatus::Skipped;
}

const char* DescriptionOf(const std::string& name) {
    for (const CheckInfo& info : ValidationChecks())
        if (name == info.name) return info.description;
    return "";
}

}  // namespace

bool ColourWanted(ColourMode mode, int fd) {
    if (mode != ColourMode::Auto) return mode == ColourMode::Always;
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && no_colour[0]) return false;
#if defined(_WIN32)
    return _isatty(fd) != 0;
#else
    return isatty(fd) != 0;
#endif
}

std::string StyledLine(const CheckReport& report, const LineStyle& style) {
    if (!Shown(report.result.status, style.quiet)) return "";
    std::string line = ReportLine(report);
    if (style.colour) {
        const size_t word = line.find(' ');
        line = ColourOf(report.result.status) + line.substr(0, word) + kReset + line.substr(word);
    }
    if (style.verbose) {
        if (report.ms >= 0) line += " (" + std::to_string(report.ms) + " ms)";
        line += "\n    ";
        line += DescriptionOf(report.name);
    }
    return line + "\n";
}

std::string StyledSummary(const std::string& text, bool failed, const LineStyle& style) {
    if (!style.colour) return text + "\n";
    return (failed ? "\033[31m" : "\033[32m") + text + kReset + "\n";
}

}  // namespace semhost::tool
