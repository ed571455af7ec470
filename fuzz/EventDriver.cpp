/*
 * Turns a string of bytes into a sequence of host operations on one module library and checks,
 * after each operation, what the module did. Drive resets the process-wide state and builds a
 * Driver; its Run takes bytes through Reader, lets Step carry out one operation and then has Check
 * walk the host's log. Check keeps a Model per instance, the driver's own record of what the
 * module asked for, and compares it with the host's state and the calls that were made. Check
 * reports reach the same pass through g_reports. Broken rules gather as text in the DriveResult,
 * beside an optional normalised log for comparing runs.
 */
#include "EventDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "holdmeter/Pins.h"
#include "rotaflux/Pins.h"
#include "se_sdk2/se_checks.h"
#include "semhost/core/Text.h"
#include "semhost/core/VirtualPlatform.h"

namespace sefuzz {
namespace {

using semhost::Host;
using semhost::Instance;
using semhost::LogEntry;
using semhost::LogKind;
using semhost::Side;
using semhost::VirtualPlatform;

enum : int32_t {
    kMaxLive = 4,             // instances alive at once
    kAdvanceBudgetMs = 4000,  // virtual time one input may advance in all
};

// The order is the input format: Run takes a byte modulo DO_COUNT or DO_AUDIO_COUNT, so inserting
// an operation changes what stored inputs do. Byte 17 is DO_NEW for a plain target (17 % 17 = 0)
// but DO_FILL for an audio one (17 % 19 = 17).
enum Op : uint8_t {
    DO_NEW,
    DO_START,  // new, open, initialise
    DO_OPEN,
    DO_INIT,
    DO_CLOSE,
    DO_SELECT,
    DO_SET,
    DO_POKE,
    DO_NOTIFY,
    DO_CTRL,
    DO_ADVANCE,
    DO_IDLE,
    DO_CLOCK,
    DO_GUI_RAW,
    DO_AUDIO_RAW,
    DO_PROCESS,
    DO_EVENT,
    DO_COUNT,  // the operations of every target; the audio targets' follow
    DO_FILL = DO_COUNT,
    DO_BLOCK_SIZE,
    DO_AUDIO_COUNT
};

// Values that matter to the modules, picked by one byte; bytes past the
// table read four raw bytes instead.
const float kFloats[] = {0.0f,
                         -0.0f,
                         0.5f,
                         1.0f,
                         0.25f,
                         0.75f,
                         0.1f,
                         -0.2f,
                         2.0f,
                         3.0f,
                         0.95f,
                         1000.0f,
                         250.9f,
                         -1.0f,
                         1e30f,
                         -1e30f,
                         3e38f,
                         -3e38f,
                         1e-45f,
                         0.4999999f,
                         0.5000001f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
// PinValue picks from here by the low four bits of its byte; 8 to 15 lie past the table and read
// raw bytes.
const int32_t kInts[] = {
    0, 1, 2, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 3, 255};

// The names and expression texts a check report may carry, read from the
// framework's sources once.
struct CheckSources {
    // An empty text means that the source could not be read or no directory was compiled in;
    // CheckReports then checks the file's name alone, not the expression.
    std::map<std::string, std::string> text;  // "SEPin" -> contents of SEPin.cpp
};

// Pairs of expression and source file. Global because the reporter hook is a plain function with
// no context argument; CheckReports empties it after each operation and Drive before each input.
std::vector<std::pair<std::string, std::string>> g_reports;

// A std::string cannot be built from a null pointer, hence the substitutes. A file of "(null)" is
// no known source, so CheckReports turns such a report into a violation.
void RecordReport(const char* expression, const char* source_file) {
    g_reports.emplace_back(expression ? expression : "(null)",
                           source_file ? source_file : "(null)");
}

const CheckSources& Sources() {
    static CheckSources sources = [] {
        CheckSources s;
        for (const char* name : {"SEModule_base", "SEPin", "SEGUI_base"}) {
            std::string text;
#if defined(SE_FRAMEWORK_SOURCE_DIR)
            std::ifstream file(std::string(SE_FRAMEWORK_SOURCE_DIR) + "/" + name + ".cpp");
            std::stringstream buffer;
            buffer << file.rdbuf();
            text = buffer.str();
#endif
            // The key is stored even when the text is empty: its presence is what makes the name a
            // known source.
            s.text[name] = text;
        }
        return s;
    }();
    return sources;
}

// Reads past the end give zeros instead of failing, so an operation cut short by the end of the
// input still runs, with zero operands, and byte strings of any length are valid inputs.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_pos >= m_size; }
    uint8_t U8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        // Least significant byte first, one read per statement so the order is fixed: 01 02 00 00
        // gives 0x0201, or 513.
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

using semhost::FloatBits;
using semhost::FloatFromBits;

// What the checks remember of one instance.
struct Model {
    // What the module last asked for, kept apart from the host's own IdleOn so that Check can
    // compare the two.
    bool idle_on = false;
    int32_t last_idle = 0;         // time of the latest idle call, or of the start
    bool nonfinite_input = false;  // a float pin was ever given NaN or an infinity
    std::vector<int32_t> buffers;  // the audio pins the module got a buffer for, in that order
};

// Input sample `clock` of audio pin `audio`: the values of kFloats in turn,
// each scaled by one of 64 steps from 1 to 2, so that a module's arithmetic
// rounds, overflows, meets denormals, NaN and the infinities. The same on
// every build (one floating-point model, se_target_flags).
float AudioInputSample(uint32_t clock, int32_t audio) {
    const size_t n = sizeof kFloats / sizeof kFloats[0];
    // The step of 5 per pin gives different pins different values at the same clock. Clock 3 on
    // pin 1 picks entry 8, 2.0, and scales it by 1 + 3/64 to 2.09375; clock 16 on pin 0 picks 3e38
    // and scales it by 1.25, past the largest float.
    const float value = kFloats[(clock + static_cast<uint32_t>(audio) * 5u) % n];
    return value * (1.0f + static_cast<float>(clock % 64) / 64.0f);
}

// FNV-1a over the bits of samples, every NaN as one (the arithmetic leaves a
// NaN's sign and payload open, see fuzz/compare_replay.sh); infinities and
// zeros keep their sign.
uint32_t HashSamples(uint32_t hash, const float* samples, int32_t count) {
    // The caller passes the running hash in and gets it back, so one hash can go on across blocks.
    // The bits are taken low byte first by shifting, which makes the result independent of the
    // machine's byte order.
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t bits = std::isnan(samples[k]) ? 0x7fc00000u : FloatBits(samples[k]);
        for (int i = 0; i < 4; ++i) {
            hash ^= (bits >> (8 * i)) & 0xffu;
            hash *= 16777619u;
        }
    }
    return hash;
}

// Drives one input against one host. The rules rest on Step and Check alternating: Check reads the
// log of just the last operation and then clears it.
class Driver {
public:
    Driver(const semhost::ModuleLibrary& library, ModuleKind kind, bool want_log, bool audio)
        : m_host(library), m_kind(kind), m_want_log(want_log), m_audio(audio) {}

