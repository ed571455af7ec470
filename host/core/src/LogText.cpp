/*
 * Turns a LogEntry into one line of text, in three forms: a full description of a call into an
 * instance, a short request line, and a request with its opt value. Each function depends only on
 * its entry and the name lookups.
 */
#include "semhost/core/LogText.h"

#include "semhost/core/Names.h"
#include "semhost/core/Text.h"

namespace semhost {

std::string CallText(const LogEntry& e) {
    const char* side = e.side == Side::Audio ? "audio" : "GUI";
    std::string who = "instance " + std::to_string(e.instance);
    // For these two opcodes index and value carry other meanings, so they get their own wording:
    // index 64 with value 128 reads "(offset 64, 128 samples)".
    if (e.opcode == SE_CALL_PROCESS)
        return "process function of " + who + " (offset " + std::to_string(e.index) + ", " +
               std::to_string(e.value) + " samples)";
    if (e.opcode == SE_CALL_EVENT)
        return "event entry of " + who + " (type " + std::to_string(e.index) + ")";
    return std::string(side) + " opcode " + std::to_string(e.opcode) + " to " + who + " (index " +
           std::to_string(e.index) + ", value " + std::to_string(e.value) + ", ptr " +
           Pointer(e.ptr) + ", opt " + FloatText(e.opt) + ") at " + std::to_string(e.time_ms) +
           " ms";
}

std::string RequestLine(const LogEntry& e) {
    return RequestName(e.side, e.opcode) + "(index " + std::to_string(e.index) + ", value " +
           std::to_string(e.value) + ")";
}

std::string ScriptRequestText(const LogEntry& e) {
    const char* name =
        e.side == Side::Audio ? AudioRequestName(e.opcode) : GuiRequestName(e.opcode);
    // An opcode without a name is shown as its number; building a string from a null pointer would
    // be undefined.
    std::string text = name ? name : std::to_string(e.opcode);
    return text + "(index=" + std::to_string(e.index) + " value=" + std::to_string(e.value) +
           " opt=" + FloatText(e.opt) + ")";
}

}  // namespace semhost
