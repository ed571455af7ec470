// How validate prints a check's line and a summary: --quiet (failures
// only), -v (each check's time and description) and colour on a terminal.
// With none of them a line is ReportLine's, byte for byte.
#pragma once

#include <string>

#include "semhost/validate/Validate.h"

namespace semhost::tool {

enum class ColourMode { Auto, Always, Never };

struct LineStyle {
    bool quiet = false;    // only failed, crashed, hung, not run and limit lines
    bool verbose = false;  // each line with its time, then the check's description
    bool colour = false;   // the status word in colour (ANSI)
};

// Colour for text written to file descriptor fd (1 or 2): always, never, or
// (auto) when fd is a terminal and NO_COLOR is unset or empty.
bool ColourWanted(ColourMode mode, int fd);

// The report's line with its "\n" as the style has it; empty when --quiet
// hides it.
std::string StyledLine(const CheckReport& report, const LineStyle& style);

// A summary line with its "\n", green when nothing failed, else red.
std::string StyledSummary(const std::string& text, bool failed, const LineStyle& style);

}  // namespace semhost::tool
