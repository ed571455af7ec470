// The validator's catalogue and its checks. Each check is a function over a
// Context that collects failures; every check that drives instances does so
// through a Session (a fresh Host and virtual platform), whose flags fail the
// check too. The isolation of checks is in ValidateRunner.cpp.
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "semhost/Host.h"
#include "semhost/Info.h"
#include "semhost/Validate.h"
#include "semhost/VirtualPlatform.h"

namespace semhost {
namespace {

enum : int32_t {
    kMaxDescriptions = SE_MAX_PIN_DESCRIPTIONS,  // a pin walk must end before this
    kMaxText = 4096,                             // a module text must end within this
    kMaxReported = 12,                           // failures listed per check
    kBusyMs = 200,                               // idle time while a module is busy
    kMemberPointerBound = 65536,  // m_process_function lies this close after the object
    kRandomEvents = 1500,
    // Upper limit on live instances in CheckRandom. Raising it lets more open events succeed,
    // which shifts the later draws, so a seed noted before the change no longer replays the same
    // run.
    kRandomMaxInstances = 4,
    kFill = 0xA5,  // the pattern records are pre-filled with
};

// Ten characters plus the terminator are enough for the largest value, "0xffffffff", so the
// 16-byte buffer is not truncated.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%" PRIx32, v);
    return text;
}

// The address is narrowed to 32 bits, which loses nothing in a 32-bit process. The module's
// records hold 32-bit pointers, so the failure texts can be compared with them directly.
std::string Pointer(const void* p) {
    return p ? Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))) : "null";
}

std::string FloatText(float v) {
    char text[48];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// A module text: "\"...\"", or why it cannot be read.
bool TextOk(const char* text, std::string* shown) {
    if (!text) {
        *shown = "null";
        return false;
    }
    size_t length = strnlen(text, kMaxText);
    // strnlen returns the limit when it found no NUL. A text of 4095 characters passes, while one
    // of 4096 is reported as unterminated even if a NUL follows directly.
    if (length == kMaxText) {
        *shown = "not NUL-terminated within " + std::to_string(kMaxText) + " bytes";
        return false;
    }
    *shown = "\"" + std::string(text, length) + "\"";
    return true;
}

// Describes one logged call into the module. The entries for the process and event functions reuse
// the generic fields: for SE_CALL_PROCESS index is the offset and value the sample count, and for
// SE_CALL_EVENT index is the event type. The pseudo-opcodes must therefore be tested before the
// general dispatcher form is used.
std::string CallText(const LogEntry& e) {
    const char* side = e.side == Side::Audio ? "audio" : "GUI";
    std::string who = "instance " + std::to_string(e.instance);
    if (e.opcode == SE_CALL_PROCESS)
        return "process function of " + who + " (offset " + std::to_string(e.index) + ", " +
               std::to_string(e.value) + " samples)";
    if (e.opcode == SE_CALL_EVENT)
        return "event entry of " + who + " (type " + std::to_string(e.index) + ")";
    return std::string(side) + " opcode " + std::to_string(e.opcode) + " to " + who + " (index " +
           std::to_string(e.index) + ", value " + std::to_string(e.value) + ", ptr " +
           Pointer(e.ptr) + ", opt " + FloatText(e.opt) + ") at " + std::to_string(e.time_ms) +
           " ms";
}

// Describes one request the module sent to the host. A code without a known name is still shown by
// its number, so a failure text can name an unexpected request too.
std::string RequestLine(const LogEntry& e) {
    const char* name =
        e.side == Side::Audio ? AudioRequestName(e.opcode) : GuiRequestName(e.opcode);
    return std::string(name ? name : "request " + std::to_string(e.opcode)) + "(index " +
           std::to_string(e.index) + ", value " + std::to_string(e.value) + ")";
}

// prefix + number, built by appending: GCC 12 warns (-Wrestrict, wrongly) on
// "literal" + std::to_string(n) at -O3.
std::string Named(const char* prefix, int64_t number) {
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

// Receives step texts while a check runs. RunCheck sets it before the check and clears it
// afterwards. It is one global for the process, so two checks must not run at the same time.
void (*g_step)(const char*) = nullptr;

// Carries one check's input and its findings. It keeps references to the library and the options,
// so both must outlive it. Checks add findings with Fail, Warn and Skip, and Result later reduces
// them to a single status.
class Context {
public:
    Context(const ModuleLibrary& library, const ValidateOptions& options)
        : m_library(library), m_options(options) {}

    const ModuleLibrary& Library() const { return m_library; }
    const ValidateOptions& Options() const { return m_options; }

    // Announced before the action it names. If the module then crashes or hangs, the last text
    // handed to g_step tells where the check was.
    void Step(const std::string& step) {
        m_step = step;
        if (g_step) g_step(step.c_str());
    }
    // The current step with the call into the module that runs now.
    void CallStep(const LogEntry& call) {
        if (g_step) g_step((m_step + ": " + CallText(call)).c_str());
    }
    // The count keeps rising after the list is full, so Failed and the "more" remark in Result
    // stay right while the message stays short. With 15 failures, 12 are listed and the message
    // ends in "; and 3 more".
    void Fail(const std::string& why) {
        if (m_failures.size() < kMaxReported) m_failures.push_back(why);
        ++m_failure_count;
    }
    void Warn(const std::string& what) { m_warnings.push_back(what); }
    void Skip(const std::string& why) { m_skip = why; }
    bool Failed() const { return m_failure_count > 0; }

    // The order of the tests is the precedence: a failure hides a skip, and a skip hides warnings.
    // A check may therefore call Skip and still end as failed, for example through a host flag
    // reported when its Session closes. With no finding the result keeps its default status.
    CheckResult Result() const {
        CheckResult result;
        auto join = [](const std::vector<std::string>& items) {
            std::string text;
            for (const auto& item : items) text += (text.empty() ? "" : "; ") + item;
            return text;
        };
        if (m_failure_count > 0) {
            result.status = CheckStatus::Failed;
            result.message = join(m_failures);
            if (m_failure_count > m_failures.size())
                result.message +=
                    "; and " + std::to_string(m_failure_count - m_failures.size()) + " more";
        } else if (!m_skip.empty()) {
            result.status = CheckStatus::Skipped;
            result.message = m_skip;
        } else if (!m_warnings.empty()) {
            result.status = CheckStatus::Warning;
            result.message = join(m_warnings);
        }
        return result;
    }

private:
    const ModuleLibrary& m_library;
    const ValidateOptions& m_options;
    std::string m_step;
    std::vector<std::string> m_failures;
    size_t m_failure_count = 0;
    std::vector<std::string> m_warnings;
    std::string m_skip;
};

// Reads the x87 rounding, precision and exception-mask settings of the current thread. The asm is
// volatile so that two reads around a call into the module are not merged into one.
uint16_t X87ControlWord() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
// MXCSR without its six sticky exception flags (bits 0-5), which any inexact
// operation sets; what a module must leave alone are the control bits.
enum : uint32_t { kMxcsrStatusFlags = 0x3F };
uint32_t Mxcsr() {
    uint32_t word;
    __asm__ volatile("stmxcsr %0" : "=m"(word));
    return word & ~kMxcsrStatusFlags;
}
void SetX87ControlWord(uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word));
}
void SetMxcsr(uint32_t word) {
    __asm__ volatile("ldmxcsr %0" : : "m"(word));
}

// A fresh Host over the library, the virtual platform at its start, and
// every call into the module announced as a step. Finish closes what is
// live and fails the check for every flag the host raised.
class Session {
public:
    // The call hook captures this, so a Session must stay where it was built and must not be
    // copied or moved. With describe_pins false the host does not walk the pins when an instance
    // is made; the pin checks choose that because WalkPins sends the calls itself.
    Session(Context& context, bool describe_pins) : m_context(context), m_host(context.Library()) {
        VirtualPlatform::Reset();
        m_host.SetDescribePins(describe_pins);
        m_describe = describe_pins;
        m_host.SetCallHook([this](const LogEntry& call, bool returned) { OnCall(call, returned); });
    }
    ~Session() { Finish(); }

    Host& host() { return m_host; }

    // Makes an instance without opening it. A null return has already been recorded as a failure
    // with the host's error text, so callers only need to leave. With WatchFpu on, the control
    // words are compared around the whole creation, hence the message that names both makeModule
    // and OP_DESCRIBE_PIN.
    Instance* New(const std::string& name) {
        m_context.Step("makeModule(MT_AUDIO, MT_GUI) for instance " + name +
                       (m_describe ? ", then OP_DESCRIBE_PIN 0, 1, ..." : ""));
        uint16_t cw = X87ControlWord();
        uint32_t mx = Mxcsr();
        std::string error;
        Instance* instance = m_host.NewInstance(name, &error);
        if (m_watch_fpu && (cw != X87ControlWord() || mx != Mxcsr()))
            m_context.Fail("makeModule or OP_DESCRIBE_PIN changed the FPU control words");
        if (!instance) m_context.Fail(error);
        return instance;
    }
    // New, OP_OPEN and GUI opcode 0.
    Instance* Started(const std::string& name) {
        Instance* instance = New(name);
        if (!instance) return nullptr;
        m_context.Step("OP_OPEN to instance " + name);
        m_host.Open(*instance);
        m_context.Step("GUI opcode 0 (initialise) to instance " + name);
        m_host.Initialise(*instance, 1);
        return instance;
    }
    void Close(Instance& instance) {
        m_context.Step("close instance " + instance.Name() + " (GUI opcode 1, OP_CLOSE)");
        m_host.Close(instance);
    }