    // The input starts with three header bytes (module, idle interval, pin count); the rest are
    // operations with their operands. Call it once per Driver, as it moves the result out at the
    // end.
    DriveResult Run(const uint8_t* data, size_t size) {
        Reader in(data, size);
        in.U8();  // the module, chosen by the caller
        // 1 to 16 ms, never zero: a byte of 9 gives 10 ms.
        m_interval = 1 + in.U8() % 16;
        m_host.SetIdleInterval(m_interval);
        const uint8_t pin_count = in.U8();
        // Plain targets get a count of 0 to 3. Audio targets have a fifth choice, remainder 4,
        // which leaves the host's own count in place.
        if (!m_audio)
            m_host.SetPinCount(pin_count % 4);
        else if (pin_count % 5 < 4)
            m_host.SetPinCount(pin_count % 5);
        const uint8_t ops = m_audio ? DO_AUDIO_COUNT : DO_COUNT;
        while (!in.Done()) {
            const uint8_t op = in.U8() % ops;
            Step(static_cast<Op>(op), in);
            // These two operations can make idle calls outside the host's schedule, so the timing
            // rule is waived for them.
            Check(op == DO_IDLE || op == DO_GUI_RAW);
            // Leaves the loop at the first broken rule, yet the instances are still closed below.
            if (!m_result.violations.empty()) break;
        }
        // Instances still open are closed here, so that what the module does on closing also
        // passes through the Check that follows.
        for (auto& instance : m_host.Instances()) {
            if (!instance->Closed()) m_host.Close(*instance);
        }
        Check(false);
        // The host's flags are appended directly, not through Violation, so its cap does not drop
        // them.
        for (const auto& flag : m_host.Flags())
            m_result.violations.push_back("host flag at " + std::to_string(flag.time_ms) +
                                          " ms: " + flag.message);
        return std::move(m_result);
    }

private:
    // Looked up by id each time, since m_current may still name an instance that has been closed.
    // Null then, and before the first DO_NEW or DO_START; the operations that need an instance do
    // nothing in that case.
    Instance* Current() {
        if (m_current < 0) return nullptr;
        for (auto& instance : m_host.Instances()) {
            if (instance->Id() == m_current && !instance->Closed()) return instance.get();
        }
        return nullptr;
    }

