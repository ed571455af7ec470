// Trace output of a scenario run: a CSV table and an SVG plot of the pins
// over virtual time.
#pragma once

#include <string>
#include <vector>

#include "semhost/Scenario.h"

namespace semhost {

// Column names for the pins: the pin's name, with " (in)" / " (out)" added
// where two pins share a name, and " [index]" where that is still not enough.
std::vector<std::string> TraceColumnNames(const std::vector<PinInfo>& pins);

// elapsed_ms,time_ms,instance,<one column per pin>; float pins as %.9g,
// the others as integers.
std::string TraceCsv(const Trace& trace);

// One panel per pin (step lines over elapsed virtual time), labelled axes,
// a legend, dashed markers where a bool pin goes to 1 (press) or back to 0
// (release), and where Ctrl goes down or up.
std::string TraceSvg(const Trace& trace, const std::string& title);

// Writes text to a file; false with *error naming the file when it cannot.
bool WriteTextFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace semhost