    // Must be called before the first New for that creation to be judged as well. It stays on for
    // the rest of the session.
    void WatchFpu() { m_watch_fpu = true; }

    // Runs once, either on an explicit call or from the destructor. CheckRandom calls it early
    // because it must know about failures raised by closing before it adds its replay hint; the
    // destructor's later call then does nothing. Instances the check has already closed are left
    // out.
    void Finish() {
        if (m_finished) return;
        m_finished = true;
        for (auto& instance : m_host.Instances()) {
            if (!instance->Closed()) Close(*instance);
        }
        ReportFlags("");
    }
    // Fails the check for each flag raised since the last report.
    void ReportFlags(const std::string& where) {
        const auto& flags = m_host.Flags();
        for (; m_reported < flags.size(); ++m_reported)
            m_context.Fail(where + "host flagged: " + flags[m_reported].message);
    }

private:
    // Called by the host on both sides of a call into the module. Before the call it announces the
    // step and only then saves the control words, so whatever the step callback does to the FPU is
    // not blamed on the module. After the call it compares with what was saved.
    void OnCall(const LogEntry& call, bool returned) {
        if (!returned) {
            m_context.CallStep(call);
            m_cw = X87ControlWord();
            m_mxcsr = Mxcsr();
            return;
        }
        if (!m_watch_fpu) return;
        uint16_t cw = X87ControlWord();
        uint32_t mx = Mxcsr();
        if (cw != m_cw)
            m_context.Fail(CallText(call) + " changed the x87 control word from " + Hex(m_cw) +
                           " to " + Hex(cw));
        if (mx != m_mxcsr)
            m_context.Fail(CallText(call) + " changed MXCSR from " + Hex(m_mxcsr) + " to " +
                           Hex(mx));
        // Put the host's state back so each call is judged on its own.
        SetX87ControlWord(m_cw);
        SetMxcsr(m_mxcsr);
    }

    Context& m_context;
    Host m_host;
    bool m_describe = true;
    bool m_watch_fpu = false;
    bool m_finished = false;
    size_t m_reported = 0;
    uint16_t m_cw = 0;
    uint32_t m_mxcsr = 0;
};

// ---------------------------------------------------------------------------
// Entry points and properties.

