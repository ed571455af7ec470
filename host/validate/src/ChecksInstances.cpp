// instances.*: many instances at once and in cycles.
#include <algorithm>
#include <set>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {

// Stresses the library with many live instances. This check holds them all at once and closes them
// in two interleaved halves; CheckInstanceCycles keeps opening new ones while closing the oldest.
// In both, instances are closed while others go on running.
void CheckManyInstances(Context& c) {
    Session s(c, true);
    std::vector<Instance*> live;
    std::set<const void*> records;
    for (int32_t i = 0; i < c.Options().instances; ++i) {
        Instance* instance = s.Started(Named("i", i));
        if (!instance) return;
        live.push_back(instance);
        // Audio and GUI records share one set, so a clash between the two kinds is caught too.
        // Nothing has been closed yet, so a repeated address cannot be legitimate reuse.
        if (!records.insert(instance->Audio()).second || !records.insert(instance->Gui()).second)
            c.Fail("instance " + instance->Name() + " got a record another live instance has");
    }
    for (Instance* instance : live) SetBoolPins(c, s, *instance, 1);
    Advance(c, s, kBusyMs / 2);
    for (Instance* instance : live) {
        c.Step("process 2 blocks of instance " + instance->Name());
        s.SessionHost().Process(*instance, 2);
    }
    // Close every other one, let the rest run on, then close them.
    for (size_t i = 0; i < live.size(); i += 2) s.Close(*live[i]);
    Advance(c, s, kBusyMs / 2);
    for (size_t i = 1; i < live.size(); i += 2) s.Close(*live[i]);
}

void CheckInstanceCycles(Context& c) {
    Session s(c, true);
    // The division gives 0 for small instance counts; at least one is opened per cycle.
    const int32_t per_cycle = std::max<int32_t>(1, c.Options().instances / kInstanceCycleShare);
    std::vector<Instance*> live;
    int serial = 0;
    for (int cycle = 0; cycle < kInstanceCycles; ++cycle) {
        for (int32_t i = 0; i < per_cycle; ++i) {
            Instance* instance = s.Started(Named("c", cycle) + Named("_", serial++));
            if (!instance) return;
            SetBoolPins(c, s, *instance, 1);
            live.push_back(instance);
        }
        Advance(c, s, 30);
        // Close the older half, busy or not.
        size_t close = live.size() / 2;
        for (size_t i = 0; i < close; ++i) s.Close(*live[i]);
        // The closed ones leave the list, or the final loop would close them twice. With 4 opened
        // per cycle, 2 remain after the first and 3 after the second.
        live.erase(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(close));
    }
    for (Instance* instance : live) s.Close(*instance);
}

}  // namespace semhost::validate
