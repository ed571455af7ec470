/*
 * Measures what a module's idle call costs beyond the host requests it makes. Constructing an
 * IdleStep brings the module into a busy state, records one idle call from the host's log and
 * compares it with a constant table. The same table, passed as a template argument, becomes the
 * floor's dispatcher, so the recording also checks what the floor sends. The floor host reaches
 * that dispatcher through FloorMake, which reads two file-level variables that must be set before
 * its instance is started. Round then adds one entry to each of three parallel vectors, and
 * Summary reduces them to medians.
 */
#include "IdleStep.h"

#include "Median.h"

#include "holdmeter/Pins.h"
#include "rotaflux/Pins.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "semhost/core/VirtualPlatform.h"
#include "setest/LinkedModules.h"

namespace sebench {
namespace {

using semhost::Host;
using semhost::Instance;
using semhost::LogEntry;
using semhost::LogKind;

struct Request {
    int32_t opcode, index, value;
    bool with_buffer;  // the module passes a 4-byte buffer for the host to fill
    float opt;
};

// The same request, whatever value a pin write carries.
bool operator==(const Request& a, const Request& b) {
    return a.opcode == b.opcode && a.index == b.index && a.value == b.value &&
           a.with_buffer == b.with_buffer;
}

// What one idle step of each set-up asks of the host (after Prepare), as the
// host's log records it: pin reads into a buffer, and pin writes whose value
// (in opt) is the one the first recorded step wrote. IdleStep checks these
// against the module's requests, all but the written values, which move with
// each step and cost the same whatever they are.
constexpr Request kShuttleRequests[] = {
    {GHR_GET_PIN_VALUE, rotaflux::PIN_MODE, 0, true, 0.0f},
    {GHR_GET_PIN_VALUE, rotaflux::PIN_DEFLECTION, 0, true, 0.0f},
    {GHR_GET_PIN_VALUE, rotaflux::PIN_DEFLECTION, 0, true, 0.0f},
    {GHR_GET_PIN_VALUE, rotaflux::PIN_POSITION, 0, true, 0.0f},
    {GHR_GET_PIN_VALUE, rotaflux::PIN_INCREMENT, 0, true, 0.0f},
    {GHR_GET_PIN_VALUE, rotaflux::PIN_INFINITE, 0, true, 0.0f},
    {GHR_SET_PIN_VALUE, rotaflux::PIN_POSITION, 0, false, 0.002f},
    {GHR_GET_PIN_VALUE, rotaflux::PIN_DEFLECTION, 0, true, 0.0f},
};
constexpr Request kClickRequests[] = {
    {GHR_GET_PIN_VALUE, rotaflux::PIN_POSITION, 0, true, 0.0f},
    {GHR_GET_PIN_VALUE, rotaflux::PIN_INCREMENT, 0, true, 0.0f},
    {GHR_GET_PIN_VALUE, rotaflux::PIN_INFINITE, 0, true, 0.0f},
    {GHR_SET_PIN_VALUE, rotaflux::PIN_POSITION, 0, false, 0.0042f},
};
// The 0.00002 written to PIN_OUTPUT is 20 / 1000000: the click duration in the first row over the
// maximum set in Prepare. Changing that maximum changes this value, but not the comparison, which
// ignores opt.
constexpr Request kMode0Requests[] = {
    {GHR_SET_PIN_VALUE, holdmeter::PIN_CLICK_DURATION, 0, false, 20.0f},
    {GHR_GET_PIN_VALUE, holdmeter::PIN_MODE, 0, true, 0.0f},
    {GHR_GET_PIN_VALUE, holdmeter::PIN_MAXIMUM_DURATION, 0, true, 0.0f},
    {GHR_SET_PIN_VALUE, holdmeter::PIN_OUTPUT, 0, false, 0.00002f},
};
// One request shorter than Mode 0: the maximum is not read, and the output equals the click
// duration, 20.
constexpr Request kMode1Requests[] = {
    {GHR_SET_PIN_VALUE, holdmeter::PIN_CLICK_DURATION, 0, false, 20.0f},
    {GHR_GET_PIN_VALUE, holdmeter::PIN_MODE, 0, true, 0.0f},
    {GHR_SET_PIN_VALUE, holdmeter::PIN_OUTPUT, 0, false, 20.0f},
};

// The floor's idle step: the requests of Script as literal calls (the fold
// unrolls them with constant arguments; no loop, no table read at run time).
template <const auto& Script, size_t... I>
void SendLiterally(void* record, std::index_sequence<I...>) {
    // One buffer serves all the reads because the floor discards what it receives. The comma fold
    // runs left to right, so the requests leave in table order.
    int32_t buffer = 0;
    (Host::Callback(record, Script[I].opcode, Script[I].index, Script[I].value,
                    Script[I].with_buffer ? &buffer : nullptr, Script[I].opt),
     ...);
}

struct FloorGui {
    SEGuiStruct record;
};

// Each table gets its own instantiation, so an idle call spends no time choosing between set-ups.
template <const auto& Script>
int32_t SE_CDECL FloorGuiDispatch(SEGuiStruct* record, int32_t opcode, int32_t, int32_t, void*,
                                  float) {
    if (opcode == GOP_IDLE) {
        SendLiterally<Script>(record, std::make_index_sequence<std::size(Script)>());
        return 1;
    }
    if (opcode == GOP_CLOSE) {
        // The record lies inside the FloorGui that object points to, so it must not be touched
        // after this delete.
        delete static_cast<FloorGui*>(record->object);
        return 1;
    }
    return 0;
}

// FloorMake has no context argument: the floor host being built reads these.
Setup g_floor_setup = ROTAFLUX_SHUTTLE;
SEMakeModuleFn g_real_make = nullptr;  // the module whose audio side describes the pins

// Must pair each set-up with the same table as FloorRequestsFor; otherwise the check would pass on
// one table while the floor sent another.
SEGuiDispatcherFn FloorDispatcherFor(Setup setup) {
    switch (setup) {
        case ROTAFLUX_SHUTTLE:
            return &FloorGuiDispatch<kShuttleRequests>;
        case ROTAFLUX_CLICK:
            return &FloorGuiDispatch<kClickRequests>;
        case HOLDMETER_MODE0:
            return &FloorGuiDispatch<kMode0Requests>;
        case HOLDMETER_MODE1:
            return &FloorGuiDispatch<kMode1Requests>;
    }
    return nullptr;
}

template <size_t N>
std::vector<Request> Listed(const Request (&requests)[N]) {
    return std::vector<Request>(std::begin(requests), std::end(requests));
}

// The run-time copy of the table, in the vector form that RecordIdleStep returns, so the two can
// be compared directly.
std::vector<Request> FloorRequestsFor(Setup setup) {
    switch (setup) {
        case ROTAFLUX_SHUTTLE:
            return Listed(kShuttleRequests);
        case ROTAFLUX_CLICK:
            return Listed(kClickRequests);
        case HOLDMETER_MODE0:
            return Listed(kMode0Requests);
        case HOLDMETER_MODE1:
            return Listed(kMode1Requests);
    }
    return {};
}

// Audio requests go to the real module's entry, and other types get a FloorGui. The dispatcher is
// fixed here, so later changes to g_floor_setup do not affect a floor already made.
void* SE_CDECL FloorMake(int32_t index, int32_t type, SEHostCallback callback, void* handle) {
    if (type == MT_AUDIO) return g_real_make ? g_real_make(index, type, callback, handle) : nullptr;
    auto* floor = new FloorGui{};
    floor->record.magic = SE_MAGIC_GUI;
    floor->record.version = 1;
    floor->record.dispatcher = FloorDispatcherFor(g_floor_setup);
    floor->record.host_handle = handle;
    // Points back to the allocation so that GOP_CLOSE can free it.
    floor->record.object = floor;
    return &floor->record;
}

int32_t SE_CDECL FloorProperties(int32_t, SEModuleInfo*) {
    return 0;
}

// Pins that keep the module working on every idle call (setest's keep_busy),
// the set-up's mode, then a press. rv_Holdmeter's maximum is far beyond the
// run, so its Output keeps moving.
void Prepare(Host& host, Instance& instance, Setup setup) {
    const setest::LinkedModuleRow* module = setest::FindLinkedModule(SetupModule(setup));
    if (!module) {
        std::fprintf(stderr, "bench: %s is not a linked module\n", SetupModule(setup));
        std::abort();
    }
    // Runs first so that the mode and maximum set below override whatever it gave those pins; the
    // press comes last, when the other pins are in place.
    module->keep_busy(host, instance);
    switch (setup) {
        case ROTAFLUX_SHUTTLE:
        case ROTAFLUX_CLICK:
            host.SetPinInt(instance, rotaflux::PIN_MODE,
                           setup == ROTAFLUX_CLICK ? rotaflux::MODE_CLICK : rotaflux::MODE_SHUTTLE,
                           true);
            break;
        case HOLDMETER_MODE0:
        case HOLDMETER_MODE1:
            host.SetPinFloat(instance, holdmeter::PIN_MAXIMUM_DURATION, 1000000.0f, true);
            host.SetPinInt(instance, holdmeter::PIN_MODE,
                           setup == HOLDMETER_MODE1 ? holdmeter::MODE_MILLISECONDS
                                                    : holdmeter::MODE_ANIMATION_POSITION,
                           true);
            break;
    }
    host.SetPinInt(instance, module->press_pin, 1, true);
    host.Advance(20);  // past the shuttle's start delay
}

// The requests one idle step makes, from the log.
std::vector<Request> RecordIdleStep(Host& host, Instance& instance) {
    // Drops the entries left by Prepare, so the script holds one idle call's requests and nothing
    // earlier.
    host.ClearLog();
    host.Idle(instance, 1);
    std::vector<Request> script;
    for (const LogEntry& e : host.Log()) {
        // Requests logged at any other depth are left out. The pointer is only tested for null, as
        // its address says nothing about the request.
        if (e.kind == LogKind::Request && e.depth == 1)
            script.push_back(Request{e.opcode, e.index, e.value, e.ptr != nullptr, e.opt});
    }
    host.ClearLog();
    return script;
}

std::string Describe(const std::vector<Request>& requests) {
    std::string text;
    char line[96];
    for (const Request& r : requests) {
        // The longest line is 70 characters: three 11-character integers, "false", a 15-character
        // float and the punctuation. Nine significant digits are enough to tell any two floats
        // apart.
        std::snprintf(line, sizeof line, "    {%d, %d, %d, %s, %.9gf},\n", r.opcode, r.index,
                      r.value, r.with_buffer ? "true" : "false", static_cast<double>(r.opt));
        text += line;
    }
    return text;
}

// The clock is read only around the whole batch, which spreads its cost over the calls; calls must
// be above zero.
double NanosPerCall(Host& host, Instance& instance, int calls) {
    const auto start = std::chrono::steady_clock::now();
    host.Idle(instance, calls);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

}  // namespace

Instance* StartInstance(Host& host, const std::string& name) {
    std::string error;
    Instance* instance = host.NewInstance(name, &error);
    if (!instance) {
        std::fprintf(stderr, "bench: cannot make an instance: %s\n", error.c_str());
        std::abort();
    }
    host.Open(*instance);
    host.Initialise(*instance, 0);
    return instance;
}

const char* SetupName(Setup setup) {
    switch (setup) {
        case ROTAFLUX_SHUTTLE:
            return "rv_Rotaflux shuttle";
        case ROTAFLUX_CLICK:
            return "rv_Rotaflux click";
        case HOLDMETER_MODE0:
            return "rv_Holdmeter Mode 0";
        case HOLDMETER_MODE1:
            return "rv_Holdmeter Mode 1";
    }
    return "?";
}

// Prepare looks this name up among the linked modules and aborts if it is not found.
const char* SetupModule(Setup setup) {
    return setup == ROTAFLUX_SHUTTLE || setup == ROTAFLUX_CLICK ? "rv_Rotaflux" : "rv_Holdmeter";
}

IdleStep::IdleStep(semhost::ModuleLibrary& library, Setup setup)
    : m_setup(setup), m_library(library), m_host(library) {
    semhost::VirtualPlatform::Reset();
    m_host.SetLogLimit(4096);
    m_host.SetIdleInterval(1);
    m_instance = StartInstance(m_host, "bench");
    Prepare(m_host, *m_instance, setup);
    const std::vector<Request> recorded = RecordIdleStep(m_host, *m_instance);
    m_requests = recorded.size();
    // Order and count matter as well as content. A mismatch does not stop construction: the text
    // is kept for Error, and the floor is still built.
    if (recorded != FloorRequestsFor(setup)) {
        m_error = std::string(SetupName(setup)) +
                  ": the module's requests are not the floor's; it made\n" + Describe(recorded);
    }

    // The floor, in its own host, with the module's audio side for the pins.
    g_floor_setup = setup;
    g_real_make = m_library.MakeModuleEntry();
    m_floor_library =
        semhost::ModuleLibrary::FromEntryPoints("floor", &FloorProperties, &FloorMake);
    m_floor_host = std::make_unique<Host>(*m_floor_library);
    m_floor_host->SetLogLimit(4096);
    m_floor = StartInstance(*m_floor_host, "floor");

    // Warm both.
    NanosPerCall(m_host, *m_instance, 1000);
    NanosPerCall(*m_floor_host, *m_floor, 1000);
}

IdleStep::~IdleStep() {
    m_floor_host->Close(*m_floor);
    m_host.Close(*m_instance);
    g_real_make = nullptr;
}

// A request mismatch takes precedence, then the module host's first flag, then the floor host's.
// Flags can also appear during rounds, so ask again after timing.
std::string IdleStep::Error() const {
    if (!m_error.empty()) return m_error;
    if (!m_host.Flags().empty()) return "host flag: " + m_host.Flags()[0].message;
    if (!m_floor_host->Flags().empty())
        return "floor host flag: " + m_floor_host->Flags()[0].message;
    return "";
}

void IdleStep::Round(int calls, const long long* counter, long long* counted) {
    double step = 0, floor = 0;
    auto time_step = [&] {
        const long long before = counter ? *counter : 0;
        step = NanosPerCall(m_host, *m_instance, calls);
        if (counter && counted) *counted += *counter - before;
    };
    // The number of stored rounds decides the order: rounds 0 and 2 time the step first, round 1
    // the floor first.
    if (m_step_ns.size() % 2 == 0) {
        time_step();
        floor = NanosPerCall(*m_floor_host, *m_floor, calls);
    } else {
        floor = NanosPerCall(*m_floor_host, *m_floor, calls);
        time_step();
    }
    // Stored after both timings, so growth of these vectors is neither timed nor counted as the
    // step's allocations.
    m_step_ns.push_back(step);
    m_floor_ns.push_back(floor);
    m_ratio.push_back(step / floor);
}

IdleSummary IdleStep::Summary() const {
    IdleSummary s;
    s.requests = m_requests;
    s.rounds = m_ratio.size();
    s.step_ns = Median(m_step_ns);
    s.floor_ns = Median(m_floor_ns);
    // Not the same as step_ns / floor_ns. Steps of 10, 30, 20 over floors of 10, 10, 20 give
    // ratios 1, 3, 1 with median 1, while the medians 20 and 10 would give 2. With no rounds, all
    // three medians are 0.
    s.ratio = Median(m_ratio);
    return s;
}

}  // namespace sebench