// Names in the export directory of a PE file; false when it has none readable.
bool PeExportNames(const std::string& path, std::vector<std::string>* names) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
    // Reads past the end of the file give 0 and do not touch memory, so a truncated file leads to
    // a failed lookup or a zero field further down.
    auto u16 = [&](size_t at) -> uint32_t {
        return at + 2 <= b.size() ? static_cast<uint32_t>(b[at] | (b[at + 1] << 8)) : 0;
    };
    auto u32 = [&](size_t at) -> uint32_t { return u16(at) | (u16(at + 2) << 16); };
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return false;
    size_t pe = u32(0x3C);
    if (pe + 24 > b.size()) return false;
    size_t sections = u16(pe + 6), optional_size = u16(pe + 20);
    size_t optional = pe + 24;
    // The first data directory entry of a 32-bit optional header, 96 bytes in, is the export
    // directory. Its address is relative to the loaded image and must go through offset before it
    // can index the file.
    uint32_t export_rva = u32(optional + 96);
    size_t section_table = optional + optional_size;
    // Maps an address in the loaded image to a position in the file by finding the section that
    // covers it. For a section at 0x3000 whose data starts at file offset 0x1200, address 0x3010
    // becomes 0x1210. It fails when no section covers the address or the result lies outside the
    // file.
    auto offset = [&](uint32_t rva, size_t* out) {
        for (size_t s = 0; s < sections; ++s) {
            size_t h = section_table + s * 40;
            // The larger of virtual and raw size is taken as the section's extent, so an address
            // is found whichever of the two sizes reaches further.
            uint32_t va = u32(h + 12), size = std::max(u32(h + 8), u32(h + 16)), raw = u32(h + 20);
            if (rva >= va && rva < va + size) {
                *out = raw + (rva - va);
                return *out < b.size();
            }
        }
        return false;
    };
    size_t dir;
    if (export_rva == 0 || !offset(export_rva, &dir)) return false;
    uint32_t count = u32(dir + 24);
    size_t table;
    // The limit on count keeps a damaged header from driving a very long loop. The name table
    // holds one 32-bit image address per name, so each entry needs its own mapping in the loop
    // below.
    if (count > 4096 || !offset(u32(dir + 32), &table)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        size_t name;
        if (!offset(u32(table + 4 * i), &name)) return false;
        size_t end = name;
        while (end < b.size() && b[end] != 0) ++end;
        names->emplace_back(b.begin() + static_cast<std::ptrdiff_t>(name),
                            b.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return true;
}

// The two lookups apply to any library. The exact export list is only compared for a 32-bit PE
// file, since other formats return before the directory is read.
void CheckExports(Context& c) {
    c.Step("look up getModuleProperties and makeModule");
    if (!c.Library().GetModulePropertiesEntry()) c.Fail("getModuleProperties is not exported");
    if (!c.Library().MakeModuleEntry()) c.Fail("makeModule is not exported");
    const std::string& path = c.Options().library_path;
    if (path.empty() || CheckLibraryHeader(path).format != LibraryFormat::Pe32x86) return;
    c.Step("read the export directory of " + path);
    std::vector<std::string> names;
    if (!PeExportNames(path, &names)) {
        c.Fail(path + ": the export directory cannot be read");
        return;
    }
    // The names read are sorted before the comparison, so this list must be in sorted order too.
    // Decorated forms such as a leading underscore or an @ suffix make the lists differ.
    std::vector<std::string> expected = {"getModuleProperties", "makeModule"};
    std::sort(names.begin(), names.end());
    if (names != expected) {
        std::string list;
        for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
        c.Fail("the DLL exports {" + list +
               "}; exactly getModuleProperties and makeModule (undecorated) are expected");
    }
}

void FillPattern(void* record, size_t size) {
    std::memset(record, kFill, size);
}

// The record is filled with 0xA5 beforehand, so a field the module leaves alone shows up as
// 0xA5A5A5A5 and cannot pass for a deliberate zero or null. Later checks call the entry point
// without testing it for null and count on it being exported.
void CheckPropertiesIndex0(Context& c) {
    SEModuleInfo info;
    FillPattern(&info, sizeof info);
    c.Step("getModuleProperties(0, record filled with 0xA5)");
    int32_t result = c.Library().GetModulePropertiesEntry()(0, &info);
    if (result != 1)
        c.Fail("getModuleProperties(0, info) returned " + std::to_string(result) + ", expected 1");
    const char* names[] = {"name (offset 0)", "id (offset 4)", "about (offset 8)"};
    const char* texts[] = {info.name, info.id, info.about};
    for (int i = 0; i < 3; ++i) {
        std::string shown;
        // Announced separately for each text because following a pointer the module did not set
        // may fault, and the step then names the text that was being read.
        c.Step(std::string("read the ") + names[i] + " text");
        if (!TextOk(texts[i], &shown))
            c.Fail(std::string(names[i]) + " is " + shown);
        else if (shown == "\"\"" && i < 2)
            c.Fail(std::string(names[i]) + " is empty");
    }
    // Compares the pointers and not the characters, so two equal texts at different addresses also
    // give the warning. It is only a warning; the check can still pass.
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
    // The second record starts as zeros where the first started as 0xA5, so a text field that the
    // module does not write differs between the two and fails the comparison below.
    std::memset(&again, 0, sizeof again);
    c.Library().GetModulePropertiesEntry()(0, &again);
    if (again.name != info.name || again.id != info.id || again.about != info.about)
        c.Fail("a second call gave other text pointers (the texts must be static)");
}

// An index without a module must be refused with 0, yet sdk_version is still to be written. The
// comparison covers the bytes before that field, which are offsets 0 to 19, and offset 20 is
// judged on its own.
void CheckPropertiesOtherIndex(Context& c) {
    for (int32_t index : {1, -1, 1000}) {
        SEModuleInfo info, before;
        FillPattern(&info, sizeof info);
        std::memcpy(&before, &info, sizeof info);
        c.Step("getModuleProperties(" + std::to_string(index) + ", record filled with 0xA5)");
        int32_t result = c.Library().GetModulePropertiesEntry()(index, &info);
        std::string call = "getModuleProperties(" + std::to_string(index) + ", info)";
        if (result != 0) c.Fail(call + " returned " + std::to_string(result) + ", expected 0");
        if (std::memcmp(&info, &before, offsetof(SEModuleInfo, sdk_version)) != 0)
            c.Fail(call + " wrote offsets 0..19, which must stay as they were");
        if (info.sdk_version != SE_SDK_VERSION)
            c.Fail(call + " left offset 20 at " + Hex(static_cast<uint32_t>(info.sdk_version)) +
                   ", expected 2230");
    }
}

// One body for two catalogue entries. With types true the index is valid and the type is not;
// otherwise the index is wrong and both valid types are tried. The factory is called directly and
// not through the host, so each call announces itself with Step.
void CheckMakeUnknown(Context& c, bool types) {
    Session session(c, false);
    struct Case {
        int32_t index, type;
    };
    std::vector<Case> cases;
    if (types)
        cases = {{0, 0}, {0, 3}, {0, -1}};
    else
        cases = {{1, MT_AUDIO}, {1, MT_GUI}, {-1, MT_AUDIO}, {-1, MT_GUI}};
    // Only its address matters: the factory is given a non-null handle that is not an Instance.
    int handle = 0;
    for (const Case& k : cases) {
        std::string call = "makeModule(" + std::to_string(k.index) + ", " + std::to_string(k.type) +
                           ", callback, handle)";
        c.Step(call);
        void* record = c.Library().MakeModuleEntry()(k.index, k.type, &Host::Callback, &handle);
        if (record) c.Fail(call + " returned " + Pointer(record) + ", expected null");
    }
}

// ---------------------------------------------------------------------------
// Records.

void CheckAudioRecord(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    const SEAudioStruct* r = instance->Audio();
    c.Step("read the audio record");
    if (r->magic != SE_MAGIC_AUDIO)
        c.Fail("magic is " + Hex(static_cast<uint32_t>(r->magic)) +
               ", expected 0x5345504c ('SEPL')");
    if (r->version != 1) c.Fail("version is " + std::to_string(r->version) + ", expected 1");
    // The host passes the Instance's own address as the handle, and the module must store it
    // unchanged, because it is what the module hands back when it calls the host.
    if (r->host_handle != static_cast<void*>(instance))
        c.Fail("host_handle is " + Pointer(r->host_handle) + ", not the handle given, " +
               Pointer(instance));
    if (!r->object) c.Fail("object is null");
    if (!r->dispatcher) c.Fail("dispatcher is null");
    if (!r->process_function) c.Fail("process_function is null");
    if (!r->event_function) c.Fail("event_function is null");
    if (r->reserved0 != 0)
        c.Fail("reserved word at offset 16 is " + Hex(static_cast<uint32_t>(r->reserved0)));
    // These four words lie at offsets 32, 36, 40 and 44; the message computes the offset from the
    // loop index.
    for (int i = 0; i < 4; ++i) {
        if (r->reserved1[i] != 0)
            c.Fail("reserved word at offset " + std::to_string(32 + 4 * i) + " is " +
                   Hex(static_cast<uint32_t>(r->reserved1[i])));
    }
}

void CheckGuiRecord(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    const SEGuiStruct* r = instance->Gui();
    c.Step("read the GUI record");
    if (r->magic != SE_MAGIC_GUI)
        c.Fail("magic is " + Hex(static_cast<uint32_t>(r->magic)) +
               ", expected 0x5345504d ('SEPM')");
    if (r->version != 1) c.Fail("version is " + std::to_string(r->version) + ", expected 1");
    if (r->host_handle != static_cast<void*>(instance))
        c.Fail("host_handle is " + Pointer(r->host_handle) + ", not the handle given, " +
               Pointer(instance));
    if (!r->object) c.Fail("object is null");
    if (!r->dispatcher) c.Fail("dispatcher is null");
    // These five words lie at offsets 20 to 36, each four bytes wide.
    for (int i = 0; i < 5; ++i) {
        if (r->reserved[i] != 0)
            c.Fail("reserved word at offset " + std::to_string(20 + 4 * i) + " is " +
                   Hex(static_cast<uint32_t>(r->reserved[i])));
    }
    // An instance has one record for each side. If both factory calls gave the same address, one
    // dispatcher and magic would have overwritten the other.
    if (static_cast<const void*>(r) == static_cast<const void*>(instance->Audio()))
        c.Fail("the GUI record is the audio record");
}

// ---------------------------------------------------------------------------
// Pin descriptions.

struct Walk {
    std::vector<SEPinProperties> pins;  // the descriptions answered 1
    bool ended = false;                 // an index was answered 0 within the bound
    SEPinProperties stop{};             // the record as the refused index left it
    int32_t stop_answer = 0;
};

// Compares raw bytes, so any field the module wrote with a non-zero value counts, including
// reserved words.
bool IsZero(const SEPinProperties& p) {
    static const SEPinProperties zero{};
    return std::memcmp(&p, &zero, sizeof p) == 0;
}

// Asks for index 0, 1, 2 and so on until one is answered 0. The record is cleared for each index,
// so what it holds afterwards came from that call and not from the previous pin. An answer such as
// 2 fails the check, but the pin is still kept and the walk goes on, so the later pins are
// examined as well.
Walk WalkPins(Context& c, Session& session, Instance& instance) {
    Walk walk;
    for (int32_t i = 0; i < kMaxDescriptions; ++i) {
        SEPinProperties p;
        std::memset(&p, 0, sizeof p);
        c.Step("OP_DESCRIBE_PIN " + std::to_string(i) + " (zeroed record)");
        int32_t answer = session.host().AudioCall(instance, OP_DESCRIBE_PIN, i, 0, &p, 0.0f);
        if (answer == 0) {
            walk.ended = true;
            walk.stop = p;
            return walk;
        }
        if (answer != 1)
            c.Fail("OP_DESCRIBE_PIN " + std::to_string(i) + " answered " + std::to_string(answer) +
                   ", expected 1 (described) or 0");
        walk.pins.push_back(p);
    }
    return walk;
}

bool KnownDatatype(int32_t t) {
    return t == DT_ENUM || t == DT_BOOL || t == DT_FSAMPLE || t == DT_FLOAT || t == DT_INT;
}

// The name is added only if it could be read, which the opening quote from TextOk shows. A pin
// with a null or unterminated name is labelled by its number alone, as in "pin 3".
std::string PinLabel(size_t i, const SEPinProperties& p) {
    std::string shown;
    TextOk(p.name, &shown);
    return "pin " + std::to_string(i) + (p.name && shown[0] == '"' ? " " + shown : "");
}

void CheckPinWalk(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    Walk walk = WalkPins(c, session, *instance);
    if (!walk.ended)
        c.Fail("OP_DESCRIBE_PIN answered 1 for every index 0.." +
               std::to_string(kMaxDescriptions - 1) +
               "; the walk must end with an index answered 0");
    for (size_t i = 0; i < walk.pins.size(); ++i) {
        const SEPinProperties& p = walk.pins[i];
        if (p.direction != DR_IN && p.direction != DR_OUT)
            c.Fail(PinLabel(i, p) + ": direction " + std::to_string(p.direction) +
                   ", expected 0 or 1");
        if (!KnownDatatype(p.datatype))
            c.Fail(PinLabel(i, p) + ": datatype " + std::to_string(p.datatype) +
                   " is not a DT_ code");
        if (p.reserved0 != 0 || p.reserved1 != 0)
            c.Fail(PinLabel(i, p) + ": a reserved word (offset 16 or 28) was written");
    }
}

void CheckPinNames(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    Walk walk = WalkPins(c, session, *instance);
    // Works on the descriptions after the walk is over, so the name pointers must stay valid
    // beyond the call that returned them. The step names the pin in case following the pointer
    // faults.
    for (size_t i = 0; i < walk.pins.size(); ++i) {
        std::string shown;
        c.Step("read the name of pin " + std::to_string(i));
        if (!TextOk(walk.pins[i].name, &shown))
            c.Fail("pin " + std::to_string(i) + ": name is " + shown);
        else if (shown == "\"\"")
            c.Fail("pin " + std::to_string(i) + ": name is empty");
    }
}

// "label=int" items separated by commas; "" when well formed, else why not.
std::string EnumListProblem(const std::string& list) {
    if (list.empty()) return "the list is empty";
    size_t start = 0;
    for (;;) {
        size_t end = list.find(',', start);
        std::string item =
            list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = item.find('=');
        if (eq == std::string::npos) return "item \"" + item + "\" has no \"=value\"";
        if (eq == 0) return "item \"" + item + "\" has no label";
        std::string number = item.substr(eq + 1);
        // Skips one optional sign. A number that is empty or only a sign leaves no digits and is
        // refused by the next test, so strtoll below sees nothing but a sign and digits.
        size_t digits = number.size() > 0 && (number[0] == '-' || number[0] == '+') ? 1 : 0;
        if (digits >= number.size() ||
            number.find_first_not_of("0123456789", digits) != std::string::npos)
            return "item \"" + item + "\": \"" + number + "\" is not an integer";
        long long value = std::strtoll(number.c_str(), nullptr, 10);
        // The longest plain 32-bit value, "-2147483648", has 11 characters, so the length limit
        // does not refuse it. The value is held in 64 bits, which lets 2147483648 be recognised as
        // too large and not wrap to a negative number.
        if (number.size() > 12 || value < INT32_MIN || value > INT32_MAX)
            return "item \"" + item + "\": value out of 32-bit range";
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

// A list on a pin of another type is a warning, while a missing or malformed list on a DT_ENUM pin
// is a failure. The list goes to EnumListProblem only after TextOk has shown that it is
// terminated, since building the string reads up to the NUL.
void CheckEnumLists(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    Walk walk = WalkPins(c, session, *instance);
    for (size_t i = 0; i < walk.pins.size(); ++i) {
        const SEPinProperties& p = walk.pins[i];
        c.Step("read the enumeration list of pin " + std::to_string(i));
        if (p.datatype != DT_ENUM) {
            if (p.enum_list) c.Warn(PinLabel(i, p) + " is not DT_ENUM but sets enum_list");
            continue;
        }
        std::string shown;
        if (!TextOk(p.enum_list, &shown)) {
            c.Fail(PinLabel(i, p) + " (DT_ENUM): enum_list is " + shown);
            continue;
        }
        std::string problem = EnumListProblem(p.enum_list);
        if (!problem.empty())
            c.Fail(PinLabel(i, p) + " (DT_ENUM): enum_list " + shown + ": " + problem);
    }
}

// True when the patch-store flag is set and none of the three permitted conditions holds. A
// direction that is neither in nor out counts as an input here; the invalid code itself is
// reported by pins.walk.
bool BreaksPatchStore(const SEPinProperties& p) {
    return (p.flags & IO_PATCH_STORE) != 0 && (p.flags & IO_PRIVATE) == 0 &&
           p.direction != DR_OUT && (p.flags & IO_UI_COMMUNICATION) == 0;
}

void CheckPatchStore(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    Walk walk = WalkPins(c, session, *instance);
    auto rule = [&](size_t i, const SEPinProperties& p, const std::string& note) {
        if (BreaksPatchStore(p))
            c.Fail(PinLabel(i, p) + ": flags " + Hex(static_cast<uint32_t>(p.flags)) + " (" +
                   FlagWords(p.flags) + ") on an input: a patch-stored pin must be private, an " +
                   "output or a GUI pin" + note);
    };
    for (size_t i = 0; i < walk.pins.size(); ++i) rule(i, walk.pins[i], "");
    // A Release build of the framework refuses such a description with 0
    // after filling the record; the record shows what it would have been.
    if (walk.ended && !IsZero(walk.stop))
        rule(walk.pins.size(), walk.stop, " (answered 0, but the record was filled)");
}

void CheckUndescribed(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    Walk walk = WalkPins(c, session, *instance);
    if (!walk.ended) {
        c.Skip("the pin walk does not end (see pins.walk)");
        return;
    }
    // The first index that has no description. It is only known when the walk ended, which is why
    // the check is skipped otherwise. With three pins n is 3, so the loop tries 3 and 4 as the
    // nearest indices past the end, besides -1 and the far ones.
    int32_t n = static_cast<int32_t>(walk.pins.size());
    for (int32_t index : {-1, n, n + 1, 1000, INT32_MIN, INT32_MAX}) {
        // The whole record is compared with a copy, so writing even one byte before refusing the
        // index is found. The 0xA5 fill also reveals a module that clears the record, which a
        // zeroed one would hide.
        SEPinProperties p, before;
        FillPattern(&p, sizeof p);
        std::memcpy(&before, &p, sizeof p);
        std::string call =
            "OP_DESCRIBE_PIN " + std::to_string(index) + " (record filled with 0xA5)";
        c.Step(call);
        int32_t answer = session.host().AudioCall(*instance, OP_DESCRIBE_PIN, index, 0, &p, 0.0f);
        if (answer != 0) c.Fail(call + " answered " + std::to_string(answer) + ", expected 0");
        if (std::memcmp(&p, &before, sizeof p) != 0)
            c.Fail(call + " changed the record; an index not described must leave it as it was");
    }
}

// A probe instance is walked and closed first to learn how many descriptions the audio side has.
// Then one instance per host pin count is made, opened and run for 4 blocks, and the requests it
// sent are taken from the log. SetPinCount comes before New, so the count is in force from the
// start of each instance.
void CheckUnboundPins(Context& c) {
    Session session(c, false);
    Instance* probe = session.New("probe");
    if (!probe) return;
    Walk walk = WalkPins(c, session, *probe);
    session.Close(*probe);
    int32_t audio_side = 0;
    for (const auto& p : walk.pins) audio_side += SEBelongsOnAudioSide(p) ? 1 : 0;
    // Repeating applies only if the last description of the walk is on the audio side and carries
    // IO_AUTO_REPEAT; the flag on an earlier pin does not count.
    bool repeat = !walk.pins.empty() && SEBelongsOnAudioSide(walk.pins.back()) &&
                  (walk.pins.back().flags & IO_AUTO_REPEAT) != 0;
    // Host pin counts: none, a negative one, and more than the descriptions.
    for (int32_t count : {0, -1, audio_side + 3}) {
        session.host().SetPinCount(count);
        Instance* instance = session.New(Named("count", count));
        if (!instance) return;
        // The log is shared by the whole session and only grows, so the position is noted here to
        // leave out entries from earlier instances and from this one's creation.
        size_t from = session.host().Log().size();
        c.Step("OP_OPEN with a host pin count of " + std::to_string(count));
        session.host().Open(*instance);
        c.Step("process 4 blocks with a host pin count of " + std::to_string(count));
        session.host().Process(*instance, 4);
        // The first index the module may not ask for. With 5 audio-side descriptions and a host
        // count of 8, it is 5 without a repeating pin and 8 with one, because the host's extra
        // pins then repeat the last description. A count of 0 or -1 allows no pin at all.
        int32_t bound = count <= 0 ? 0 : (repeat ? count : std::min(count, audio_side));
        const auto& log = session.host().Log();
        for (size_t i = from; i < log.size(); ++i) {
            const LogEntry& e = log[i];
            if (e.kind != LogKind::Request || e.instance != instance->Id()) continue;
            bool pin_request = e.opcode == HR_PIN_DATA || e.opcode == HR_PIN_QUERY ||
                               e.opcode == HR_TRANSMIT_PIN_STATUS ||
                               e.opcode == HR_GET_PIN_BUFFER || e.opcode == HR_GET_BUFFER_CLOCK;
            // Only indices from 0 upward are compared with the bound; a request with a negative
            // index is not reported by this check.
            if (pin_request && e.index >= bound && e.index >= 0)
                c.Fail("host pin count " + std::to_string(count) + ", " +
                       std::to_string(audio_side) + " audio-side description(s)" +
                       (repeat ? " with IO_AUTO_REPEAT" : "") + ": " + RequestLine(e) +
                       " for a pin that has no description");
        }
        session.Close(*instance);
    }
}

// ---------------------------------------------------------------------------
// Audio dispatcher.

int32_t AudioOp(Context& c, Session& s, Instance& instance, int32_t opcode, int32_t index,
                int32_t value, void* ptr, float opt, std::vector<LogEntry>* requests) {
    c.Step("audio opcode " + std::to_string(opcode));
    size_t from = s.host().Log().size();
    int32_t result = s.host().AudioCall(instance, opcode, index, value, ptr, opt);
    if (requests) {
        const auto& log = s.host().Log();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].kind == LogKind::Request) requests->push_back(log[i]);
    }
    return result;
}

std::string OpText(int32_t opcode, int32_t index, int32_t value, float opt) {
    return "opcode " + std::to_string(opcode) + " (index " + std::to_string(index) + ", value " +
           std::to_string(value) + ", opt " + FloatText(opt) + ")";
}

// The answer is an address carried in a 32-bit integer, which works because the process is 32-bit.
// seen is kept by the caller across calls: the first answer is stored, and later answers from any
// instance must be the same address.
void CheckProcessInfo(Context& c, Session& s, Instance& instance, const SEProcessInfo** seen) {
    int32_t answer = AudioOp(c, s, instance, OP_GET_PROCESS_INFO, 0, 0, nullptr, 0.0f, nullptr);
    auto* info = reinterpret_cast<const SEProcessInfo*>(static_cast<intptr_t>(answer));
    std::string who = "OP_GET_PROCESS_INFO to instance " + instance.Name();
    if (!info) {
        c.Fail(who + " answered null");
        return;
    }
    if (*seen && *seen != info)
        c.Fail(who + " answered " + Pointer(info) + ", another instance got " + Pointer(*seen) +
               " (one record for the library is expected)");
    *seen = info;
    c.Step("read the SEProcessInfo at " + Pointer(info));
    if (info->version != SE_PROCESS_INFO_VERSION)
        c.Fail(who + ": version " + std::to_string(info->version) + ", expected 1");
    if (info->pointer_size != SE_MEMBER_POINTER_SIZE)
        c.Fail(who + ": pointer_size " + std::to_string(info->pointer_size) + ", expected 8");
    if (info->kind != SE_PROCESS_INFO_KIND)
        c.Fail(who + ": kind " + std::to_string(info->kind) + ", expected 1002");
    auto object = reinterpret_cast<uintptr_t>(instance.Audio()->object);
    auto member = reinterpret_cast<uintptr_t>(info->member_pointer);
    // The order of the two tests matters: the subtraction is unsigned and would wrap if member lay
    // below object. With an object at 0x100000, addresses from 0x100000 up to 0x10ffff are
    // accepted. The early return below keeps memcpy from reading through a pointer that failed
    // this test.
    if (member < object || member - object >= kMemberPointerBound) {
        c.Fail(who + ": member_pointer " + Pointer(info->member_pointer) +
               " does not point into the object at " + Pointer(instance.Audio()->object));
        return;
    }
    // The two-word form is a function address followed by an adjustment of this, which must be 0
    // here. The first word has to match the process function in the record, since both lead to the
    // same code.
    uint32_t words[2];
    std::memcpy(words, info->member_pointer, sizeof words);
    auto code =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance.Audio()->process_function));
    if (words[0] != code || words[1] != 0)
        c.Fail(who + ": the member pointer holds {" + Hex(words[0]) + ", " + Hex(words[1]) +
               "}, the record's process_function is " + Hex(code) + " (expected {code, 0})");
}

