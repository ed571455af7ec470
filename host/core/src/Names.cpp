#include "semhost/core/Names.h"

#include "semhost/core/Text.h"

namespace semhost {

const char* AudioRequestName(int32_t opcode) {
    switch (opcode) {
        case HR_PIN_DATA:
            return "HR_PIN_DATA";
        case HR_PIN_QUERY:
            return "HR_PIN_QUERY";
        case HR_GET_SAMPLE_CLOCK:
            return "HR_GET_SAMPLE_CLOCK";
        case HR_TRANSMIT_PIN_STATUS:
            return "HR_TRANSMIT_PIN_STATUS";
        case HR_GET_PIN_BUFFER:
            return "HR_GET_PIN_BUFFER";
        case HR_GET_BUFFER_CLOCK:
            return "HR_GET_BUFFER_CLOCK";
        case HR_NOTHING_TO_PROCESS:
            return "HR_NOTHING_TO_PROCESS";
        case HR_GET_PIN_COUNT:
            return "HR_GET_PIN_COUNT";
        case HR_QUEUE_EVENT:
            return "HR_QUEUE_EVENT";
        case HR_PROCESS_FUNCTION_CHANGED:
            return "HR_PROCESS_FUNCTION_CHANGED";
        default:
            return nullptr;
    }
}

const char* GuiRequestName(int32_t opcode) {
    switch (opcode) {
        case GHR_SET_PIN_TEXT:
            return "GHR_SET_PIN_TEXT";
        case GHR_GET_PIN_TEXT:
            return "GHR_GET_PIN_TEXT";
        case GHR_REQUEST_8:
            return "GHR_REQUEST_8";
        case GHR_GET_PIN_VALUE:
            return "GHR_GET_PIN_VALUE";
        case GHR_SET_PIN_VALUE:
            return "GHR_SET_PIN_VALUE";
        case GHR_GET_PIN_WIDE_TEXT:
            return "GHR_GET_PIN_WIDE_TEXT";
        case GHR_REQUEST_18:
            return "GHR_REQUEST_18";
        case GHR_REQUEST_19:
            return "GHR_REQUEST_19";
        case GHR_QUERY_20:
            return "GHR_QUERY_20";
        case GHR_SET_IDLE:
            return "GHR_SET_IDLE";
        default:
            return nullptr;
    }
}

std::string DataTypeName(int32_t datatype) {
    switch (datatype) {
        case DT_ENUM:
            return "enum";
        case DT_BOOL:
            return "bool";
        case DT_FSAMPLE:
            return "fsample";
        case DT_FLOAT:
            return "float";
        case DT_INT:
            return "int";
        default:
            return "datatype " + std::to_string(datatype);
    }
}

std::string FlagWords(int32_t flags) {
    static const struct {
        int32_t bit;
        const char* word;
    } kWords[] = {{IO_AUTO_REPEAT, "auto-repeat"},
                  {IO_PRIVATE, "private"},
                  {IO_UI_COMMUNICATION, "ui-communication"},
                  {IO_UI_DUAL, "ui-dual"},
                  {IO_PATCH_STORE, "patch-store"}};
    std::string words;
    uint32_t rest = static_cast<uint32_t>(flags);
    for (const auto& w : kWords) {
        if ((rest & static_cast<uint32_t>(w.bit)) == 0) continue;
        rest &= ~static_cast<uint32_t>(w.bit);
        words += (words.empty() ? "" : ", ") + std::string(w.word);
    }
    if (rest != 0) words += (words.empty() ? "" : ", ") + Hex(rest);
    return words.empty() ? "none" : words;
}

std::string RequestName(Side side, int32_t opcode) {
    const char* name = side == Side::Audio ? AudioRequestName(opcode) : GuiRequestName(opcode);
    return name ? name : "request " + std::to_string(opcode);
}

}  // namespace semhost