    std::vector<Instance*> Live() {
        std::vector<Instance*> live;
        for (auto& instance : m_host.Instances()) {
            if (!instance->Closed()) live.push_back(instance.get());
        }
        return live;
    }

    // Closed instances do not count towards the limit, so an input can create more than kMaxLive
    // over its length. At the limit the operation does nothing and the current instance stays. The
    // name comes from a counter that is never reset, so no two instances of a run share one.
    void New(bool start) {
        if (Live().size() >= kMaxLive) return;
        std::string error;
        Instance* instance = m_host.NewInstance("i" + std::to_string(++m_created), &error);
        if (!instance) {
            m_result.violations.push_back("NewInstance failed: " + error);
            return;
        }
        m_current = instance->Id();
        // Written at once, while the host's entries wait for Check, so this line precedes those of
        // the instance's opening and initialising.
        if (m_want_log)
            m_result.log += "# new " + std::to_string(instance->Id()) + " pins " +
                            std::to_string(instance->Pins().size()) + "\n";
        if (start) {
            m_host.Open(*instance);
            m_host.Initialise(*instance, 0);
        }
    }

    // One byte chooses how the value is made: the top bit set means four raw bytes, otherwise a
    // table entry fitting the pin's datatype. Byte 3 gives 1.0f on a float pin and -1 on another;
    // byte 30 is past the 24 floats and reads raw bytes.
    uint32_t PinValue(const Instance& instance, int32_t pin, Reader& in, Model& model) {
        const uint8_t kind = in.U8();
        uint32_t bits;
        const bool is_float = instance.IsFloatPin(pin);
        if (kind & 0x80) {
            bits = in.U32();  // raw bits, whatever the datatype
        } else if (is_float) {
            const size_t n = sizeof kFloats / sizeof kFloats[0];
            bits = kind < n ? FloatBits(kFloats[kind]) : in.U32();
        } else {
            const size_t n = sizeof kInts / sizeof kInts[0];
            bits = kind % 16 < n ? static_cast<uint32_t>(kInts[kind % 16]) : in.U32();
        }
        // Set once and never cleared: a module may carry a NaN on in its state after the pin is
        // finite again, so CheckWrite drops the Rotaflux range rule for the rest of the instance's
        // life.
        if (is_float && !std::isfinite(FloatFromBits(bits))) model.nonfinite_input = true;
        return bits;
    }