void CheckAudioKnown(Context& c) {
    Session s(c, false);
    Instance* a = s.New("a");
    // Covers both failures with one test: b is null when a could not be made, and New has then
    // already recorded why.
    Instance* b = a ? s.New("b") : nullptr;
    if (!b) return;
    struct Case {
        int32_t opcode, index, value;
        float opt;
    };
    // Some cases fill an argument the opcode does not carry its setting in, such as value 7 beside
    // a sample rate of 22.5 or opt 1.0 beside a block size of 256. The indices 3 and -1 for
    // OP_NOTIFY need not belong to a pin. In all cases the answer must be 0.
    const Case cases[] = {
        {OP_SET_SAMPLE_RATE, 0, 7, 22.5f}, {OP_SET_SAMPLE_RATE, 0, 0, 48000.0f},
        {OP_SET_BLOCK_SIZE, 0, 256, 1.0f}, {OP_SET_BLOCK_SIZE, 0, 1, 0.0f},
        {OP_NOTIFY, 0, 0, 0.0f},           {OP_NOTIFY, 3, 0, 0.0f},
        {OP_NOTIFY, -1, 0, 0.0f},          {OP_MESSAGE, 0, 0, 0.0f},
    };
    for (const Case& k : cases) {
        int32_t r = AudioOp(c, s, *a, k.opcode, k.index, k.value, nullptr, k.opt, nullptr);
        if (r != 0)
            c.Fail("audio " + OpText(k.opcode, k.index, k.value, k.opt) + " answered " +
                   std::to_string(r) + ", expected 0");
    }
    const SEProcessInfo* seen = nullptr;
    CheckProcessInfo(c, s, *a, &seen);
    CheckProcessInfo(c, s, *b, &seen);
    // After OP_OPEN the member pointer follows the process function chosen.
    c.Step("OP_OPEN to instance a");
    s.host().Open(*a);
    CheckProcessInfo(c, s, *a, &seen);
}

