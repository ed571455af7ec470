#include "semhost/Text.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace semhost {
namespace {

std::string Trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    return b == std::string::npos ? "" : text.substr(b, e - b + 1);
}

// A decimal integer with an optional sign, in 32 bits; "" when it is one.
std::string IntegerProblem(const std::string& number, int32_t* value) {
    size_t digits = !number.empty() && (number[0] == '-' || number[0] == '+') ? 1 : 0;
    if (digits >= number.size() ||
        number.find_first_not_of("0123456789", digits) != std::string::npos)
        return "\"" + number + "\" is not an integer";
    long long v = std::strtoll(number.c_str(), nullptr, 10);
    // More than 12 characters is beyond 32 bits whatever strtoll made of it.
    if (number.size() > 12 || v < INT32_MIN || v > INT32_MAX) return "value out of 32-bit range";
    *value = static_cast<int32_t>(v);
    return "";
}

}  // namespace

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%" PRIx32, value);
    return text;
}

std::string Pointer(const void* pointer) {
    return pointer ? Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer))) : "null";
}

std::string FloatText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::vector<EnumItem> ParseEnumList(const std::string& list) {
    std::vector<EnumItem> items;
    if (list.empty()) return items;
    int32_t next = 0;
    size_t start = 0;
    for (;;) {
        size_t end = list.find(',', start);
        EnumItem item;
        item.text = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = item.text.find('=');
        item.label = Trim(item.text.substr(0, eq));
        item.value = next;
        const std::string quoted = "item \"" + item.text + "\"";
        if (item.label.empty()) item.problem = quoted + " has no label";
        if (eq != std::string::npos) {
            item.given = true;
            std::string problem = IntegerProblem(Trim(item.text.substr(eq + 1)), &item.value);
            if (item.problem.empty() && !problem.empty()) item.problem = quoted + ": " + problem;
        }
        next = static_cast<int32_t>(static_cast<uint32_t>(item.value) + 1u);
        items.push_back(std::move(item));
        if (end == std::string::npos) return items;
        start = end + 1;
    }
}

}  // namespace semhost
