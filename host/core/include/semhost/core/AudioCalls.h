// The calls a module makes from its audio side that real-time code must not
// make: heap allocation, locks and waits, file and console I/O, sleeping,
// thread creation and debugger output. The module's imports of them are
// pointed at counting wrappers that call through (a .sem: its import address
// table; natively: the global offset table of the .so), and a wrapper counts
// only while the host is inside that module's process function or event entry
// (an AudioScope, which gate::Process and gate::Event hold around the call).
// The wrappers take no lock and allocate nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace semhost::audio_calls {

enum class Entry : uint8_t { None = 0, Process = 1, Event = 2 };

// Counting is on while one lives, for calls on the thread that made it
// (nested scopes restore the outer entry). One audio thread at a time.
class AudioScope {
public:
    explicit AudioScope(Entry entry);
    ~AudioScope();
    AudioScope(const AudioScope&) = delete;
    AudioScope& operator=(const AudioScope&) = delete;

private:
    uintptr_t m_outer_thread;
    Entry m_outer = Entry::None;
};

struct Tally {
    std::string function;  // as the module imports it: "malloc", "EnterCriticalSection"
    Entry entry = Entry::None;
    uint32_t count = 0;
};

// The non-zero counts since the last Reset, in the order of the counted
// functions, process before event.
std::vector<Tally> Tallies();
void Reset();

// "process function" or "event entry".
const char* EntryText(Entry entry);

// Points the loaded module's imports of the counted functions at the
// wrappers; returns how many import slots now count. `handle` is what the
// platform's loader returned (an HMODULE, or dlopen's handle).
int Rebind(void* handle);

// The names of the counted functions on this platform.
std::vector<std::string> CountedFunctions();

}  // namespace semhost::audio_calls