// Sends each opcode with zero arguments to an instance that was made but not opened. A non-zero
// answer and each request sent are separate failures, so one opcode can produce several.
void CheckAudioOpcodes(Context& c, const std::vector<int32_t>& opcodes) {
    Session s(c, false);
    Instance* a = s.New("a");
    if (!a) return;
    for (int32_t opcode : opcodes) {
        std::vector<LogEntry> requests;
        int32_t r = AudioOp(c, s, *a, opcode, 0, 0, nullptr, 0.0f, &requests);
        std::string sent = "audio " + OpText(opcode, 0, 0, 0.0f);
        if (r != 0)
            c.Fail(sent + " answered " + std::to_string(r) + " (" + Hex(static_cast<uint32_t>(r)) +
                   "), expected 0");
        for (const auto& e : requests)
            c.Fail(sent + " sent " + RequestLine(e) + ", expected no request");
    }
}

bool IsPeLibrary(const ValidateOptions& options) {
    return !options.library_path.empty() &&
           CheckLibraryHeader(options.library_path).format == LibraryFormat::Pe32x86;
}

void CheckAudioReserved(Context& c) {
    if (!c.Options().reserved && !IsPeLibrary(c.Options())) {
        c.Skip(
            "not a Windows .sem: a native Debug build asserts on opcodes 7 and 10 by design "
            "(--reserved sends them anyway)");
        return;
    }
    CheckAudioOpcodes(c, {OP_RESERVED_7, OP_RESERVED_10});
}

// ---------------------------------------------------------------------------
// GUI dispatcher and lifecycles.

void CheckGuiOpcodes(Context& c) {
    Session s(c, true);
    Instance* a = s.New("a");
    if (!a) return;
    // Sends one GUI opcode and judges its answer, and its requests too unless any_requests_ok is
    // set. The documented opcodes may talk to the host; the unknown ones may not. zero_or_one is
    // set for GOP_IDLE alone, whose answer may be 0 or 1.
    auto op = [&](int32_t opcode, int32_t index, bool any_requests_ok, bool zero_or_one) {
        std::string sent = "GUI " + OpText(opcode, index, 0, 0.0f);
        c.Step(sent);
        size_t from = s.host().Log().size();
        int32_t r = s.host().GuiCall(*a, opcode, index, 0, nullptr, 0.0f);
        bool ok = r == 0 || (zero_or_one && r == 1);
        if (!ok)
            c.Fail(sent + " answered " + std::to_string(r) + ", expected 0" +
                   (zero_or_one ? " or 1" : ""));
        if (any_requests_ok) return;
        const auto& log = s.host().Log();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].kind == LogKind::Request)
                c.Fail(sent + " sent " + RequestLine(log[i]) + ", expected no request");
    };
    op(GOP_INITIALISE, 1, true, false);
    for (int32_t opcode = GOP_OPCODE2; opcode <= GOP_LAST; ++opcode) {
        // This opcode needs an index that names a pin, so it is sent once for each pin the host
        // knows. A module without pins does not get it at all.
        if (opcode == GOP_PIN_CHANGED) {
            for (size_t pin = 0; pin < a->Pins().size(); ++pin)
                op(opcode, static_cast<int32_t>(pin), true, false);
            continue;
        }
        op(opcode, 0, true, opcode == GOP_IDLE);
    }
    // Codes outside the known range must be ignored, so neither a request nor a non-zero answer is
    // accepted. Afterwards the initialise opcode is repeated with flags other than 1 on the same,
    // already initialised instance.
    for (int32_t opcode : {13, 255, -1}) op(opcode, 0, false, false);
    for (int32_t flag : {0, 2, -1}) op(GOP_INITIALISE, flag, true, false);
}

void CheckAudioLifecycle(Context& c) {
    Session s(c, true);
    Instance* a = s.New("a");
    if (!a) return;
    // Taken before OP_OPEN because the module may choose another process function while opening.
    // If it does, the request HR_PROCESS_FUNCTION_CHANGED must appear in the log between from and
    // the end of that call; an unchanged function needs no announcement.
    SEProcessFn before = a->Audio()->process_function;
    size_t from = s.host().Log().size();
    c.Step("OP_OPEN to instance a");
    int32_t r = s.host().Open(*a);
    if (r != 0) c.Fail("OP_OPEN answered " + std::to_string(r) + ", expected 0");
    bool told = false;
    for (size_t i = from; i < s.host().Log().size(); ++i) {
        const LogEntry& e = s.host().Log()[i];
        told |= e.kind == LogKind::Request && e.opcode == HR_PROCESS_FUNCTION_CHANGED;
    }
    if (a->Audio()->process_function != before && !told)
        c.Fail("OP_OPEN changed process_function without HR_PROCESS_FUNCTION_CHANGED");
    c.Step("process 8 blocks of instance a");
    s.host().Process(*a, 8);
    s.Close(*a);
    // A second instance runs while the first is gone: nothing may come from
    // the first's records (the host flags it).
    Instance* b = s.New("b");
    if (!b) return;
    c.Step("OP_OPEN to instance b");
    s.host().Open(*b);
    c.Step("process 8 blocks of instance b");
    s.host().Process(*b, 8);
}

// Gives int_value to the integer-like pins and float_value to the float pins, each in its own
// step, so a fault is tied to one pin. The list is the one the host built, so it is empty if the
// session was made without describing pins.
void SetEveryPin(Context& c, Session& s, Instance& instance, int32_t int_value, float float_value) {
    for (size_t i = 0; i < instance.Pins().size(); ++i) {
        auto index = static_cast<int32_t>(i);
        c.Step("set pin " + std::to_string(i) + " of instance " + instance.Name());
        if (instance.IsFloatPin(index))
            s.host().SetPinFloat(instance, index, float_value, true);
        else
            s.host().SetPinInt(instance, index, int_value, true);
    }
}

// Switches only the DT_BOOL pins. The checks use it with 1 to make a module busy and with 0 to let
// it come to rest; a module without such a pin is simply left idle.
void SetBoolPins(Context& c, Session& s, Instance& instance, int32_t value) {
    for (size_t i = 0; i < instance.Pins().size(); ++i) {
        if (instance.Pins()[i].info.datatype != DT_BOOL) continue;
        c.Step("set bool pin " + std::to_string(i) + " of instance " + instance.Name() + " to " +
               std::to_string(value));
        s.host().SetPinInt(instance, static_cast<int32_t>(i), value, true);
    }
}

