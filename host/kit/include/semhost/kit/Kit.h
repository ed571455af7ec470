// The test kit: unit tests of a module on the stand-in host that semhost
// runs (library semhost_kit, over semhost_core), from GoogleTest or any
// other runner, natively, plain or under the sanitizers.
//
//     auto module = semhost::kit::Module::Linked<gain::Module, gain::GuiModule>("my_Gain");
//     std::string error;
//     auto gain = semhost::kit::Instance::Create(*module, &error);  // made, opened, initialised
//     gain->SetFloat(gain->Pin("Gain"), 2.0f);       // as a patch changes it
//     gain->Process(64, {{gain->Pin("In"), std::vector<float>(64, 0.25f)}});
//     gain->Output(gain->Pin("Out"));                // 64 samples of 0.5
//
// A Module is a module library: its classes linked into the test (Linked,
// FromEntryPoints) or a module .so loaded from a file (Load). An Instance is
// one instance of it on a host of its own, which keeps the host's rules: what
// the module sends is logged (Log, Requests), what breaks the host contract
// is flagged (Flags), a change of a pin that lives on the audio side reaches
// the audio object at a sample as ET_PIN_STATUS, with its variable written
// first, and the GUI object hears of outside changes with opcode 7.
//
// Pins are numbered as the host and the GUI side number them: by description
// (Pin("Gain") finds one by name). A pin argument that names no pin, or a
// pin of the wrong kind for the call, throws std::invalid_argument saying
// which; what the module does wrong is never thrown, only flagged.
//
// Time and the Ctrl key are virtual and belong to the process, as the real
// clock does: every instance and every linked or loaded module reads the
// same ones. Creating an instance while no other lives resets them (clock 0,
// Ctrl up). A program that loads a .so must export the platform seam to it,
// and the check-report hook (se_sdk2/se_seam.h) through which the kit hears
// the .so's failed checks: linking semhost_kit does both for an executable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "se_sdk2/se_checks.h"
#include "se_sdk2/se_entry.h"
#include "se_sdk2/se_records.h"

namespace semhost::kit {

enum class Side { Audio, Gui };

// A failed check of the framework inside a module, linked or loaded: its
// expression text and the framework source that owns it (se_sdk2/se_checks.h).
struct CheckReport {
    std::string expression;
    std::string source_file;
};

// One entry of the host's log: a request of the module, or a call of the
// host into it.
struct LogLine {
    bool request = true;  // a request of the module; false: a call of the host
    Side side = Side::Audio;
    // Requests: the request code. Calls: the opcode, or SE_CALL_PROCESS (-1000,
    // index offset, value count) and SE_CALL_EVENT (-1001, index the event type,
    // value its time stamp).
    int32_t code = 0;
    int32_t index = 0;
    int32_t value = 0;
    float opt = 0.0f;
    int32_t result = 0;  // the host's answer to a request; what the module returned
    int32_t time_ms = 0;
    uint32_t sample_clock = 0;
    // "HR_GET_PIN_BUFFER(index 2, value 0)" for a request (a code the host
    // does not know is "request N(...)"); the host's call text for a call.
    std::string text;
    // The request's name ("HR_GET_PIN_BUFFER", or "request N"); "" for a call.
    std::string name;
};

struct PinDescription {
    int32_t index = 0;  // by description: what every call here takes
    std::string name;
    int32_t direction = DR_IN;
    int32_t datatype = DT_FLOAT;
    int32_t flags = 0;
    int32_t audio_index = -1;  // among the audio-side pins, or -1 for a GUI-only pin
};

// A module library. Its instances keep what they need of it: it may go first.
class Module {
public:
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The module whose two classes are linked into this program, named `name`
    // (its name and id, as its entry file gives them) with maker's address
    // `about`. The framework's checks of this program report to the module
    // from now on (CheckReports) until it goes. One pair of classes has one
    // name: linking the pair again renames it.
    template <typename Audio, typename Gui>
    static std::unique_ptr<Module> Linked(std::string name, std::string about = "");
    // A module linked into this program through its two entry points (those
    // of its entry file, compiled into the test). `set_reporter`, when given,
    // is the framework's SESetCheckReporter: its checks then report here.
    static std::unique_ptr<Module> FromEntryPoints(
        std::string label, SEGetModulePropertiesFn get_properties, SEMakeModuleFn make_module,
        SECheckReporter (*set_reporter)(SECheckReporter) = nullptr);
    // A module .so, loaded. Null with *error set (starting with the path) when
    // it is not a library this program loads. Its framework is its own copy,
    // whose default reporter offers each failed check to the kit's hook
    // (se_platform_check_report, se_seam.h): the kit keeps it here when it
    // comes from this library (by address), in every build type. The hook runs
    // where the check failed, the process function too, on the thread that
    // called the module (the test's: the kit's host calls on it); it allocates,
    // which a test may and a real host's audio thread must not. One library
    // loaded twice is one copy: each Module loaded from it gets its reports.
    static std::unique_ptr<Module> Load(const std::string& path, std::string* error);

    // The name getModuleProperties gives, or "".
    std::string Name() const;
    const std::vector<CheckReport>& CheckReports() const;
    void ClearCheckReports();

