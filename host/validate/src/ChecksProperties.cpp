// properties.*: the record getModuleProperties fills.
#include <cstddef>
#include <cstring>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {

// Checks the record getModuleProperties fills, for index 0 and for indices that name no module.
// Both checks fill the record with a pattern first, so a field the call left alone can be told
// from one it wrote. Index 0 must answer 1 and give readable texts, fixed words and the same
// pointers on a second call; other indices must answer 0 and write nothing but sdk_version.
void CheckPropertiesIndex0(Context& c) {
    SEModuleInfo info;
    FillPattern(&info, sizeof info);
    c.Step("getModuleProperties(0, record filled with 0xA5)");
    int32_t result = c.Library().GetModulePropertiesEntry()(0, &info);
    if (result != 1) {
        // Nothing in the record is the module's: its texts are not read.
        c.Fail("getModuleProperties(0, info) returned " + std::to_string(result) +
               ", expected 1 (the record is not read)");
        return;
    }
    const char* names[] = {"name (offset 0)", "id (offset 4)", "about (offset 8)"};
    const char* texts[] = {info.name, info.id, info.about};
    for (int i = 0; i < 3; ++i) {
        std::string shown;
        c.Step(std::string("read the ") + names[i] + " text");
        // TextOk comes first, as the text may be unreadable. An empty about text is accepted; name
        // and id must not be empty.
        if (!TextOk(texts[i], &shown))
            c.Fail(std::string(names[i]) + " is " + shown);
        else if (shown == "\"\"" && i < 2)
            c.Fail(std::string(names[i]) + " is empty");
    }
    // Compares addresses, not characters: an equal text stored elsewhere still gives the warning,
    // but no failure.
    if (info.name && info.id && info.name != info.id)
        c.Warn("id " + Pointer(info.id) + " is not the name pointer " + Pointer(info.name));
    auto word = [&](const char* field, int32_t got, int32_t want) {
        if (got != want)
            c.Fail(std::string(field) + " is " + std::to_string(got) + " (" +
                   Hex(static_cast<uint32_t>(got)) + "), expected " + std::to_string(want));
    };
    word("property_a (offset 12)", info.property_a, SE_PROPERTY_A);
    word("property_b (offset 16)", info.property_b, SE_PROPERTY_B);
    word("sdk_version (offset 20)", info.sdk_version, SE_SDK_VERSION);

    c.Step("getModuleProperties(0, info) a second time");
    SEModuleInfo again;
    // Zeroed rather than copied from the first record, so a second call that writes nothing cannot
    // pass by showing the first call's pointers.
    std::memset(&again, 0, sizeof again);
    c.Library().GetModulePropertiesEntry()(0, &again);
    if (again.name != info.name || again.id != info.id || again.about != info.about)
        c.Fail("a second call gave other text pointers (the texts must be static)");
}

void CheckPropertiesOtherIndex(Context& c) {
    for (int32_t index : kOtherPropertyIndices) {
        SEModuleInfo info, before;
        FillPattern(&info, sizeof info);
        std::memcpy(&before, &info, sizeof info);
        c.Step("getModuleProperties(" + std::to_string(index) + ", record filled with 0xA5)");
        int32_t result = c.Library().GetModulePropertiesEntry()(index, &info);
        std::string call = "getModuleProperties(" + std::to_string(index) + ", info)";
        if (result != 0) c.Fail(call + " returned " + std::to_string(result) + ", expected 0");
        // Covers the bytes before sdk_version, which are the first 20.
        if (std::memcmp(&info, &before, offsetof(SEModuleInfo, sdk_version)) != 0)
            c.Fail(call + " wrote offsets 0..19, which must stay as they were");
        // This word must be written even though the call answers 0; left untouched it would read
        // 0xA5A5A5A5.
        if (info.sdk_version != SE_SDK_VERSION)
            c.Fail(call + " left offset 20 at " + Hex(static_cast<uint32_t>(info.sdk_version)) +
                   ", expected " + std::to_string(SE_SDK_VERSION));
    }
}

}  // namespace semhost::validate