// Names the starting time as well, so a failure near a clock wrap can be placed. Time passes only
// in the virtual platform; no real waiting is asked for here.
void Advance(Context& c, Session& s, uint32_t ms) {
    c.Step("advance " + std::to_string(ms) + " virtual ms from " +
           std::to_string(VirtualPlatform::Time()));
    s.host().Advance(ms);
}

// Moves one instance from all pins set, to all cleared, to bool pins on, and closes it in that
// last state. A second instance then starts in the same session, so an idle call or request still
// coming from the first one's records has a chance to appear and be flagged by the host.
void CheckGuiLifecycle(Context& c) {
    Session s(c, true);
    Instance* a = s.Started("a");
    if (!a) return;
    SetEveryPin(c, s, *a, 1, 0.25f);
    Advance(c, s, kBusyMs);
    SetEveryPin(c, s, *a, 0, 0.0f);
    Advance(c, s, kBusyMs);
    SetBoolPins(c, s, *a, 1);
    Advance(c, s, kBusyMs);
    s.Close(*a);  // closed while busy
    Instance* b = s.Started("b");
    if (!b) return;
    SetBoolPins(c, s, *b, 1);
    Advance(c, s, kBusyMs);
    SetBoolPins(c, s, *b, 0);
    Advance(c, s, kBusyMs);
}

// ---------------------------------------------------------------------------
// Many instances.

void CheckManyInstances(Context& c) {
    Session s(c, true);
    std::vector<Instance*> live;
    // Holds the audio and the GUI records together, so 8 instances must give 16 different
    // addresses. A record reused between two sides is found just like one reused between two
    // instances.
    std::set<const void*> records;
    for (int32_t i = 0; i < c.Options().instances; ++i) {
        Instance* instance = s.Started(Named("i", i));
        if (!instance) return;
        live.push_back(instance);
        if (!records.insert(instance->Audio()).second || !records.insert(instance->Gui()).second)
            c.Fail("instance " + instance->Name() + " got a record another live instance has");
    }
    for (Instance* instance : live) SetBoolPins(c, s, *instance, 1);
    Advance(c, s, kBusyMs / 2);
    for (Instance* instance : live) {
        c.Step("process 2 blocks of instance " + instance->Name());
        s.host().Process(*instance, 2);
    }
    // Close every other one, let the rest run on, then close them.
    for (size_t i = 0; i < live.size(); i += 2) s.Close(*live[i]);
    Advance(c, s, kBusyMs / 2);
    for (size_t i = 1; i < live.size(); i += 2) s.Close(*live[i]);
}

// Creates and closes in an overlapping pattern so that old and new instances coexist. With 8
// instances configured, each cycle adds 2: the first closes 1 and keeps 1, the second has 3 and
// keeps 2, and from then on 4 are live and 2 are closed per cycle.
void CheckInstanceCycles(Context& c) {
    Session s(c, true);
    const int32_t per_cycle = std::max<int32_t>(1, c.Options().instances / 4);
    std::vector<Instance*> live;
    int serial = 0;
    for (int cycle = 0; cycle < 8; ++cycle) {
        for (int32_t i = 0; i < per_cycle; ++i) {
            // The serial number runs on over all cycles, so names such as "c1_2" stay unique
            // within the session.
            Instance* instance = s.Started(Named("c", cycle) + Named("_", serial++));
            if (!instance) return;
            SetBoolPins(c, s, *instance, 1);
            live.push_back(instance);
        }
        Advance(c, s, 30);
        // Close the older half, busy or not.
        size_t close = live.size() / 2;
        for (size_t i = 0; i < close; ++i) s.Close(*live[i]);
        // The list does not own the instances; closing goes through the session, and this only
        // drops the pointers. The division rounds down, so an odd count leaves the larger part
        // alive.
        live.erase(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(close));
    }
    for (Instance* instance : live) s.Close(*instance);
}

// ---------------------------------------------------------------------------
// Values the host may hold.

const float kInf = std::numeric_limits<float>::infinity();
const float kFloatValues[] = {
    std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 1e30f, -1e30f, -1.0f, 0.0f, -0.0f};

// Extends the fixed edge values with each enumeration value and its two neighbours. An item with
// value 2 adds 1, 2 and 3. Values may appear twice, which only repeats a test or makes a value
// likelier in the random run.
std::vector<int32_t> IntValues(const PinInfo& pin) {
    std::vector<int32_t> values = {0, 1, 2, -1, INT32_MIN, INT32_MAX};
    if (pin.datatype == DT_ENUM) {
        for (const EnumItem& item : ParseEnumList(pin.enum_list)) {
            // Computed in 64 bits because an item may be INT32_MAX or INT32_MIN, where adding or
            // subtracting 1 would overflow. The neighbour outside the 32-bit range is then
            // dropped.
            for (int64_t v :
                 {int64_t{item.value} - 1, int64_t{item.value}, int64_t{item.value} + 1}) {
                if (v >= INT32_MIN && v <= INT32_MAX) values.push_back(static_cast<int32_t>(v));
            }
        }
    }
    return values;
}

// One body for values.float and values.int, selected by floats. Each value is followed by 20 ms so
// the module can react before the next one arrives, and each pin by a longer 200 ms run.
void CheckValues(Context& c, bool floats) {
    Session s(c, true);
    Instance* a = s.Started("a");
    if (!a) return;
    SetBoolPins(c, s, *a, 1);  // busy first: idle calls on
    for (size_t i = 0; i < a->Pins().size(); ++i) {
        auto index = static_cast<int32_t>(i);
        if (a->IsFloatPin(index) != floats) continue;
        const PinInfo& pin = a->Pins()[i].info;
        if (floats) {
            for (float v : kFloatValues) {
                c.Step("set pin " + std::to_string(i) + " \"" + pin.name + "\" to " + FloatText(v));
                s.host().SetPinFloat(*a, index, v, true);
                Advance(c, s, 20);
            }
        } else {
            for (int32_t v : IntValues(pin)) {
                c.Step("set pin " + std::to_string(i) + " \"" + pin.name + "\" to " +
                       std::to_string(v));
                s.host().SetPinInt(*a, index, v, true);
                Advance(c, s, 20);
            }
        }
        // Leave the bool pins busy for the next pin.
        if (pin.datatype == DT_BOOL) s.host().SetPinInt(*a, index, 1, true);
        Advance(c, s, kBusyMs);
    }
}

void CheckCtrl(Context& c) {
    Session s(c, true);
    Instance* a = s.Started("a");
    if (!a) return;
    SetBoolPins(c, s, *a, 1);
    // Advancing by exactly one idle interval per change gives each Ctrl state its own idle call,
    // so the module sees the key alternate from call to call.
    const uint32_t tick = static_cast<uint32_t>(s.host().IdleInterval());
    struct Pattern {
        const char* name;
        CtrlState state;
    };
    for (const Pattern& p : {Pattern{"down", CtrlState::Down}, Pattern{"up", CtrlState::Up},
                             Pattern{"pressed since the last query", CtrlState::Pressed}}) {
        c.Step(std::string("Ctrl ") + p.name);
        VirtualPlatform::SetCtrl(p.state);
        Advance(c, s, kBusyMs / 2);
    }
    for (int i = 0; i < 40; ++i) {
        VirtualPlatform::SetCtrl(i % 2 ? CtrlState::Up : CtrlState::Down);
        c.Step("Ctrl toggled for idle call " + std::to_string(i));
        Advance(c, s, tick);
    }
    for (int i = 0; i < 10; ++i) {  // pressed again before every idle call
        VirtualPlatform::SetCtrl(CtrlState::Pressed);
        Advance(c, s, tick);
    }
    // Releases the bool pins and then holds Ctrl down, so the key is also exercised while the
    // module comes to rest.
    SetBoolPins(c, s, *a, 0);
    VirtualPlatform::SetCtrl(CtrlState::Down);
    Advance(c, s, kBusyMs / 2);
}

void CheckClockWrap(Context& c) {
    Session s(c, true);
    Instance* a = s.Started("a");
    if (!a) return;
    // From INT32_MAX - 50 the 200 ms run crosses into negative numbers after 51 ms, the signed
    // wrap. From -50 it crosses from 0xffffffff to 0 after 50 ms, the unsigned wrap. A module must
    // compare times by their difference to stay right across both.
    for (int32_t start : {INT32_MAX - 50, -50}) {
        c.Step("clock set to " + std::to_string(start));
        s.host().SetClock(start);
        SetBoolPins(c, s, *a, 1);
        Advance(c, s, kBusyMs);
        SetBoolPins(c, s, *a, 0);
        Advance(c, s, 30);
        SetBoolPins(c, s, *a, 1);  // pressed before the wrap, held across it
        // Sets the clock back to before the wrap while the bool pins are on. For the start -50 the
        // clock goes to -150, so the 200 ms run ends at 50 and passes zero while the pins are
        // still held.
        s.host().SetClock(start - 100);
        Advance(c, s, kBusyMs);
    }
}

