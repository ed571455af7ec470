// validate's lines as --quiet, -v and colour have them (validate_output.h).
#include "validate_output.h"

#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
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

#if defined(_WIN32)
// A console shows the colour codes only with its terminal sequences on
// (Windows 10 and later); false when it cannot have them. Wine's console on a
// Unix terminal takes the mode and still prints the codes as text, so under
// wine (its ntdll exports wine_get_version) a console is not coloured.
bool ConsoleTakesColour(int fd) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version")) return false;
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
    const DWORD kTerminalSequences = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    return (mode & kTerminalSequences) || SetConsoleMode(console, mode | kTerminalSequences);
}
#endif

}  // namespace

bool ColourWanted(ColourMode mode, int fd) {
#if defined(_WIN32)
    if (mode == ColourMode::Always) ConsoleTakesColour(fd);  // a file takes them as they are
#endif
    if (mode != ColourMode::Auto) return mode == ColourMode::Always;
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && no_colour[0]) return false;
#if defined(_WIN32)
    return _isatty(fd) != 0 && ConsoleTakesColour(fd);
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
