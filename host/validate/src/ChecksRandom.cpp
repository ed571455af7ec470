// random.*: a seeded run of host events of every kind.
#include <algorithm>
#include <climits>
#include <iterator>
#include <random>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {
namespace {

// Drives up to four live instances with a long run of random host events: pin changes, time, idle
// calls, clock jumps, Ctrl states, audio blocks, notifications, and instances made and closed.
// Every choice comes from one generator seeded from the options, so the same seed gives the same
// run. Host flags are reported after each event, and the first failure ends the loop. Adding or
// removing a draw shifts all later events of a seed.
enum : int32_t {
    kRandomEvents = 1500,
    kRandomMaxInstances = 4,
};

// The standard fixes the output of mt19937, and plain modulo keeps the draws the same with any
// library, which the standard distributions do not promise.
class Random {
public:
    explicit Random(uint32_t seed) : m_engine(seed) {}
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(m_engine() % n); }
    uint32_t Word() { return static_cast<uint32_t>(m_engine()); }

private:
    std::mt19937 m_engine;
};

}  // namespace

void CheckRandom(Context& c) {
    const uint32_t seed = c.Options().seed;
    const std::string replay = " (seed " + std::to_string(seed) + "; replay with --seed " +
                               std::to_string(seed) + " --only random.events)";
    Session s(c, true);
    Random rng(seed);
    std::vector<Instance*> live;
    int serial = 0;
    // The serial number goes up with each attempt, so a name is not used again after its instance
    // has closed.
    auto add = [&]() {
        Instance* instance = s.Started(Named("r", serial++));
        if (instance) live.push_back(instance);
        return instance != nullptr;
    };
    if (!add()) return;
    const int32_t wraps[] = {INT32_MAX, -1, 0, INT32_MIN};
    for (int event = 0; event < kRandomEvents; ++event) {
        const std::string at =
            "event " + std::to_string(event) + " of seed " + std::to_string(seed);
        // live is never empty here: the first add must succeed, and an instance is closed only
        // while another remains.
        Instance& x = *live[rng.Below(static_cast<uint32_t>(live.size()))];
        uint32_t kind = rng.Below(100);
        // Out of 100 draws about 40 set a pin; if the instance has no pins, they fall through to
        // the next branch and advance time.
        if (kind < 40 && !x.Pins().empty()) {
            auto pin = static_cast<int32_t>(rng.Below(static_cast<uint32_t>(x.Pins().size())));
            const PinInfo& info = x.Pins()[static_cast<size_t>(pin)].info;
            if (x.IsFloatPin(pin)) {
                // One draw in three takes a listed value; the rest lie between -0.5 and 1.5, so
                // 750 gives 0.25.
                float v = rng.Below(3) == 0 ? kFloatValues[rng.Below(std::size(kFloatValues))]
                                            : static_cast<float>(rng.Below(2001)) / 1000.0f - 0.5f;
                c.Step(at + ": set pin " + std::to_string(pin) + " of " + x.Name() + " to " +
                       FloatText(v));
                s.SessionHost().SetPinFloat(x, pin, v, true);
            } else {
                std::vector<int32_t> values = IntValues(info);
                int32_t v = rng.Below(4) == 0
                                ? static_cast<int32_t>(rng.Word())
                                : values[rng.Below(static_cast<uint32_t>(values.size()))];
                // Half of the changes to a DT_BOOL pin are forced to a plain 0 or 1.
                if (info.datatype == DT_BOOL && rng.Below(2) == 0)
                    v = static_cast<int32_t>(rng.Below(2));
                c.Step(at + ": set pin " + std::to_string(pin) + " of " + x.Name() + " to " +
                       std::to_string(v));
                s.SessionHost().SetPinInt(x, pin, v, true);
            }
        } else if (kind < 55) {
            Advance(c, s, rng.Below(101));
        } else if (kind < 62) {
            c.Step(at + ": " + std::to_string(1 + rng.Below(3)) + " idle calls to " + x.Name());
            s.SessionHost().Idle(x, 1 + static_cast<int32_t>(rng.Below(3)));
        } else if (kind < 67) {
            int32_t near = wraps[rng.Below(4)];
            // Puts the clock up to 299 before a wrap or sign change. The subtraction is unsigned
            // because it may pass INT32_MIN: 10 below that is 2147483638.
            int32_t to = static_cast<int32_t>(static_cast<uint32_t>(near) - rng.Below(300));
            c.Step(at + ": clock set to " + std::to_string(to));
            s.SessionHost().SetClock(to);
        } else if (kind < 75) {
            const CtrlState states[] = {CtrlState::Up, CtrlState::Down, CtrlState::Pressed};
            c.Step(at + ": Ctrl state changed");
            VirtualPlatform::SetCtrl(states[rng.Below(3)]);
        } else if (kind < 82) {
            c.Step(at + ": process 1 block of " + x.Name());
            s.SessionHost().Process(x, 1);
        } else if (kind < 87) {
            c.Step(at + ": GUI opcode 7 for a pin of " + x.Name() + " without a change");
            if (!x.Pins().empty())
                s.SessionHost().Notify(
                    x, static_cast<int32_t>(rng.Below(static_cast<uint32_t>(x.Pins().size()))));
        } else if (kind < 94) {
            // At four instances this event does nothing; if a new one cannot be made, the run
            // ends.
            if (live.size() < kRandomMaxInstances && !add()) break;
        } else if (live.size() > 1) {
            s.Close(x);
            live.erase(std::find(live.begin(), live.end(), &x));
        }
        s.ReportFlags(at + ": ");
        if (c.Failed()) break;
    }
    // Comes before the last test, so that failures found while finishing also get the replay hint.
    s.Finish();
    if (c.Failed()) c.Fail("the randomised pass failed" + replay);
}

}  // namespace semhost::validate