// The FPU state a host may run with besides the default: rounding toward
// zero on both units, and flush-to-zero with denormals-are-zero on SSE.
enum : uint32_t {
    kX87RoundTowardZero = 0x0C00,
    kMxcsrRoundTowardZero = 0x6000,
    kMxcsrFlushToZero = 0x8000,
    kMxcsrDenormalsAreZero = 0x0040,
};

// One watched session that reaches the various kinds of calls: opening, processing, audio opcodes,
// pin changes with extreme floats, idle calls with Ctrl down and closing. WatchFpu comes before
// the first instance so that creation is covered too.
void FpuSession(Context& c) {
    Session s(c, true);
    s.WatchFpu();
    Instance* a = s.Started("a");
    Instance* b = a ? s.Started("b") : nullptr;
    if (!b) return;
    for (Instance* instance : {a, b}) {
        c.Step("process 4 blocks of instance " + instance->Name());
        s.host().Process(*instance, 4);
        s.host().AudioCall(*instance, OP_SET_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
        s.host().AudioCall(*instance, OP_GET_PROCESS_INFO, 0, 0, nullptr, 0.0f);
    }
    SetBoolPins(c, s, *a, 1);
    Advance(c, s, kBusyMs / 2);
    for (float v : kFloatValues) SetEveryPin(c, s, *a, 1, v);
    SetEveryPin(c, s, *b, INT32_MIN, 0.5f);
    VirtualPlatform::SetCtrl(CtrlState::Down);
    Advance(c, s, kBusyMs);
    s.Close(*a);
    s.Close(*b);
}

// Runs the session twice, since a module that loads a fixed control word would go unnoticed if
// that word happened to be the one in use. The second run starts from changed settings and exposes
// it.
void CheckFpu(Context& c) {
    FpuSession(c);
    const uint16_t cw = X87ControlWord();
    const uint32_t mx = Mxcsr();
    c.Step("again with rounding toward zero and flush-to-zero");
    // The bits are added to the current words, so the exception masks stay as they were. A control
    // word of 0x037f becomes 0x0f7f, and an MXCSR of 0x1f80 becomes 0xffc0.
    SetX87ControlWord(static_cast<uint16_t>(cw | kX87RoundTowardZero));
    SetMxcsr(mx | kMxcsrRoundTowardZero | kMxcsrFlushToZero | kMxcsrDenormalsAreZero);
    FpuSession(c);
    // Both words belong to the thread and outlast the check, so they must be put back or all later
    // float work in it would round toward zero.
    SetX87ControlWord(cw);
    SetMxcsr(mx);
}

// ---------------------------------------------------------------------------
// The randomised pass.

class Random {
public:
    explicit Random(uint32_t seed) : m_engine(seed) {}
    // Gives a number from 0 to n - 1. For n of 0 it returns 0 without drawing, which avoids a
    // division by zero but also leaves the sequence where it was.
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(m_engine() % n); }
    uint32_t Word() { return static_cast<uint32_t>(m_engine()); }

private:
    std::mt19937 m_engine;
};

// Replay depends on the order and number of draws: adding, removing or moving one changes all that
// follows for a given seed. The draws also depend on the module's pins and on how many instances
// are live, so a seed repeats a run only for the same library.
void CheckRandom(Context& c) {
    const uint32_t seed = c.Options().seed;
    const std::string replay = " (seed " + std::to_string(seed) + "; replay with --seed " +
                               std::to_string(seed) + " --only random.events)";
    Session s(c, true);
    Random rng(seed);
    std::vector<Instance*> live;
    int serial = 0;
    // False when the instance could not be made. The reason is then already in the context, so the
    // callers only stop the run.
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
        // The index is valid because the list holds at least one instance: the run starts with
        // one, and the close branch acts only when more than one is live.
        Instance& x = *live[rng.Below(static_cast<uint32_t>(live.size()))];
        uint32_t kind = rng.Below(100);
        // The bounds are cumulative percentages: 40 of 100 events set a pin, 15 advance time, 7
        // make idle calls, 5 move the clock, 8 change Ctrl, 7 process, 5 notify, 7 open and 6
        // close. For an instance without pins the first branch is not taken and the event advances
        // time.
        if (kind < 40 && !x.Pins().empty()) {
            auto pin = static_cast<int32_t>(rng.Below(static_cast<uint32_t>(x.Pins().size())));
            const PinInfo& info = x.Pins()[static_cast<size_t>(pin)].info;
            if (x.IsFloatPin(pin)) {
                // One draw in three takes a special value such as NaN or infinity. The others
                // spread evenly from -0.5 to 1.5 in steps of 0.001, slightly beyond 0 to 1 on both
                // sides; a draw of 1250 gives 0.75.
                float v = rng.Below(3) == 0 ? kFloatValues[rng.Below(std::size(kFloatValues))]
                                            : static_cast<float>(rng.Below(2001)) / 1000.0f - 0.5f;
                c.Step(at + ": set pin " + std::to_string(pin) + " of " + x.Name() + " to " +
                       FloatText(v));
                s.host().SetPinFloat(x, pin, v, true);
            } else {
                std::vector<int32_t> values = IntValues(info);
                // One draw in four is an arbitrary 32-bit word; the others come from the edge
                // values of the pin. Half of all sets on a bool pin are then replaced by a plain 0
                // or 1, so the module is really switched on and off and not only fed odd values.
                int32_t v = rng.Below(4) == 0
                                ? static_cast<int32_t>(rng.Word())
                                : values[rng.Below(static_cast<uint32_t>(values.size()))];
                if (info.datatype == DT_BOOL && rng.Below(2) == 0)
                    v = static_cast<int32_t>(rng.Below(2));
                c.Step(at + ": set pin " + std::to_string(pin) + " of " + x.Name() + " to " +
                       std::to_string(v));
                s.host().SetPinInt(x, pin, v, true);
            }
        } else if (kind < 55) {
            Advance(c, s, rng.Below(101));
        } else if (kind < 62) {
            c.Step(at + ": " + std::to_string(1 + rng.Below(3)) + " idle calls to " + x.Name());
            s.host().Idle(x, 1 + static_cast<int32_t>(rng.Below(3)));
        } else if (kind < 67) {
            int32_t near = wraps[rng.Below(4)];
            // Puts the clock 0 to 299 ms before a wrap point or at it, so that later time steps
            // are likely to cross it. The subtraction is unsigned because INT32_MIN - 1 would
            // overflow as a signed number; here it becomes INT32_MAX.
            int32_t to = static_cast<int32_t>(static_cast<uint32_t>(near) - rng.Below(300));
            c.Step(at + ": clock set to " + std::to_string(to));
            s.host().SetClock(to);
        } else if (kind < 75) {
            const CtrlState states[] = {CtrlState::Up, CtrlState::Down, CtrlState::Pressed};
            c.Step(at + ": Ctrl state changed");
            VirtualPlatform::SetCtrl(states[rng.Below(3)]);
        } else if (kind < 82) {
            c.Step(at + ": process 1 block of " + x.Name());
            s.host().Process(x, 1);
        } else if (kind < 87) {
            c.Step(at + ": GUI opcode 7 for a pin of " + x.Name() + " without a change");
            if (!x.Pins().empty())
                s.host().Notify(
                    x, static_cast<int32_t>(rng.Below(static_cast<uint32_t>(x.Pins().size()))));
        } else if (kind < 94) {
            // With four instances live the event does nothing. The break leaves the whole event
            // loop, and only when a new instance was wanted and could not be made.
            if (live.size() < kRandomMaxInstances && !add()) break;
        } else if (live.size() > 1) {
            s.Close(x);
            live.erase(std::find(live.begin(), live.end(), &x));
        }
        // Flags are collected after each event so the message names the event that raised them.
        // The run stops at the first failure, since later events would act on a module already in
        // doubt.
        s.ReportFlags(at + ": ");
        if (c.Failed()) break;
    }
    // Closing can raise flags of its own, so it must come before the last test; otherwise such a
    // failure would be reported without the seed.
    s.Finish();
    if (c.Failed()) c.Fail("the randomised pass failed" + replay);
}

// Reports a real clock as a skip and not as a failure. RunCheck makes the same test itself for the
// entries marked as timing, so this check does not need to run before them.
void CheckTimeBinding(Context& c) {
    c.Step("how the library's clock and Ctrl key are bound");
    TimeBinding binding = c.Library().Binding();
    if (binding == TimeBinding::NotRebound)
        c.Skip("the module's time is not virtual: " + c.Library().BindingText() +
               "; the timing checks are not run");
}

// ---------------------------------------------------------------------------
// The catalogue.

struct Entry {
    CheckInfo info;
    void (*run)(Context&);
    bool timing;  // needs the module's clock and Ctrl key to be virtual
};

