/*
 * Function-local statics create the record map and the host list on first use, so these accessors
 * also work from another file's static initialisers.
 */
#include "HostRecords.h"

namespace semhost::detail {

RecordMap& Records() {
    static RecordMap records;
    return records;
}

std::vector<Host*>& LiveHosts() {
    static std::vector<Host*> hosts;
    return hosts;
}

thread_local Host* g_calling_host = nullptr;
thread_local Instance* g_called = nullptr;

std::string Describe(const Instance& instance, Side side) {
    return "instance " + instance.Name() + (side == Side::Audio ? " (audio)" : " (GUI)");
}

}  // namespace semhost::detail
