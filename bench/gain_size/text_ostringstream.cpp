// The text from a std::ostringstream.
#include <iomanip>
#include <sstream>

#include "TextGui.h"

std::string gain_size::Text(float db) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << db << " dB";
    return text.str();
}