// Built on first use and then unchanged, so references to its entries stay valid for the rest of
// the program. The name is the key that RunCheck and --only look up and must be unique, because
// the search stops at the first match. The order here is the order in which ValidationChecks lists
// the checks.
const std::vector<Entry>& Catalogue() {
    static const std::vector<Entry> entries = {
        {{"exports",
          "getModuleProperties and makeModule are exported (for a .sem: those two alone)"},
         CheckExports,
         false},
        {{"properties.index0",
          "getModuleProperties(0): result 1, name/id/about texts present (id the name pointer), "
          "512, 256, 2230, static texts"},
         CheckPropertiesIndex0,
         false},
        {{"properties.other_index",
          "getModuleProperties(1, -1, 1000) on a pre-filled record: result 0, only offset 20 "
          "changes, to 2230"},
         CheckPropertiesOtherIndex,
         false},
        {{"make.unknown_type", "makeModule with type 0, 3, -1 returns null"},
         [](Context& c) { CheckMakeUnknown(c, true); },
         false},
        {{"make.unknown_index", "makeModule with index 1, -1 returns null for both types"},
         [](Context& c) { CheckMakeUnknown(c, false); },
         false},
        {{"records.audio",
          "audio record: 'SEPL', version 1, host handle echoed, object and function words set, "
          "reserved words 0"},
         CheckAudioRecord,
         false},
        {{"records.gui",
          "GUI record: 'SEPM', version 1, host handle echoed, object and dispatcher set, reserved "
          "words 0"},
         CheckGuiRecord,
         false},
        {{"pins.walk",
          "OP_DESCRIBE_PIN 0, 1, ... ends within 1024 with 0; answers 0/1; direction, datatype "
          "known; reserved words 0"},
         CheckPinWalk,
         false},
        {{"pins.names", "every described pin has a NUL-terminated, non-empty name"},
         CheckPinNames,
         false},
        {{"pins.enum_lists",
          "every DT_ENUM pin has an enumeration list of label=int items, comma-separated"},
         CheckEnumLists,
         false},
        {{"pins.patch_store", "IO_PATCH_STORE only on private, output or GUI-communication pins"},
         CheckPatchStore,
         false},
        {{"pins.undescribed",
          "OP_DESCRIBE_PIN for -1, N, N+1, 1000, INT_MIN, INT_MAX answers 0 and leaves a "
          "pre-filled record as it was"},
         CheckUndescribed,
         false},
        {{"pins.unbound",
          "host pin counts 0, -1 and more than the audio-side descriptions: no pin without a "
          "description is asked for"},
         CheckUnboundPins,
         false},
        {{"audio.known_opcodes",
          "sample rate, block size, notify, message answer 0; process info: version 1, size 8, "
          "member pointer into the object, kind 1002"},
         CheckAudioKnown,
         false},
        {{"audio.unknown_opcodes",
          "audio opcodes 4, 5, 9, 11, 14, 1000, -1 answer 0 and send no request"},
         [](Context& c) {
             CheckAudioOpcodes(c, {4, 5, 9, 11, 14, 1000, -1});
         },
         false},
        {{"audio.reserved_opcodes",
          "audio opcodes 7 and 10 answer 0 and send no request (a .sem, or with --reserved)"},
         CheckAudioReserved,
         false},
        {{"gui.opcodes",
          "GUI opcodes 0-12 answer 0 (10: 0 or 1); 13, 255, -1 answer 0 and send no request"},
         CheckGuiOpcodes,
         false},
        {{"life.audio",
          "OP_OPEN (process function change announced), process, OP_CLOSE answers 1; nothing from "
          "a closed record"},
         CheckAudioLifecycle,
         false},
        {{"life.gui",
          "initialise, pin changes, idle calls, close while busy; nothing from a closed record"},
         CheckGuiLifecycle,
         false},
        {{"instances.many", "--instances N instances alive at once, busy, processed, closed"},
         CheckManyInstances,
         false},
        {{"instances.cycles", "instances created and closed in 8 cycles, busy or not"},
         CheckInstanceCycles,
         false},
        {{"values.float",
          "every float pin set to NaN, +-inf, +-1e30, -1, 0, -0 while the module is busy"},
         [](Context& c) { CheckValues(c, true); },
         false},
        {{"values.int",
          "every int, bool, enum pin set to 0, 1, 2, -1, INT_MIN, INT_MAX and each enum value +-1 "
          "while busy"},
         [](Context& c) { CheckValues(c, false); },
         false},
        {{"fpu.control_words",
          "the x87 control word and MXCSR are the same after every call into the module as before"},
         CheckFpu,
         false},
        {{"time.binding", "the module's clock and Ctrl key are virtual (a .sem: imports rebound)"},
         CheckTimeBinding,
         false},
        {{"ctrl.patterns", "Ctrl down, up, pressed since the last query, toggling every idle call"},
         CheckCtrl,
         true},
        {{"time.wrap", "busy across the clock's signed and unsigned wrap"}, CheckClockWrap, true},
        {{"random.events",
          "a seeded random run of pin sets, idle calls, time steps, Ctrl, processing, opens and "
          "closes"},
         CheckRandom,
         true},
    };
    return entries;
}

}  // namespace

// A copy of the public part of each entry, made once. Callers may keep the reference, and the
// function pointers stay private to this file.
const std::vector<CheckInfo>& ValidationChecks() {
    static const std::vector<CheckInfo> infos = [] {
        std::vector<CheckInfo> list;
        for (const Entry& e : Catalogue()) list.push_back(e.info);
        return list;
    }();
    return infos;
}

bool IsValidationCheck(const std::string& name) {
    for (const Entry& e : Catalogue())
        if (name == e.info.name) return true;
    return false;
}

// The check's sessions are local to the run function, so they have finished and reported their
// flags by the time Result is read. An unknown name gives a failed result and not a silent pass.
// step may be null, in which case no steps are announced.
CheckResult RunCheck(const ModuleLibrary& library, const std::string& name,
                     const ValidateOptions& options, void (*step)(const char* text)) {
    for (const Entry& e : Catalogue()) {
        if (name != e.info.name) continue;
        Context context(library, options);
        // Skipped before the check makes any instance: with a real clock, SetClock and Advance
        // would not control what the module sees, and the outcome would say nothing.
        if (e.timing && library.Binding() == TimeBinding::NotRebound) {
            context.Skip("not run: the module's time is not virtual (" + library.BindingText() +
                         ")");
            return context.Result();
        }
        g_step = step;
        e.run(context);
        g_step = nullptr;
        return context.Result();
    }
    CheckResult unknown;
    unknown.status = CheckStatus::Failed;
    unknown.message = "no check named " + name;
    return unknown;
}

// A passed check is its name alone, as in "PASS exports"; the other states add the message after a
// colon.
std::string ReportLine(const CheckReport& report) {
    const char* word = "PASS";
    switch (report.result.status) {
        case CheckStatus::Passed:
            return "PASS " + report.name;
        case CheckStatus::Warning:
            word = "WARN";
            break;
        case CheckStatus::Failed:
            word = "FAIL";
            break;
        case CheckStatus::Skipped:
            word = "SKIP";
            break;
    }
    return std::string(word) + " " + report.name + ": " + report.result.message;
}

namespace {
struct Counts {
    size_t passed = 0, failed = 0, skipped = 0;
};
// A warning counts as passed, so it does not turn a run into a failure. One report of each status
// gives 2 passed, 1 failed and 1 skipped, and the three numbers add up to the number of reports.
Counts Count(const std::vector<CheckReport>& reports) {
    Counts counts;
    for (const auto& r : reports) {
        if (r.result.status == CheckStatus::Failed)
            ++counts.failed;
        else if (r.result.status == CheckStatus::Skipped)
            ++counts.skipped;
        else
            ++counts.passed;
    }
    return counts;
}
}  // namespace

std::string SummaryLine(const std::vector<CheckReport>& reports) {
    Counts n = Count(reports);
    return std::to_string(n.passed) + " passed, " + std::to_string(n.failed) + " failed, " +
           std::to_string(n.skipped) + " skipped";
}

// Skipped checks and warnings do not count as failures here, and an empty list gives false.
bool AnyFailed(const std::vector<CheckReport>& reports) {
    return Count(reports).failed > 0;
}

std::string ReportJson(const std::vector<CheckReport>& reports, const ValidateOptions& options) {
    // Indexed by the numeric value of CheckStatus, so the order must match that enumeration. A
    // status added there needs its text here at the same position.
    static const char* const kStatus[] = {"passed", "warning", "failed", "skipped"};
    nlohmann::json checks = nlohmann::json::array();
    for (const auto& r : reports) {
        // Stays empty if the report's name is not in the catalogue, so such a report is still
        // written and not dropped.
        std::string description;
        for (const auto& info : ValidationChecks())
            if (r.name == info.name) description = info.description;
        checks.push_back({{"name", r.name},
                          {"description", description},
                          {"status", kStatus[static_cast<int>(r.result.status)]},
                          {"message", r.result.message}});
    }
    Counts n = Count(reports);
    nlohmann::json doc = {{"library", options.library_path},
                          {"seed", options.seed},
                          {"instances", options.instances},
                          {"checks", checks},
                          {"passed", n.passed},
                          {"failed", n.failed},
                          {"skipped", n.skipped}};
    // Module texts may hold any bytes; replace what is not UTF-8.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace semhost
