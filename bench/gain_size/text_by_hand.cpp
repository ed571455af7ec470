// The text formatted by hand: the sign and the digits of the tenths of a dB.
#include <cmath>

#include "TextGui.h"

std::string gain_size::Text(float db) {
    if (std::isnan(db)) return "nan dB";
    if (std::isinf(db)) return db < 0.0f ? "-inf dB" : "inf dB";
    long tenths = std::lround(std::fabs(db) * 10.0f);
    char digits[24];
    int n = 0;
    digits[n++] = static_cast<char>('0' + tenths % 10);
    digits[n++] = '.';
    tenths /= 10;
    do {
        digits[n++] = static_cast<char>('0' + tenths % 10);
        tenths /= 10;
    } while (tenths > 0 && n < 22);
    std::string text = db < 0.0f ? "-" : "";
    while (n > 0) text += digits[--n];
    return text + " dB";
}