    // Carries out one operation, reading its operands as it goes. Some operands are read only when
    // there is an instance to use them, so how many bytes an operation takes can depend on the
    // state, which matters when decoding an input by hand.
    void Step(Op op, Reader& in) {
        Instance* current = Current();
        switch (op) {
            case DO_NEW:
                New(false);
                break;
            case DO_START:
                New(true);
                break;
            case DO_OPEN:
                // The Opened test keeps this operation from opening an instance a second time.
                if (current && !current->Opened()) m_host.Open(*current);
                break;
            case DO_INIT:
                if (current) m_host.Initialise(*current, static_cast<int8_t>(in.U8()));
                break;
            case DO_CLOSE:
                if (current) m_host.Close(*current);
                break;
            case DO_SELECT: {
                auto live = Live();
                const uint8_t pick = in.U8();
                // Picks among the live instances only; the remainder keeps any byte in range, and
                // the empty test keeps the divisor from being zero.
                if (!live.empty()) m_current = live[pick % live.size()]->Id();
                break;
            }
            case DO_SET:
            case DO_POKE: {
                const uint8_t pin_byte = in.U8();
                // The pin test must come before the remainder below, which would divide by zero on
                // an instance without pins.
                if (!current || current->Pins().empty()) break;
                const int32_t pin = pin_byte % current->Pins().size();
                const uint32_t bits = PinValue(*current, pin, in, m_models[current->Id()]);
                m_host.SetPin(*current, pin, bits, op == DO_SET);
                break;
            }
            case DO_NOTIFY: {
                // Any index, also one the module does not describe. Before
                // Initialise the host refuses to notify, so opcode 7 goes raw:
                // the module must survive a host that does not wait.
                const int32_t pin = static_cast<int8_t>(in.U8());
                if (current && current->Initialised()) {
                    m_host.Notify(*current, pin);
                } else if (current) {
                    m_host.GuiCall(*current, GOP_PIN_CHANGED, pin, 0, nullptr, 0.0f);
                }
                break;
            }
            case DO_CTRL:
                VirtualPlatform::SetCtrl(static_cast<semhost::CtrlState>(in.U8() % 3));
                break;
            case DO_ADVANCE: {
                uint32_t ms = (in.U8() | (static_cast<uint32_t>(in.U8()) << 8)) % 4096;
                // The budget holds for the whole input and keeps its run time bounded. Two
                // requests of 3000 ms advance 3000 and then 1000; later ones advance 0.
                if (ms > m_budget) ms = m_budget;
                m_budget -= ms;
                // Tells the next Check that time was advanced, even by 0 ms, so that it looks for
                // idle calls that were skipped.
                m_advanced = ms;
                m_host.Advance(ms);
                break;
            }
            case DO_IDLE:
                // One to four calls made on demand, whatever the schedule says.
                if (current) m_host.Idle(*current, 1 + in.U8() % 4);
                break;
            case DO_CLOCK: {
                // The remainder picks the target and the upper five bits shift it by 0 to 31 ms,
                // so that a run can begin shortly before the signed wrap or shortly before zero.
                const uint8_t how = in.U8();
                int32_t to;
                switch (how % 5) {
                    case 0:
                        to = std::numeric_limits<int32_t>::max() -
                             (how >> 3);  // just before the wrap
                        break;
                    case 1:
                        to = std::numeric_limits<int32_t>::min();
                        break;
                    case 2:
                        to = 0;
                        break;
                    case 3:
                        to = -1 - (how >> 3);
                        break;
                    default:
                        to = in.I32();
                        break;
                }
                // Must be taken before SetClock, while Time still gives the old time. Unsigned
                // arithmetic makes the difference well defined across the wrap.
                const uint32_t delta =
                    static_cast<uint32_t>(to) - static_cast<uint32_t>(VirtualPlatform::Time());
                // Moves the remembered idle times with the clock, so that elapsed time survives
                // the jump. With the clock at 100 and the last idle call at 95, a jump to the
                // minimum puts that call 4 below the maximum, still 5 ms earlier.
                for (auto& [id, model] : m_models) {
                    model.last_idle =
                        static_cast<int32_t>(static_cast<uint32_t>(model.last_idle) + delta);
                }
                m_host.SetClock(to);
                break;
            }
            case DO_GUI_RAW: {
                // All 14 operand bytes are read before the instance is tested, so this operation
                // has a fixed length.
                int32_t opcode = static_cast<int8_t>(in.U8());
                const int32_t index = in.I32();
                const int32_t value = in.I32();
                const float opt = FloatFromBits(in.U32());
                const bool with_ptr = in.U8() & 1;
                if (!current) break;
                // Initialising and closing go through the host's own methods, as in DO_INIT and
                // DO_CLOSE, and not as bare calls; the driver relies on the host's Closed to skip
                // finished instances.
                if (opcode == GOP_INITIALISE) {
                    m_host.Initialise(*current, index);
                } else if (opcode == GOP_CLOSE) {
                    m_host.Close(*current);
                } else {
                    m_host.GuiCall(*current, opcode, index, value, with_ptr ? m_scratch : nullptr,
                                   opt);
                }
                break;
            }
            case DO_AUDIO_RAW: {
                const int32_t opcode = static_cast<int8_t>(in.U8());
                const int32_t index = in.I32();
                const int32_t value = in.I32();
                const float opt = FloatFromBits(in.U32());
                const bool with_ptr = in.U8() & 1;
                if (!current) break;
                if (opcode == OP_CLOSE) {
                    m_host.Close(*current);
                    break;
                }
                // Cleared each time, so that what an earlier call left in the buffer cannot
                // influence this one.
                std::memset(m_scratch, 0, sizeof m_scratch);
                m_host.AudioCall(*current, opcode, index, value, with_ptr ? m_scratch : nullptr,
                                 opt);
                break;
            }
            case DO_PROCESS: {
                const int32_t blocks = 1 + in.U8() % 4;
                if (!current || !current->Opened()) break;
                // Buffers are known only once Check has seen the module's requests for them.
                // Without any there is nothing to feed or hash, and the blocks run in one call.
                if (m_models[current->Id()].buffers.empty()) {
                    m_host.Process(*current, blocks);
                } else {
                    ProcessAudio(*current, blocks);
                }
                break;
            }
            case DO_EVENT: {
                const uint8_t how = in.U8();
                const int32_t word = in.I32();
                if (!current) break;
                SEEvent event;
                std::memset(&event, 0, sizeof event);
                // Due now, or (every eighth) at another sample: the check case.
                event.time_stamp =
                    (how & 7) == 7 ? m_host.SampleClock() + 1 + (how >> 3) : m_host.SampleClock();
                // Bits 3 and 4 choose the type, the low three bits the timing. A byte of 15 gives
                // ET_DATA, due two samples after the present clock.
                const int32_t types[] = {ET_PIN_STATUS, ET_DATA, ET_CALL_FUNCTION, 5};
                event.event_type = types[(how >> 3) % 4];
                event.int_value = word;
                event.int_value2 = word >> 7;
                // A code word the module never queued is not ours to send: a
                // real host only delivers what the module queued. Pin indexes
                // may be anything.
                event.ptr_value = event.event_type == ET_CALL_FUNCTION
                                      ? nullptr
                                      : reinterpret_cast<void*>(static_cast<intptr_t>(word % 8));
                m_host.DeliverEvent(*current, event);
                break;
            }
            case DO_FILL:
                Fill(current, in);
                break;
            case DO_BLOCK_SIZE: {
                // 1 .. 1024 samples, or (every 256th) past the buffers' length.
                const uint32_t pick = in.U8() | (static_cast<uint32_t>(in.U8()) << 8);
                // Fill and ProcessAudio cap the block at SE_MAX_BLOCK_SIZE before touching a
                // buffer, because this size may exceed it: 0xFF05 gives the maximum plus 5.
                m_host.SetBlockSize(pick >= 0xFF00 ? semhost::SE_MAX_BLOCK_SIZE + (pick & 0xFF)
                                                   : 1 + static_cast<int32_t>(pick % 1024));
                break;
            }
            // No operation but the divisor in Run, whose remainder stays below it; the case is
            // here so that the switch names each enumerator.
            case DO_AUDIO_COUNT:
                break;
        }
    }

