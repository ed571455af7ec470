// The test kit over the host core: a module library, and one instance of it
// on a host of its own. Everything the module meets is semhost::Host's; the
// kit only names pins, feeds and reads sample buffers, and reads the log.
#include "semhost/kit/Kit.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if !defined(_WIN32)
#include <dlfcn.h>

#include "se_sdk2/se_seam.h"
#endif

#include "semhost/core/Host.h"
#include "semhost/core/LogText.h"
#include "semhost/core/ModuleLibrary.h"
#include "semhost/core/Names.h"
#include "semhost/core/Text.h"
#include "semhost/core/VirtualPlatform.h"

namespace semhost::kit {

// Puts a test-friendly face on the host core: a Module holds a library and the failed checks
// reported for it, and an Instance holds a Host of its own with one module instance on it.
// Instance calls check their pin argument first, then hand the work to the host; Process also
// feeds and collects the sample buffers block by block. Check reports arrive by two routes, a
// chain of linked modules headed by g_collector and the list g_loaded matched by load address, and
// both end in Keep. Instances share the Impl of their Module, so library and reports last as long
// as either needs them. The collector, the loaded list and the virtual clock belong to the whole
// process.
struct Module::Impl {
    std::unique_ptr<ModuleLibrary> library;
    std::vector<CheckReport> reports;
    // Null for a loaded module, or a linked one given no setter; ~Module then has no reporter to
    // put back.
    SECheckReporter (*set_reporter)(SECheckReporter) = nullptr;
    // What the setter returned when this module took over, put back when it goes. ~Module keeps
    // this and previous_collector right when modules go out of order.
    SECheckReporter previous_reporter = nullptr;
    Impl* previous_collector = nullptr;  // the module that collected before this one
    const void* loaded_base = nullptr;   // a loaded .so's load address, which its reports name
    ~Impl();
};

namespace {

// The linked module whose reports the framework's checks go to: the one made
// last of those alive.
Module::Impl* g_collector = nullptr;
// Counts the Instance objects alive; Create resets the virtual platform only when it is 0.
int g_live_instances = 0;

// Null texts are stored as empty strings, since a std::string must not be built from a null
// pointer.
void Keep(Module::Impl* module, const char* expression, const char* source_file) {
    module->reports.push_back(
        CheckReport{expression ? expression : "", source_file ? source_file : ""});
}

// The reporter is a plain function with no context argument, so the module it reports to is found
// through g_collector.
void CollectCheck(const char* expression, const char* source_file) {
    if (g_collector) Keep(g_collector, expression, source_file);
}

// The loaded .so modules alive (their libraries, which instances keep too).
std::vector<Module::Impl*> g_loaded;

#if !defined(_WIN32)
// The load address of the shared object that holds `address`, or null.
const void* LibraryBase(const void* address) {
    // dladdr returns 0 when no loaded object holds the address.
    Dl_info info{};
    return address && dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}
#endif

// Being noreturn, it lets functions such as Instance::Pin end in a call to it without a return
// value.
[[noreturn]] void Misuse(const std::string& message) {
    throw std::invalid_argument("semhost kit: " + message);
}

}  // namespace

// Done here and not in ~Module, because instances keep the Impl: a loaded module goes on receiving
// reports until the last of them is gone. For a linked module there is nothing to erase.
Module::Impl::~Impl() {
    std::erase(g_loaded, this);
}

Module::Module(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// A linked module stops collecting when the Module goes, even if instances still hold its Impl.
Module::~Module() {
    Impl* self = m_impl.get();
    if (!self->set_reporter) return;
    // The newest collector goes: the one before it takes over, and the reporter found at its
    // making is put back.
    if (g_collector == self) {
        g_collector = self->previous_collector;
        self->set_reporter(self->previous_reporter);
        return;
    }
    // Gone before a module made after it: that one restores, when it goes,
    // what this one found.
    for (Impl* later = g_collector; later; later = later->previous_collector) {
        if (later->previous_collector == self) {
            later->previous_collector = self->previous_collector;
            later->previous_reporter = self->previous_reporter;
            return;
        }
    }
}

std::unique_ptr<Module> Module::FromEntryPoints(std::string label,
                                                SEGetModulePropertiesFn get_properties,
                                                SEMakeModuleFn make_module,
                                                SECheckReporter (*set_reporter)(SECheckReporter)) {
    // Checked before anything is made or registered, and before the label is moved from.
    if (!get_properties || !make_module) Misuse(label + ": an entry point is null");
    auto impl = std::make_unique<Impl>();
    impl->library = ModuleLibrary::FromEntryPoints(std::move(label), get_properties, make_module);
    // Registered only once the library exists, so a throw while making it leaves the collector
    // chain as it was.
    if (set_reporter) {
        impl->set_reporter = set_reporter;
        impl->previous_reporter = set_reporter(&CollectCheck);
        impl->previous_collector = g_collector;
        // The raw pointer stays valid below: turning the unique_ptr into a shared_ptr keeps the
        // object where it is.
        g_collector = impl.get();
    }
    return std::unique_ptr<Module>(new Module(std::move(impl)));
}

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error) {
    // Takes the message when the caller passed no error string.
    std::string ignored;
    auto library = ModuleLibrary::Load(path, error ? error : &ignored);
    if (!library) return nullptr;
    auto impl = std::make_unique<Impl>();
#if !defined(_WIN32)
    // An entry point lies inside the library, so its address leads to the load address that
    // se_platform_check_report later compares with. This reads the library, so it comes before the
    // move below.
    impl->loaded_base =
        LibraryBase(reinterpret_cast<const void*>(library->GetModulePropertiesEntry()));
    // Without a base no report could be matched to the module, so it is not listed. ~Impl takes
    // the entry out again.
    if (impl->loaded_base) g_loaded.push_back(impl.get());
#endif
    impl->library = std::move(library);
    return std::unique_ptr<Module>(new Module(std::move(impl)));
}

std::string Module::Name() const {
    return m_impl->library->Name();
}

const std::vector<CheckReport>& Module::CheckReports() const {
    return m_impl->reports;
}

void Module::ClearCheckReports() {
    m_impl->reports.clear();
}

// ---- Instance

struct Instance::Impl {
    // Members are destroyed in reverse order, so declaring this before host makes the library go
    // last, also when Create gives up halfway.
    std::shared_ptr<Module::Impl> module;  // the library outlives the host
    std::unique_ptr<Host> host;
    // Obtained from host->NewInstance and not deleted here; it must not be used once host is
    // reset.
    semhost::Instance* instance = nullptr;
    std::vector<PinDescription> pins;
    std::vector<std::vector<float>> outputs;  // by description; sample outputs only filled
    // The size the test asked for. The host's own setting differs from it while Process runs a
    // shorter last block.
    int32_t block_size = SE_DEFAULT_BLOCK_SIZE;

