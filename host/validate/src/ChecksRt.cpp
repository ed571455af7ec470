// rt.*: what the module's audio side calls that real-time code must not call.
// The host counts the module's calls of allocation, locks and waits, file and
// console I/O, sleeping, thread creation and debugger output while its process
// function or event entry runs (semhost/core/AudioCalls.h).
#include <functional>
#include <map>
#include <utility>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/AudioCalls.h"

namespace semhost::validate {
namespace {

using audio_calls::Entry;
using audio_calls::Tally;

// A count's key: the function and the entry it was called in.
using CallKey = std::pair<std::string, Entry>;

std::string CallsText(const Tally& tally, const std::string& during) {
    return tally.function + ": " + std::to_string(tally.count) +
           (tally.count == 1 ? " call" : " calls") + " in the " +
           audio_calls::EntryText(tally.entry) + " (first during: " + during + ")";
}

}  // namespace

void CheckAudioCalls(Context& c) {
    Session s(c, true);
    Host& host = s.SessionHost();
    audio_calls::Reset();
    Instance* a = s.Started("a");
    if (!a) return;
    const std::pair<std::string, std::function<void()>> steps[] = {
        {"process " + std::to_string(kAudioCallBlocks) + " blocks after OP_OPEN",
         [&] { host.Process(*a, kAudioCallBlocks); }},
        {"every pin set to 1 or 0.5, then processing",
         [&] {
             SetEveryPin(c, s, *a, 1, 0.5f);
             host.Process(*a, kAudioCallBlocks);
         }},
        {"busy, then processing",
         [&] {
             SetBoolPins(c, s, *a, 1);
             Advance(c, s, kBusyMs);
             host.Process(*a, kAudioCallBlocks);
         }},
        {"every pin set to 0, then processing",
         [&] {
             SetEveryPin(c, s, *a, 0, 0.0f);
             Advance(c, s, kBusyMs);
             host.Process(*a, kAudioCallBlocks);
         }},
    };
    std::map<CallKey, std::string> first_during;
    for (const auto& [name, run] : steps) {
        c.Step(name);
        run();
        for (const Tally& tally : audio_calls::Tallies())
            first_during.emplace(CallKey{tally.function, tally.entry}, name);
    }
    s.Close(*a);
    for (const Tally& tally : audio_calls::Tallies())
        c.Warn(CallsText(tally, first_during[CallKey{tally.function, tally.entry}]));
}

}  // namespace semhost::validate