    // Writes samples into one audio input's buffer, as far as a block
    // reaches: a value from the table (or raw bits) held, alternating in
    // sign, or ramping from 0 to it; the next process call reads them. (An
    // output's buffer is the module's: the host flags a write to it.)
    void Fill(Instance* current, Reader& in) {
        const uint8_t pin = in.U8();
        const uint8_t shape = in.U8();
        const uint8_t pick = in.U8();
        const size_t n = sizeof kFloats / sizeof kFloats[0];
        const float value = pick < n ? kFloats[pick] : FloatFromBits(in.U32());
        if (!current) return;
        // PinBuffer takes an audio index, which numbers the audio pins alone, not the index of the
        // pin in Pins.
        std::vector<int32_t> inputs;  // audio indexes of the audio inputs
        for (const semhost::PinSlot& slot : current->Pins()) {
            if (slot.audio_index >= 0 && slot.info.datatype == DT_FSAMPLE &&
                slot.info.direction == DR_IN)
                inputs.push_back(slot.audio_index);
        }
        if (inputs.empty()) return;
        float* buffer = current->PinBuffer(inputs[pin % inputs.size()]);
        if (!buffer) return;
        const int32_t count = std::min<int32_t>(m_host.BlockSize(), semhost::SE_MAX_BLOCK_SIZE);
        for (int32_t k = 0; k < count; ++k) {
            switch (shape % 3) {
                case 0:
                    buffer[k] = value;
                    break;
                case 1:
                    buffer[k] = k % 2 ? -value : value;
                    break;
                default:
                    // The ramp stops one step short of the value: 1.0 over four samples gives 0,
                    // 0.25, 0.5 and 0.75.
                    buffer[k] = value * static_cast<float>(k) / static_cast<float>(count);
                    break;
            }
        }
    }

    // A module with audio buffers: block by block, its inputs fed before
    // each (AudioInputSample) and its outputs hashed after it. The log gets
    // the requests, then one line per output buffer:
    // "# audio INSTANCE AUDIO_PIN HASH".
    void ProcessAudio(Instance& instance, int32_t blocks) {
        const Model& model = m_models[instance.Id()];
        const int32_t block = std::min<int32_t>(m_host.BlockSize(), semhost::SE_MAX_BLOCK_SIZE);
        // Each hash starts at the FNV-1a offset basis and runs on through the blocks.
        std::vector<uint32_t> hashes(model.buffers.size(), 2166136261u);
        for (int32_t b = 0; b < blocks && !instance.Closed(); ++b) {
            // Read before the block is processed. Inputs depend on the absolute sample clock, so a
            // given sample gets the same value however the stream is cut into blocks.
            const uint32_t clock = m_host.SampleClock();
            for (int32_t audio : model.buffers) {
                if (!instance.AudioSampleInput(audio)) continue;
                float* buffer = instance.PinBuffer(audio);
                for (int32_t k = 0; k < block; ++k)
                    buffer[k] = AudioInputSample(clock + static_cast<uint32_t>(k), audio);
            }
            // One block at a time, since the inputs have to be refilled and the outputs hashed
            // before the next block overwrites them.
            m_host.Process(instance, 1);
            for (size_t i = 0; i < model.buffers.size(); ++i) {
                if (instance.AudioSampleInput(model.buffers[i])) continue;
                hashes[i] = HashSamples(hashes[i], instance.PinBuffer(model.buffers[i]), block);
            }
        }
        if (!m_want_log) return;
        // Empties the host's log into the result now; otherwise Run's own Check would put the
        // requests after the hash lines.
        Check(false);  // the requests of the blocks first
        for (size_t i = 0; i < model.buffers.size(); ++i) {
            if (instance.AudioSampleInput(model.buffers[i])) continue;
            char line[64];
            std::snprintf(line, sizeof line, "# audio %d %d %08x\n", instance.Id(),
                          model.buffers[i], static_cast<unsigned>(hashes[i]));
            m_result.log += line;
        }
    }

