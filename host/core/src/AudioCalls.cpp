// The counts of the calls a module's audio side makes that real-time code
// must not make (the wrappers: AudioCallsWindows.cpp, AudioCallsPosix.cpp).
#include "semhost/core/AudioCalls.h"

#include "AudioCallsTable.h"

namespace semhost::audio_calls {
namespace detail {

// Holds an Entry as its number, so that one atomic exchange in AudioScope can set the new entry
// and fetch the outer one.
std::atomic<uint8_t> g_entry{0};
std::atomic<uintptr_t> g_thread{0};
// The column is the Entry's number minus one, as Tallies reads it.
std::atomic<uint32_t> g_counts[kMaxFunctions][2];
std::atomic<void*> g_real[kMaxFunctions];

// Keeps one call-through address per function id. The first caller stores its address; a later one
// gets true only for that same address, because a wrapper can call through to just one.
bool TakeReal(int id, void* bound) {
    void* expected = nullptr;
    if (g_real[id].compare_exchange_strong(expected, bound, std::memory_order_acq_rel)) return true;
    return expected == bound;
}

}  // namespace detail

using namespace detail;

// Scopes nest: the outer thread and entry are kept here and put back by the destructor. The thread
// is stored before the entry, so the new entry is not published while the outer thread is still
// named.
AudioScope::AudioScope(Entry entry) : m_outer_thread(g_thread.load()) {
    g_thread.store(ThisThread());
    m_outer = static_cast<Entry>(g_entry.exchange(static_cast<uint8_t>(entry)));
}

// Undoes the constructor in reverse order, the entry first.
AudioScope::~AudioScope() {
    g_entry.store(static_cast<uint8_t>(m_outer));
    g_thread.store(m_outer_thread);
}

// Process counts come before event counts, each in the order of the function table; functions with
// a zero count are left out.
std::vector<Tally> Tallies() {
    std::vector<Tally> tallies;
    std::span<const Function> functions = Functions();
    for (Entry entry : {Entry::Process, Entry::Event}) {
        for (size_t id = 0; id < functions.size(); ++id) {
            uint32_t count = g_counts[id][static_cast<int>(entry) - 1].load();
            if (count != 0) tallies.push_back({functions[id].name, entry, count});
        }
    }
    return tallies;
}

// Clears the counts only. The addresses in g_real stay, since slots already rewritten still call
// through them.
void Reset() {
    for (auto& counts : g_counts)
        for (auto& count : counts) count.store(0);
}

const char* EntryText(Entry entry) {
    switch (entry) {
        case Entry::Process:
            return "process function";
        case Entry::Event:
            return "event entry";
        case Entry::None:
            break;
    }
    return "no audio call";
}

std::vector<std::string> CountedFunctions() {
    std::vector<std::string> names;
    for (const Function& function : Functions()) names.emplace_back(function.name);
    return names;
}

}  // namespace semhost::audio_calls