    // A pin's number is its position in pins. Negative numbers are refused before the cast, which
    // would turn them into huge ones. The reference stays good because pins is not changed after
    // Create.
    const PinDescription& Described(int32_t pin) const {
        if (pin < 0 || static_cast<size_t>(pin) >= pins.size()) {
            Misuse("instance \"" + instance->Name() + "\" has no pin " + std::to_string(pin) +
                   " (it has " + std::to_string(pins.size()) + ")");
        }
        return pins[static_cast<size_t>(pin)];
    }
    // The pin, which must be a value (not a sample) pin of a datatype that
    // `is_float` says.
    const PinDescription& Value(int32_t pin, bool is_float, const char* call) const {
        const PinDescription& p = Described(pin);
        // Samples are refused either way. Otherwise being DT_FLOAT must agree with is_float: a
        // DT_ENUM pin fails in SetFloat and passes in SetInt.
        if (p.datatype == DT_FSAMPLE || (p.datatype == DT_FLOAT) != is_float) {
            Misuse(std::string(call) + ": pin " + std::to_string(pin) + " \"" + p.name +
                   "\" is of datatype " + DataTypeName(p.datatype));
        }
        return p;
    }
    // The audio index is required because RunBlock looks up the buffer by it.
    bool IsSampleInput(const PinDescription& p) const {
        return p.datatype == DT_FSAMPLE && p.direction == DR_IN && p.audio_index >= 0;
    }
    bool IsSampleOutput(const PinDescription& p) const {
        return p.datatype == DT_FSAMPLE && p.direction == DR_OUT && p.audio_index >= 0;
    }
    // Runs one block of count samples; done is how many this Process call has already run, and so
    // the offset into each signal.
    void RunBlock(int32_t done, int32_t count, const std::vector<Signal>& inputs);
};

Instance::Instance(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Instance::~Instance() {
    // The host goes while the Impl still holds the module's library, since closing calls into the
    // module. Only then does the instance stop counting as alive.
    m_impl->host.reset();  // closes the instance
    --g_live_instances;
}

std::unique_ptr<Instance> Instance::Create(const Module& module, std::string* error,
                                           const Options& options) {
    if (options.block_size < 1 || options.block_size > SE_MAX_BLOCK_SIZE) {
        Misuse("block size " + std::to_string(options.block_size) + " is outside 1.." +
               std::to_string(SE_MAX_BLOCK_SIZE));
    }
    // Comes before the host is made, so that the first instance starts on the reset clock.
    if (g_live_instances == 0) VirtualPlatform::Reset();
    auto impl = std::make_unique<Impl>();
    impl->module = module.m_impl;
    impl->host = std::make_unique<Host>(*module.m_impl->library);
    impl->host->SetBlockSize(options.block_size);
    impl->host->SetIdleInterval(options.idle_interval_ms);
    // A negative count leaves the host's own answer in place.
    if (options.pin_count >= 0) impl->host->SetPinCount(options.pin_count);
    impl->block_size = options.block_size;
    std::string ignored;
    impl->instance = impl->host->NewInstance(options.name, error ? error : &ignored);
    // Nothing is counted yet, and no Instance exists whose destructor would lower the count.
    if (!impl->instance) return nullptr;
    // Copies the descriptions only; the texts and variable addresses, which are needed later, are
    // read from the host's instance at each call.
    for (const PinSlot& slot : impl->instance->Pins()) {
        impl->pins.push_back(PinDescription{slot.info.index, slot.info.name, slot.info.direction,
                                            slot.info.datatype, slot.info.flags, slot.audio_index});
    }
    // One entry for each pin, so a description index can be used directly, although only sample
    // outputs receive data.
    impl->outputs.resize(impl->pins.size());
    // Raised together with making the object whose destructor lowers it.
    ++g_live_instances;
    std::unique_ptr<Instance> made(new Instance(std::move(impl)));
    if (options.start) {
        made->Open();
        made->Initialise(0);
    }
    return made;
}

int32_t Instance::Open() {
    return m_impl->host->Open(*m_impl->instance);
}

int32_t Instance::Initialise(int32_t flag) {
    return m_impl->host->Initialise(*m_impl->instance, flag);
}

void Instance::Close() {
    m_impl->host->Close(*m_impl->instance);
}

const std::vector<PinDescription>& Instance::Pins() const {
    return m_impl->pins;
}

// With duplicate names the first pin in description order is found.
int32_t Instance::Pin(const std::string& name) const {
    for (const PinDescription& p : m_impl->pins) {
        if (p.name == name) return p.index;
    }
    Misuse("instance \"" + m_impl->instance->Name() + "\" has no pin named \"" + ShownText(name) +
           "\"");
}

// Value is called only for its check: it throws for a wrong pin before the host is touched. The
// other setters and getters follow the same pattern.
void Instance::SetFloat(int32_t pin, float value) {
    m_impl->Value(pin, true, "SetFloat");
    m_impl->host->SetPinFloat(*m_impl->instance, pin, value, true);
}

void Instance::SetInt(int32_t pin, int32_t value) {
    m_impl->Value(pin, false, "SetInt");
    m_impl->host->SetPinInt(*m_impl->instance, pin, value, true);
}

void Instance::SetFloatAt(int32_t pin, float value, uint32_t sample) {
    m_impl->Value(pin, true, "SetFloatAt");
    m_impl->host->SetPinAt(*m_impl->instance, pin, FloatBits(value), sample);
}

void Instance::SetIntAt(int32_t pin, int32_t value, uint32_t sample) {
    m_impl->Value(pin, false, "SetIntAt");
    // The host takes a 32-bit word for either kind of value, so an int is cast, -1 becoming
    // 0xFFFFFFFF, and a float goes through FloatBits.
    m_impl->host->SetPinAt(*m_impl->instance, pin, static_cast<uint32_t>(value), sample);
}

// Only the pin number is checked; a text is accepted for a pin of whatever datatype.
void Instance::SetText(int32_t pin, const std::string& text) {
    m_impl->Described(pin);
    m_impl->host->SetPinText(*m_impl->instance, pin, text);
}

void Instance::Notify(int32_t pin) {
    m_impl->Described(pin);
    m_impl->host->Notify(*m_impl->instance, pin);
}

float Instance::GuiFloat(int32_t pin) const {
    m_impl->Value(pin, true, "GuiFloat");
    return m_impl->instance->GetFloat(pin);
}

int32_t Instance::GuiInt(int32_t pin) const {
    m_impl->Value(pin, false, "GuiInt");
    return m_impl->instance->GetInt(pin);
}

std::string Instance::GuiText(int32_t pin) const {
    m_impl->Described(pin);
    return m_impl->instance->Pins()[static_cast<size_t>(pin)].text;
}

namespace {

// The module's variable for an audio-side value pin, or a thrown misuse.
const void* AudioVariable(const semhost::Instance& instance, const PinDescription& p,
                          const char* call) {
    // A null variable or a negative audio index throws, so callers may copy from the result
    // without a test of their own.
    const void* variable = instance.Pins()[static_cast<size_t>(p.index)].variable;
    if (p.audio_index < 0 || !variable) {
        Misuse(std::string(call) + ": pin " + std::to_string(p.index) + " \"" + p.name + "\" " +
               (p.audio_index < 0 ? "is not on the audio side" : "has no variable"));
    }
    return variable;
}

}  // namespace

float Instance::AudioFloat(int32_t pin) const {
    const PinDescription& p = m_impl->Value(pin, true, "AudioFloat");
    float value = 0.0f;
    // Copied byte by byte, so nothing is assumed about the alignment or declared type of the
    // module's variable.
    std::memcpy(&value, AudioVariable(*m_impl->instance, p, "AudioFloat"), sizeof value);
    return value;
}

int32_t Instance::AudioInt(int32_t pin) const {
    const PinDescription& p = m_impl->Value(pin, false, "AudioInt");
    const void* variable = AudioVariable(*m_impl->instance, p, "AudioInt");
    // The sizes the host writes (Host.h): ENUM 2 bytes, BOOL 1, INT 4.
    if (p.datatype == DT_ENUM) {
        // Two bytes only, as four would take in whatever lies next to the variable. The type is
        // signed, so 0xFFFF reads as -1.
        int16_t item = 0;
        std::memcpy(&item, variable, sizeof item);
        return item;
    }
    if (p.datatype == DT_BOOL) {
        // Unsigned, so a byte of 0xFF reads as 255 and not as -1; the value is not reduced to 0 or
        // 1.
        unsigned char byte = 0;
        std::memcpy(&byte, variable, sizeof byte);
        return byte;
    }
    int32_t value = 0;
    std::memcpy(&value, variable, sizeof value);
    return value;
}

// ---- Audio

void Instance::Impl::RunBlock(int32_t done, int32_t count, const std::vector<Signal>& inputs) {
    const auto at = static_cast<size_t>(done);
    for (const PinDescription& p : pins) {
        if (!IsSampleInput(p)) continue;
        float* buffer = instance->PinBuffer(p.audio_index);
        if (!buffer) continue;  // outside the pin count: the module has no buffer either
        // Clears what an earlier block left, so inputs without a signal, and the rest of a block
        // after a signal's end, read 0.
        std::fill(buffer, buffer + count, 0.0f);
        for (const Signal& signal : inputs) {
            // Skipping a signal that has run out also keeps the subtraction below from wrapping.
            // If two signals name one pin, the later one overwrites the samples it covers.
            if (signal.pin != p.index || signal.samples.size() <= at) continue;
            // With 70 samples given and a second block at 64 of 36 samples, the smaller of 6 and
            // 36 is copied and the other 30 stay 0.
            const size_t n = std::min(signal.samples.size() - at, static_cast<size_t>(count));
            std::copy_n(signal.samples.begin() + static_cast<std::ptrdiff_t>(at), n, buffer);
        }
    }
    // The host's block size is set to this block's length, so the one block processed next is
    // exactly count samples, even for a short last one.
    host->SetBlockSize(count);
    host->Process(*instance, 1);
    for (const PinDescription& p : pins) {
        if (!IsSampleOutput(p)) continue;
        const float* buffer = instance->PinBuffer(p.audio_index);
        std::vector<float>& out = outputs[static_cast<size_t>(p.index)];
        // An output without a buffer gets zeros, so every sample output ends up as long as the
        // run.
        if (buffer)
            out.insert(out.end(), buffer, buffer + count);
        else
            out.insert(out.end(), static_cast<size_t>(count), 0.0f);
    }
}

// All signals are checked before anything runs, so a misuse leaves the clock and the outputs of
// the last Process untouched.
void Instance::Process(int32_t samples, const std::vector<Signal>& inputs) {
    if (samples < 0) Misuse("Process of " + std::to_string(samples) + " samples");
    for (const Signal& signal : inputs) {
        if (!m_impl->IsSampleInput(m_impl->Described(signal.pin))) {
            Misuse("Process: pin " + std::to_string(signal.pin) + " \"" +
                   m_impl->pins[static_cast<size_t>(signal.pin)].name +
                   "\" is not an audio input of datatype fsample");
        }
    }
    // The outputs hold one Process call only; a call with 0 samples leaves them empty.
    for (auto& out : m_impl->outputs) out.clear();
    for (int32_t done = 0; done < samples;) {
        // 150 samples at a block size of 64 run as 64, 64 and 22.
        const int32_t count = std::min(m_impl->block_size, samples - done);
        m_impl->RunBlock(done, count, inputs);
        done += count;
    }
    // RunBlock left the host at the last block's length, so the chosen size is put back for
    // whatever comes next.
    m_impl->host->SetBlockSize(m_impl->block_size);
}

// The reference is to the stored samples, which the next Process replaces; copy them to compare
// two runs.
const std::vector<float>& Instance::Output(int32_t pin) const {
    const PinDescription& p = m_impl->Described(pin);
    if (!m_impl->IsSampleOutput(p)) {
        Misuse("Output: pin " + std::to_string(pin) + " \"" + p.name +
               "\" is not an audio output of datatype fsample");
    }
    return m_impl->outputs[static_cast<size_t>(pin)];
}

uint32_t Instance::SampleClock() const {
    return m_impl->host->SampleClock();
}

// ---- Time, idle calls and the Ctrl key

void Instance::AdvanceTime(uint32_t ms) {
    m_impl->host->Advance(ms);
}

int32_t Instance::TimeMs() const {
    return VirtualPlatform::Time();
}

void Instance::Idle(int32_t count) {
    m_impl->host->Idle(*m_impl->instance, count);
}

bool Instance::IdleOn() const {
    return m_impl->instance->IdleOn();
}

// The key belongs to the virtual platform and not to this instance, so other instances see the
// change too.
void Instance::SetCtrl(Ctrl state) {
    VirtualPlatform::SetCtrl(state == Ctrl::Down ? CtrlState::Down
                             : state == Ctrl::Up ? CtrlState::Up
                                                 : CtrlState::Pressed);
}

// ---- What happened

namespace {

// Turns a host log entry into the kit's own type. The text is written out at this point, and the
// name stays empty for a call of the host.
LogLine Line(const LogEntry& e) {
    LogLine line;
    line.request = e.kind == LogKind::Request;
    line.side = e.side == semhost::Side::Audio ? Side::Audio : Side::Gui;
    line.code = e.opcode;
    line.index = e.index;
    line.value = e.value;
    line.opt = e.opt;
    line.result = e.result;
    line.time_ms = e.time_ms;
    line.sample_clock = e.sample_clock;
    line.text = line.request ? RequestLine(e) : CallText(e);
    if (line.request) line.name = RequestName(e.side, e.opcode);
    return line;
}

}  // namespace

// The host holds this one instance: its whole log is the instance's, a
// request from a record it does not know (a closed one) included.
std::vector<LogLine> Instance::Log() const {
    std::vector<LogLine> lines;
    for (const LogEntry& e : m_impl->host->Log()) lines.push_back(Line(e));
    return lines;
}

std::vector<LogLine> Instance::Requests() const {
    std::vector<LogLine> lines;
    for (const LogEntry& e : m_impl->host->Log()) {
        if (e.kind == LogKind::Request) lines.push_back(Line(e));
    }
    return lines;
}

// The side is part of the lookup because a request's name depends on it as well as on its code.
// Comparing first saves building lines that would be dropped.
std::vector<LogLine> Instance::Requests(const std::string& name) const {
    std::vector<LogLine> lines;
    for (const LogEntry& e : m_impl->host->Log()) {
        if (e.kind == LogKind::Request && RequestName(e.side, e.opcode) == name)
            lines.push_back(Line(e));
    }
    return lines;
}

void Instance::ClearLog() {
    m_impl->host->ClearLog();
}

// Gives the messages alone, as copies, so ClearFlags does not affect a list already returned.
std::vector<std::string> Instance::Flags() const {
    std::vector<std::string> texts;
    for (const Flag& flag : m_impl->host->Flags()) texts.push_back(flag.message);
    return texts;
}

void Instance::ClearFlags() {
    m_impl->host->ClearFlags();
}

// The same list as the Module's, shared by its instances: ClearCheckReports on the Module empties
// it here too.
const std::vector<CheckReport>& Instance::CheckReports() const {
    return m_impl->module->reports;
}

int32_t Instance::AudioCall(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    return m_impl->host->AudioCall(*m_impl->instance, opcode, index, value, ptr, opt);
}

int32_t Instance::GuiCall(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    return m_impl->host->GuiCall(*m_impl->instance, opcode, index, value, ptr, opt);
}

}  // namespace semhost::kit

#if !defined(_WIN32)
// The framework copy inside a loaded .so offers its failed checks here
// (se_seam.h); the report goes to the loaded module whose library holds
// `origin`. Any other (this program's own copy, with no linked module
// collecting) is left to the default reporter. Called where the check failed,
// on whichever thread the host called the module: the kit's hosts call it on
// the test's thread.
extern "C" SE_EXPORT int se_platform_check_report(const char* expression, const char* source_file,
                                                  const void* origin) {
    using semhost::kit::g_loaded;
    // An address inside the library gives the same base that Load stored, whichever function or
    // variable it belongs to.
    const void* base = semhost::kit::LibraryBase(origin);
    if (!base) return 0;
    // A library loaded twice is one copy: its report reaches both Modules.
    int taken = 0;
    for (semhost::kit::Module::Impl* module : g_loaded) {
        if (module->loaded_base == base) {
            semhost::kit::Keep(module, expression, source_file);
            taken = 1;
        }
    }
    // Nonzero says that a module kept the report; 0 leaves it to the caller.
    return taken;
}
#endif