    void Violation(const std::string& text) {
        // The first few say what went wrong; thousands more would say nothing new.
        if (m_result.violations.size() < 8) m_result.violations.push_back(text);
    }

    // Walks the log entries that the last operation added.
    void Check(bool raw_idle) {
        // The order matters: the entries first bring the models up to date, then the models are
        // compared with the host, and last the log is cleared so that no entry is seen twice.
        const auto& log = m_host.Log();
        for (const LogEntry& e : log) {
            if (m_want_log) m_result.log += NormaliseEntry(e) + "\n";
            CheckEntry(e, raw_idle);
        }
        CheckReports();
        // The host's idle state follows the module's requests.
        for (auto& instance : m_host.Instances()) {
            Model& model = m_models[instance->Id()];
            if (instance->Closed()) continue;
            if (model.idle_on != instance->IdleOn())
                Violation("instance " + std::to_string(instance->Id()) + ": host idle state " +
                          (instance->IdleOn() ? "on" : "off") + " after the module asked for " +
                          (model.idle_on ? "on" : "off"));
            // No idle call that fell due during an advance was skipped.
            if (m_advanced >= 0 && model.idle_on) {
                // With an interval of 10 and the last call at 100, time 109 is fine, while at 110
                // the call due then must already have been made. The unsigned difference holds
                // across the clock's wrap.
                const uint32_t since = static_cast<uint32_t>(VirtualPlatform::Time()) -
                                       static_cast<uint32_t>(model.last_idle);
                if (since >= static_cast<uint32_t>(m_interval))
                    Violation("instance " + std::to_string(instance->Id()) +
                              ": idle on, but no idle call for " + std::to_string(since) + " ms");
            }
        }
        // The skipped-call rule applies only straight after an advance; on-demand operations do
        // not have to catch up.
        m_advanced = -1;
        m_host.ClearLog();
    }

    void CheckEntry(const LogEntry& e, bool raw_idle) {
        // Creates an empty model, with idle calls off, the first time an instance shows up.
        Model& model = m_models[e.instance];
        // Only a request that was answered with a buffer counts, and a repeated one is not added
        // again. The order of first requests is also the order of the hash lines.
        if (e.kind == LogKind::Request && e.side == Side::Audio && e.opcode == HR_GET_PIN_BUFFER &&
            e.result != 0 &&
            std::find(model.buffers.begin(), model.buffers.end(), e.index) == model.buffers.end())
            model.buffers.push_back(e.index);
        if (e.side != Side::Gui) return;
        // A lambda, so that the prefix is put together only when there is a violation to report.
        auto who = [&] {
            return "instance " + std::to_string(e.instance) + " at " + std::to_string(e.time_ms) +
                   " ms: ";
        };
        if (e.kind == LogKind::Request && e.opcode == GHR_SET_IDLE) {
            // Asking again while idle calls are on does not restart the count: the next call stays
            // due one interval after the previous one.
            if (e.index == 1 && !model.idle_on) {
                model.idle_on = true;
                model.last_idle = e.time_ms;
            } else if (e.index == 0) {
                model.idle_on = false;
            }
        } else if (e.kind == LogKind::Call && e.opcode == GOP_CLOSE) {
            // Closing ends idle calls without a request from the module.
            model.idle_on = false;
        } else if (e.kind == LogKind::Call && e.opcode == GOP_IDLE && e.depth == 0 && !raw_idle) {
            if (!model.idle_on) {
                Violation(who() + "idle call while idle calls are off");
            } else {
                const uint32_t gap =
                    static_cast<uint32_t>(e.time_ms) - static_cast<uint32_t>(model.last_idle);
                // Early is as wrong as late. With an interval of 10 and idle calls turned on at
                // 100, the first call belongs at 110; one at 112 is reported as 12 ms.
                if (gap != static_cast<uint32_t>(m_interval))
                    Violation(who() + "idle call " + std::to_string(gap) +
                              " ms after the previous one, not " + std::to_string(m_interval));
            }
            // Updated after a violation too, so one late call is reported once and does not make
            // the following ones look wrong.
            model.last_idle = e.time_ms;
        } else if (e.kind == LogKind::Request && e.opcode == GHR_SET_PIN_VALUE) {
            CheckWrite(e, model, who);
        }
    }

