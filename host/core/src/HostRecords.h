// What the instance side (Host.cpp) and the request side (HostRequests.cpp)
// of the host share: the records handed out, the hosts alive, and the table
// of the requests the host answers (its names serve Names.cpp too).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "semhost/core/Host.h"

namespace semhost::detail {

struct RequestRow;

// A request of a known code from an open record, as its answer gets it.
struct RequestCall {
    Host& host;
    Instance& instance;
    const RequestRow& row;
    int32_t index;
    int32_t value;
    void* ptr;
    float opt;
};

// One request the host knows: its code on its side, its name in logs, flags
// and scripts, and the host's answer to it. The table is in HostRequests.cpp.
struct RequestRow {
    int32_t code;
    Side side;
    const char* name;  // the framework's name of the code ("HR_...", "GHR_...")
    int32_t (*answer)(const RequestCall& call);
};

// The row of `code` on `side`, or null for a code the host does not know.
const RequestRow* FindRequestRow(Side side, int32_t code);
// Every row of the table.
std::span<const RequestRow> RequestRows();

// Every record the hosts of this process handed out, so the one plain host
// callback can tell its caller. A closed record stays listed (as closed) until
// its address is handed out again, so a late request from it is recognised.
// The entry carries its instance, so a request costs one hash lookup whatever
// the number of instances; an instance is only destroyed together with its
// entries (ForgetClosed, ~Host).
struct RecordEntry {
    Host* host;
    Instance* slot;
    int instance;  // slot->Id()
    Side side;
    bool closed;
};

using RecordMap = std::unordered_map<void*, RecordEntry>;
RecordMap& Records();
std::vector<Host*>& LiveHosts();
// The host whose call into a module is running on this thread (the
// validator drives hosts on two threads at once).
extern thread_local Host* g_calling_host;
// The instance whose call into the module began last on this thread and has
// not returned (null once it has): the one a request most likely comes from.
// Cleared too when its host forgets or destroys it.
extern thread_local Instance* g_called;

// Asks the cache for the line holding `address`; never faults, whatever the
// address. The i686 host is built without SSE, where __builtin_prefetch emits
// nothing; the instruction is there on every processor that runs the
// modules, which are built for SSE2.
inline void Prefetch(const void* address) {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("prefetcht0 (%0)" : : "r"(address));
#else
    __builtin_prefetch(address);
#endif
}

// "instance NAME (audio)" / "instance NAME (GUI)", for flags.
std::string Describe(const Instance& instance, Side side);

}  // namespace semhost::detail
