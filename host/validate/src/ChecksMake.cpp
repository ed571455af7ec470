// make.*: the records makeModule gives, and the null it gives for what it
// does not make.
#include <vector>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {
namespace {

// Calls makeModule with arguments it does not support and fails the check for each record that
// comes back instead of null. One helper serves both variants: unknown types are tried with index
// 0, unknown indices with both the audio and the GUI type, so only one argument is wrong at a
// time. The handle is merely the address of a local int.
void CheckMakeUnknown(Context& c, bool types) {
    Session session(c, false);
    struct Case {
        int32_t index, type;
    };
    std::vector<Case> cases;
    if (types) {
        for (int32_t type : kUnknownModuleTypes) cases.push_back({0, type});
    } else {
        for (int32_t index : kUnknownModuleIndices)
            for (int32_t type : {MT_AUDIO, MT_GUI}) cases.push_back({index, type});
    }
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

// Judges nothing here and ignores the pointer; a failure can only come from the Session making the
// instance.
void CheckMakeRecords(Context& c) {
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
