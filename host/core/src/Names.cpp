/*
 * Turns numeric codes into words for output, and request names back into codes. Both directions
 * for requests read the same table of rows, while datatypes and flag bits are spelled out here.
 * RequestName, DataTypeName and FlagWords still show the number of a code they do not know.
 */
#include "semhost/core/Names.h"

#include "HostRecords.h"
#include "semhost/core/Text.h"

namespace semhost {

const char* AudioRequestName(int32_t opcode) {
    const detail::RequestRow* row = detail::FindRequestRow(Side::Audio, opcode);
    return row ? row->name : nullptr;
}

const char* GuiRequestName(int32_t opcode) {
    const detail::RequestRow* row = detail::FindRequestRow(Side::Gui, opcode);
    return row ? row->name : nullptr;
}

// The match is exact, case included, and the first matching row wins. The side is returned with
// the code because a lookup by code needs both.
std::optional<KnownRequest> FindRequestByName(const std::string& name) {
    for (const detail::RequestRow& row : detail::RequestRows()) {
        if (name == row.name) return KnownRequest{row.side, row.code};
    }
    return std::nullopt;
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

// FlagList in Info.cpp splits this text at ", " and takes "none" as no flags, so neither can
// change here alone.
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
    // Bits without a word are not dropped: together they follow the known words as one hex number.
    if (rest != 0) words += (words.empty() ? "" : ", ") + Hex(rest);
    return words.empty() ? "none" : words;
}

std::string RequestName(Side side, int32_t opcode) {
    const char* name = side == Side::Audio ? AudioRequestName(opcode) : GuiRequestName(opcode);
    return name ? name : "request " + std::to_string(opcode);
}

}  // namespace semhost
