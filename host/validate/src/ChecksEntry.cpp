// Checks of the entry points and the properties record.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {
namespace {

// Calls the library's two entry points directly and judges what they return and write. The
// properties checks fill the record with a byte pattern first, so a field the module leaves alone
// can be told from one it wrote. This helper serves the two unknown-argument checks: any non-null
// record from makeModule is a failure, and the loop goes on to the remaining cases.
void CheckMakeUnknown(Context& c, bool types) {
    Session session(c, false);
    struct Case {
        int32_t index, type;
    };
    std::vector<Case> cases;
    // One argument is varied while the other stays good: index 0 with odd types, or MT_AUDIO and
    // MT_GUI with indexes 1 and -1. A record returned therefore points at the argument that was
    // not tested.
    if (types)
        cases = {{0, 0}, {0, 3}, {0, -1}};
    else
        cases = {{1, MT_AUDIO}, {1, MT_GUI}, {-1, MT_AUDIO}, {-1, MT_GUI}};
    int handle = 0;
    for (const Case& k : cases) {
        std::string call = "makeModule(" + std::to_string(k.index) + ", " + std::to_string(k.type) +
                           ", callback, handle)";
        c.Step(call);
        void* record = c.Library().MakeModuleEntry()(k.index, k.type, &Host::Callback, &handle);
        if (record) c.Fail(call + " returned " + Pointer(record) + ", expected null");
    }
}

}  // namespace

// Looks both entries up through the loaded library, then reads the file's own export directory,
// which also shows surplus or decorated names that a lookup by name would miss.
void CheckExports(Context& c) {
    c.Step("look up getModuleProperties and makeModule");
    if (!c.Library().GetModulePropertiesEntry()) c.Fail("getModuleProperties is not exported");
    if (!c.Library().MakeModuleEntry()) c.Fail("makeModule is not exported");
    const std::string& path = c.Options().library_path;
    // Without a path, or for a library that is not 32-bit x86 PE, only the two lookups above
    // apply.
    if (path.empty() || CheckLibraryHeader(path).format != LibraryFormat::Pe32x86) return;
    c.Step("read the export directory of " + path);
    std::vector<std::string> names;
    if (!PeExportNames(path, &names)) {
        c.Fail(path + ": the export directory cannot be read");
        return;
    }
    std::vector<std::string> expected = {"getModuleProperties", "makeModule"};
    // Sorting makes directory order irrelevant; the whole lists are then compared, so a missing,
    // extra or repeated name fails.
    std::sort(names.begin(), names.end());
    if (names != expected) {
        std::string list;
        for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
        c.Fail("the DLL exports {" + list +
               "}; exactly getModuleProperties and makeModule (undecorated) are expected");
    }
}

void CheckPropertiesIndex0(Context& c) {
    SEModuleInfo info;
    FillPattern(&info, sizeof info);
    c.Step("getModuleProperties(0, record filled with 0xA5)");
    int32_t result = c.Library().GetModulePropertiesEntry()(0, &info);
    // Any value but 1 ends the check, because the text pointers may still be fill bytes and
    // reading through them could crash.
    if (result != 1) {
        // Nothing in the record is the module's: its texts are not read.
        c.Fail("getModuleProperties(0, info) returned " + std::to_string(result) +
               ", expected 1 (the record is not read)");
        return;
    }
    const char* names[] = {"name (offset 0)", "id (offset 4)", "about (offset 8)"};
    const char* texts[] = {info.name, info.id, info.about};
    // An empty text is shown as a bare pair of quotes. It fails for name and id (i < 2) but is
    // accepted for about.
    for (int i = 0; i < 3; ++i) {
        std::string shown;
        c.Step(std::string("read the ") + names[i] + " text");
        if (!TextOk(texts[i], &shown))
            c.Fail(std::string(names[i]) + " is " + shown);
        else if (shown == "\"\"" && i < 2)
            c.Fail(std::string(names[i]) + " is empty");
    }
    // Addresses are compared, not characters: equal texts stored at two places still give the
    // warning, though never a failure.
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
    // Zeroed rather than patterned, so a second call that writes nothing leaves null pointers,
    // which differ from the texts of the first call.
    std::memset(&again, 0, sizeof again);
    c.Library().GetModulePropertiesEntry()(0, &again);
    if (again.name != info.name || again.id != info.id || again.about != info.about)
        c.Fail("a second call gave other text pointers (the texts must be static)");
}

// An unknown index must return 0 and leave the first 20 bytes alone, yet still fill in the SDK
// version.
void CheckPropertiesOtherIndex(Context& c) {
    for (int32_t index : {1, -1, 1000}) {
        SEModuleInfo info, before;
        FillPattern(&info, sizeof info);
        std::memcpy(&before, &info, sizeof info);
        c.Step("getModuleProperties(" + std::to_string(index) + ", record filled with 0xA5)");
        int32_t result = c.Library().GetModulePropertiesEntry()(index, &info);
        std::string call = "getModuleProperties(" + std::to_string(index) + ", info)";
        if (result != 0) c.Fail(call + " returned " + std::to_string(result) + ", expected 0");
        // The compare stops where sdk_version starts, at offset 20, because that field is expected
        // to change.
        if (std::memcmp(&info, &before, offsetof(SEModuleInfo, sdk_version)) != 0)
            c.Fail(call + " wrote offsets 0..19, which must stay as they were");
        // A module that skips this write leaves the fill, 0xA5A5A5A5, and fails here.
        if (info.sdk_version != SE_SDK_VERSION)
            c.Fail(call + " left offset 20 at " + Hex(static_cast<uint32_t>(info.sdk_version)) +
                   ", expected 2230");
    }
}

void CheckMakeRecords(Context& c) {
    // The result of New is not looked at, so whatever this check reports comes from the session.
    Session session(c, false);
    session.New("a");
}

void CheckMakeUnknownType(Context& c) {
    CheckMakeUnknown(c, true);
}

void CheckMakeUnknownIndex(Context& c) {
    CheckMakeUnknown(c, false);
}

}  // namespace semhost::validate