    struct Impl;

private:
    friend class Instance;
    explicit Module(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;  // shared with its instances, which keep the library
};

// One input pin's samples for Process.
struct Signal {
    int32_t pin = 0;
    std::vector<float> samples;
};

enum class Ctrl {
    Up,       // every query answers 0
    Down,     // held: every query answers "down now" (0x8000)
    Pressed,  // pressed and released: the next query answers 0x0001, later ones 0
};

struct Options {
    std::string name = "a";   // the instance's name in the host's messages
    int32_t block_size = 64;  // samples per process call (1 .. 8192)
    int32_t idle_interval_ms = 10;
    int32_t pin_count = -1;  // HR_GET_PIN_COUNT's answer; -1: the audio-side descriptions
    bool start = true;       // Open and Initialise(0) at once; false: the test calls them
};

class Instance {
public:
    // makeModule for both sides and the pin descriptions, then, with
    // options.start, OP_OPEN and GUI opcode 0. Null with *error set when the
    // module gives no record.
    static std::unique_ptr<Instance> Create(const Module& module, std::string* error,
                                            const Options& options = {});
    ~Instance();  // closes the instance (GUI opcode 1, OP_CLOSE) unless closed
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The lifecycle, for an instance made without options.start. Each returns
    // the module's answer.
    int32_t Open();
    int32_t Initialise(int32_t flag = 0);
    void Close();

    // ---- Pins
    const std::vector<PinDescription>& Pins() const;
    // The description index of the pin named `name`; throws when none is.
    int32_t Pin(const std::string& name) const;

    // A change from outside, as a patch or a connected module makes it: stored,
    // the GUI object told (opcode 7, once initialised), and a pin that lives
    // on the audio side queued for the audio object at the next sample
    // processed (SetFloatAt: at sample `sample` of the sample clock).
    void SetFloat(int32_t pin, float value);
    void SetInt(int32_t pin, int32_t value);  // DT_INT, DT_ENUM, DT_BOOL (0 or 1)
    void SetFloatAt(int32_t pin, float value, uint32_t sample);
    void SetIntAt(int32_t pin, int32_t value, uint32_t sample);
    // A pin's text, which GHR_GET_PIN_TEXT answers (a text's only way to a GUI
    // pin), stored with no notification; Notify sends opcode 7 for it.
    void SetText(int32_t pin, const std::string& text);
    void Notify(int32_t pin);

    // The GUI side's view: the host's store, which GHR_SET_PIN_VALUE writes.
    float GuiFloat(int32_t pin) const;
    int32_t GuiInt(int32_t pin) const;
    std::string GuiText(int32_t pin) const;  // what GHR_SET_PIN_TEXT last stored
    // The audio side's view: the module's variable for the pin (the
    // description's variable address), as the host writes it. Throws for a
    // GUI-only pin, a sample pin, or one without a variable.
    float AudioFloat(int32_t pin) const;
    int32_t AudioInt(int32_t pin) const;  // DT_INT, DT_ENUM (2 bytes), DT_BOOL (1 byte)

    // ---- Audio
    // Runs `samples` samples, in blocks of the block size, cut where a queued
    // event falls. Each pin of `inputs` (an audio input of DT_FSAMPLE) reads
    // its samples in order, 0 after the last; every other sample input reads 0.
    void Process(int32_t samples, const std::vector<Signal>& inputs = {});
    // What the module wrote to a sample output over the last Process.
    const std::vector<float>& Output(int32_t pin) const;
    uint32_t SampleClock() const;

    // ---- Time, idle calls and the Ctrl key
    // Advances the virtual clock by `ms`, making each idle call due on the way.
    void AdvanceTime(uint32_t ms);
    int32_t TimeMs() const;
    // `count` idle calls (GUI opcode 10) now, whatever the idle state.
    void Idle(int32_t count = 1);
    bool IdleOn() const;
    void SetCtrl(Ctrl state);
    void HoldCtrl(bool down) { SetCtrl(down ? Ctrl::Down : Ctrl::Up); }

    // ---- What happened
    std::vector<LogLine> Log() const;       // every request and call of this instance, in order
    std::vector<LogLine> Requests() const;  // the module's requests alone
    // The requests named `name` ("HR_GET_PIN_BUFFER"), whichever the side.
    std::vector<LogLine> Requests(const std::string& name) const;
    void ClearLog();
    // What the host flagged: requests and calls a real host would not accept.
    std::vector<std::string> Flags() const;
    void ClearFlags();
    // The framework's check reports of the module (see Module), kept by the
    // library: they outlive the Module object while the instance lives.
    const std::vector<CheckReport>& CheckReports() const;

    // Raw dispatcher calls to either object, logged.
    int32_t AudioCall(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    int32_t GuiCall(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);

    struct Impl;

private:
    explicit Instance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

namespace detail {
// The two entry points of a pair of linked classes, as SE_MODULE_ENTRY_POINTS
// makes them.
template <typename Audio, typename Gui>
struct LinkedEntries {
    static inline std::string name;
    static inline std::string about;
    static int32_t SE_CDECL Properties(int32_t index, SEModuleInfo* info) {
        return se::GetModuleProperties(index, info, name.c_str(), about.c_str());
    }
    static void* SE_CDECL Make(int32_t index, int32_t type, SEHostCallback callback,
                               void* host_handle) {
        return se::MakeModule<Audio, Gui>(index, type, callback, host_handle);
    }
};
}  // namespace detail

template <typename Audio, typename Gui>
std::unique_ptr<Module> Module::Linked(std::string name, std::string about) {
    using Entries = detail::LinkedEntries<Audio, Gui>;
    Entries::name = std::move(name);
    Entries::about = std::move(about);
    return FromEntryPoints(Entries::name + " (linked)", &Entries::Properties, &Entries::Make,
                           &SESetCheckReporter);
}

}  // namespace semhost::kit