    // Unlike Current, this finds closed instances as well: a write may have been logged by the
    // same operation that then closed its instance.
    const Instance* ById(int id) const {
        for (auto& instance : m_host.Instances()) {
            if (instance->Id() == id) return instance.get();
        }
        return nullptr;
    }

    // Checks the range of a value the module writes to a pin, under the settings that promise one.
    // The settings are read from the instance as the log is walked, after the operation has ended.
    template <typename Who>
    void CheckWrite(const LogEntry& e, Model& model, Who who) {
        const Instance* instance = ById(e.instance);
        if (!instance) return;
        char value[32];
        if (m_kind == ModuleKind::Rotaflux && e.index == rotaflux::PIN_POSITION &&
            !model.nonfinite_input &&
            instance->GetInt(rotaflux::PIN_INFINITE) == rotaflux::INFINITE_CLAMP) {
            // Written as a negation so that NaN is caught: it fails both comparisons. Exactly 0
            // and 1 are allowed.
            if (!(e.opt >= 0.0f && e.opt <= 1.0f)) {
                // Nine significant digits are enough to tell any two floats apart, so a value just
                // above 1 does not print as 1.
                std::snprintf(value, sizeof value, "%.9g", static_cast<double>(e.opt));
                char pins[96];
                std::snprintf(pins, sizeof pins, " (deflection %.9g, increment %.9g)",
                              static_cast<double>(instance->GetFloat(rotaflux::PIN_DEFLECTION)),
                              static_cast<double>(instance->GetFloat(rotaflux::PIN_INCREMENT)));
                Violation(who() + "position " + value + " written with finite inputs and clamping" +
                          pins);
            }
        }
        // Non-finite inputs are no excuse here, unlike above. A maximum that is NaN, zero or
        // negative fails the last comparison and leaves the write unchecked.
        if (m_kind == ModuleKind::Holdmeter && e.index == holdmeter::PIN_OUTPUT &&
            instance->GetInt(holdmeter::PIN_MODE) == holdmeter::MODE_ANIMATION_POSITION &&
            instance->GetFloat(holdmeter::PIN_MAXIMUM_DURATION) > 0.0f) {
            if (!(e.opt >= 0.0f && e.opt <= 1.0f)) {
                std::snprintf(value, sizeof value, "%.9g", static_cast<double>(e.opt));
                Violation(who() + "Mode-0 Output " + value + " with a positive maximum");
            }
        }
    }

    void CheckReports() {
        // A library's own framework reports to the debugger output, which
        // the host keeps ("FILE: check failed: EXPRESSION" a line); the
        // framework linked into this program reports through the hook.
        const std::string output = VirtualPlatform::TakeDebugOutput();
        static const char kMarker[] = ": check failed: ";
        for (size_t at = 0; at < output.size();) {
            size_t end = output.find('\n', at);
            // A last line without a newline still counts as a line.
            if (end == std::string::npos) end = output.size();
            const std::string line = output.substr(at, end - at);
            at = end + 1;
            const size_t marker = line.find(kMarker);
            if (marker == std::string::npos) {
                Violation("module output that is no check report: \"" + line + "\"");
                continue;
            }
            // The array's size includes its terminating zero, hence the minus 1. "SEPin: check
            // failed: x > 0" becomes the expression "x > 0" and the file "SEPin".
            g_reports.emplace_back(line.substr(marker + sizeof kMarker - 1),
                                   line.substr(0, marker));
        }
        for (const auto& [expression, file] : g_reports) {
            // A genuine report quotes the source, so its expression has to occur there word for
            // word. The empty expression is refused separately, because a search for it would
            // succeed in any text.
            auto found = Sources().text.find(file);
            if (found == Sources().text.end()) {
                Violation("check report names source \"" + file + "\" (expression \"" + expression +
                          "\")");
            } else if (expression.empty() ||
                       (!found->second.empty() &&
                        found->second.find(expression) == std::string::npos)) {
                Violation("check report \"" + expression + "\" is not an expression of " + file);
            }
            if (m_want_log) m_result.log += "# check " + file + ": " + expression + "\n";
        }
        g_reports.clear();
    }

