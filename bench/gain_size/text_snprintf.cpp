// The text from one std::snprintf.
#include <cstdio>

#include "TextGui.h"

std::string gain_size::Text(float db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", static_cast<double>(db));
    return text;
}