    Host m_host;
    ModuleKind m_kind;
    bool m_want_log;
    bool m_audio;
    DriveResult m_result;
    // By instance id. Entries stay after an instance closes, since its last log entries are still
    // to be checked.
    std::map<int, Model> m_models;
    // The id of the instance that operations act on, or -1 before the first one.
    int m_current = -1;
    int m_created = 0;
    int32_t m_interval = 10;
    uint32_t m_budget = kAdvanceBudgetMs;
    // Milliseconds of the advance just made, or -1 when the last operation was none; wide enough
    // to hold both.
    int64_t m_advanced = -1;
    // Memory for raw calls that pass a pointer, aligned for a module that treats it as a structure
    // of 8-byte fields.
    alignas(8) unsigned char m_scratch[64] = {};
};

}  // namespace

// An even first byte, or no input, means Rotaflux, an odd one Holdmeter. Run skips this byte, so
// the choice never shifts the operations.
ModuleKind PickedModule(const uint8_t* data, size_t size) {
    return size == 0 || data[0] % 2 == 0 ? ModuleKind::Rotaflux : ModuleKind::Holdmeter;
}

namespace {

// The modules whose own invariants the driver checks, by name.
struct KindName {
    ModuleKind kind;
    const char* name;
};
constexpr KindName kKindNames[] = {
    {ModuleKind::Rotaflux, "rv_Rotaflux"},
    {ModuleKind::Holdmeter, "rv_Holdmeter"},
};

}  // namespace

// ModuleKind::Other has no row and gives the empty string, never null.
const char* ModuleName(ModuleKind kind) {
    for (const KindName& row : kKindNames) {
        if (row.kind == kind) return row.name;
    }
    return "";
}

// A name without a row gives Other: CheckWrite then has no range rule for it, while the idle and
// report checks still apply.
ModuleKind KindOf(const std::string& name) {
    for (const KindName& row : kKindNames) {
        if (name == row.name) return row.kind;
    }
    return ModuleKind::Other;
}

// Call this before Drive, or reports from the framework linked into this program do not reach
// g_reports.
void InstallCheckReporter() {
    SESetCheckReporter(&RecordReport);
}

// The platform and g_reports are shared by the whole process, so they are reset before the host is
// built, and two inputs must not be driven at the same time.
DriveResult Drive(const semhost::ModuleLibrary& library, ModuleKind kind, const uint8_t* data,
                  size_t size, bool want_log, bool audio) {
    VirtualPlatform::Reset();
    g_reports.clear();
    VirtualPlatform::TakeDebugOutput();  // what loading or an earlier input left
    Driver driver(library, kind, want_log, audio);
    return driver.Run(data, size);
}

// Prints all the violations before aborting, as the abort is what makes a fuzzer keep the input.
// Returns quietly when there are none.
void AbortOnViolations(const char* module, const DriveResult& result) {
    if (result.violations.empty()) return;
    for (const auto& line : result.violations)
        std::fprintf(stderr, "%s: %s\n", module, line.c_str());
    std::abort();
}

// Makes one line that can be compared between runs, so addresses must not appear in it: a pointer
// prints as p or 0, a non-null address result as a0, a null one as 0. The float goes out as its
// bits, which keeps -0 and 0 apart.
std::string NormaliseEntry(const LogEntry& e) {
    const bool address_result =
        (e.kind == LogKind::Call && e.side == Side::Audio && e.opcode == OP_GET_PROCESS_INFO) ||
        (e.kind == LogKind::Request && e.side == Side::Gui && e.opcode == GHR_GET_PIN_TEXT) ||
        (e.kind == LogKind::Request && e.side == Side::Audio && e.opcode == HR_GET_PIN_BUFFER);
    char line[200];
    std::snprintf(line, sizeof line, "%s %s %d op=%d i=%d v=%d p=%s o=%08x r=%s%d t=%d s=%u d=%d",
                  e.kind == LogKind::Call ? "call" : "req", e.side == Side::Audio ? "A" : "G",
                  e.instance, e.opcode, e.index, e.value, e.ptr ? "p" : "0",
                  static_cast<unsigned>(FloatBits(e.opt)), address_result && e.result ? "a" : "",
                  address_result && e.result ? 0 : e.result, e.time_ms, e.sample_clock, e.depth);
    return line;
}

}  // namespace sefuzz
