// se_testmodule_fault_*: see RowFaults.h for the planted faults.
#include "RowFaults.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "se_sdk2/se_platform.h"

#if defined(_WIN32)
// Implements module variants that each depart from the base Module or GuiModule at one point and
// pass the rest on to it. The audio variants override DescribePin, Dispatch or Open; the GUI
// variants watch pin changes, idle calls or their own lifetime and send a request to the host once
// their condition holds. Flags and counters kept between calls decide when that is. Two counts
// outlive a single object: one in an environment variable, shared across the process, and g_live,
// held by this copy of the library.
extern "C" SE_DLLIMPORT unsigned long SE_STDCALL GetCurrentThreadId(void);
#else
#include <pthread.h>
#endif

namespace testmodule {
namespace {

enum : int32_t {
    kNearChoice = 3,      // one past "Fast=2"
    kFarChoice = 1000,    // beyond this, and no edge of int32
    kPressedRun = 5,      // more idle calls in a row than any pattern but ctrl.patterns's
    kWrapWindow = 100000  // ms on each side of the signed wrap
};

// SECtrlKeyState's bits: down now, pressed since the previous query.
constexpr uint16_t kKeyDown = 0x8000;
constexpr uint16_t kKeyPressedSince = 0x0001;

int32_t g_live = 0;  // CountedModule objects alive

constexpr const char* kCounterName = "SE_TESTMODULE_LIVE_GUI_OBJECTS";

// The process-wide count plus `step`. It takes few values, so the C
// library's copies of the variable's texts do not grow with every change.
int32_t AddToProcessCount(int32_t step) {
    // An unset variable counts as 0, so the first step of 1 stores "1" and a second object makes
    // it "2". A step of 0 only reads and leaves the environment untouched.
    const char* text = std::getenv(kCounterName);
    const int32_t count = (text ? static_cast<int32_t>(std::atoi(text)) : 0) + step;
    if (step == 0) return count;
    char value[16];
    std::snprintf(value, sizeof value, "%d", static_cast<int>(count));
#if defined(_WIN32)
    char assignment[64];
    std::snprintf(assignment, sizeof assignment, "%s=%s", kCounterName, value);
    _putenv(assignment);
#else
    setenv(kCounterName, value, 1);
#endif
    return count;
}

// Either platform's thread id is widened to uintptr_t, so the value can be stored and compared
// without a platform type in the header.
uintptr_t ThisThread() {
#if defined(_WIN32)
    return GetCurrentThreadId();
#else
    return static_cast<uintptr_t>(pthread_self());
#endif
}

}  // namespace

bool ReservedWordPinModule::DescribePin(int32_t index, SEPinProperties* properties) {
    bool described = Module::DescribePin(index, properties);
    // The base fills the record first; written earlier, this word could be overwritten. Testing
    // its answer also keeps the write away from an index it refused.
    if (described && index == PIN_TICKS) properties->reserved0 = 1;  // the fault
    return described;
}

bool EmptyNameModule::DescribePin(int32_t index, SEPinProperties* properties) {
    bool described = Module::DescribePin(index, properties);
    if (described && index == PIN_TICKS) properties->name = "";  // the fault
    return described;
}

bool BadEnumListModule::DescribePin(int32_t index, SEPinProperties* properties) {
    bool described = Module::DescribePin(index, properties);
    if (described && index == PIN_CHOICE) properties->enum_list = "Off,Slow=1";  // the fault
    return described;
}

int32_t PatchStoreInputModule::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                        float opt) {
    // Only a description request for this one index with a record to fill is answered here; a null
    // record goes to the base like every other opcode.
    if (opcode != OP_DESCRIBE_PIN || index != PIN_TOTAL || !ptr)
        return Module::Dispatch(opcode, index, value, ptr, opt);
    auto* properties = static_cast<SEPinProperties*>(ptr);
    // The base does not fill this record, so it is cleared first; fields not set below would
    // otherwise keep whatever the caller left in them.
    std::memset(properties, 0, sizeof *properties);
    properties->name = "Stored";
    properties->direction = DR_IN;
    properties->datatype = DT_FLOAT;
    properties->flags = IO_PATCH_STORE;  // the fault: neither private, output nor GUI pin
    return 1;
}

int32_t NegativeIndexModule::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                      float opt) {
    if (opcode == OP_DESCRIBE_PIN && index < 0 && ptr) {
        static_cast<SEPinProperties*>(ptr)->name = "Stray";  // the fault
        return 0;
    }
    return Module::Dispatch(opcode, index, value, ptr, opt);
}

void UnboundQueryModule::Open() {
    Module::Open();
    HostCall(HR_PIN_QUERY, PIN_OUTPUT);  // the fault
}

int32_t NotifyAnswerModule::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                     float opt) {
    // The base still handles the notification; only its answer is replaced, and only for index -1.
    int32_t answer = Module::Dispatch(opcode, index, value, ptr, opt);
    return opcode == OP_NOTIFY && index == -1 ? 1 : answer;  // the fault
}

int32_t UnknownOpcodeModule::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                      float opt) {
    if (opcode == 1000) return 0x0BAD;  // the fault
    return Module::Dispatch(opcode, index, value, ptr, opt);
}

int32_t ReservedOpcodeModule::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                       float opt) {
    if (opcode == OP_RESERVED_7) return 1;  // the fault
    if (opcode == OP_RESERVED_10) return 0;
    return Module::Dispatch(opcode, index, value, ptr, opt);
}

int32_t LoudGuiModule::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                float opt) {
    if (opcode == 13) return 5;  // the fault
    return GuiModule::Dispatch(opcode, index, value, ptr, opt);
}

void SilentOpenModule::Open() {
    // The fault: with no callback, the change of process function is not told.
    SEHostCallback callback = seaudioMaster;
    seaudioMaster = nullptr;
    Module::Open();
    // Restored before returning, since calls to the host after Open need the callback again.
    seaudioMaster = callback;
}

BusyCloseGuiModule::~BusyCloseGuiModule() {
    // All three conditions must hold at close. This body runs before the GuiModule destructor, so
    // the base part is still there to carry the request.
    if (m_busy && m_count_written && m_input_zeroed) HostCall(kUnknownRequest);  // the fault
}

void BusyCloseGuiModule::OnPinValueChanged(SEGuiPinRef* pin) {
    // Busy follows the latest value of Run and can go back to false, whereas the Count flag stays
    // set once a change has been seen.
    if (pin->index == PIN_RUN) m_busy = GetPin(PIN_RUN).GetInt() != 0;
    if (pin->index == PIN_COUNT) m_count_written = true;
    if (pin->index == PIN_INPUT) {
        const float input = GetPin(PIN_INPUT).GetFloat();
        uint32_t bits;
        // Comparing bits tells +0 from -0: -0.0f equals 0.0f but has bits 0x80000000, so it leaves
        // the flag false. A later non-zero Input clears the flag again.
        std::memcpy(&bits, &input, sizeof bits);
        m_input_zeroed = bits == 0;
    }
    GuiModule::OnPinValueChanged(pin);
}

ProcessCountGuiModule::ProcessCountGuiModule(SEHostCallback callback, void* host_handle)
    : GuiModule(callback, host_handle) {
    AddToProcessCount(1);
}

ProcessCountGuiModule::~ProcessCountGuiModule() {
    AddToProcessCount(-1);
}

void ProcessCountGuiModule::Initialise(bool flag) {
    GuiModule::Initialise(flag);
    // The constructor has already added this object, so a lone object writes 1 and a second one,
    // made while the first lives, writes 2.
    GetPin(PIN_COUNT).SetInt(AddToProcessCount(0));  // the fault
}

CountedModule::CountedModule(SEHostCallback callback, void* host_handle)
    : Module(callback, host_handle) {
    ++g_live;
}

CountedModule::~CountedModule() {
    --g_live;
}

int32_t CountedModule::Live() {
    return g_live;
}

bool NanInputGuiModule::OnIdle() {
    // Tested on each idle call, so the request repeats for as long as Input stays NaN.
    if (std::isnan(GetPin(PIN_INPUT).GetFloat())) HostCall(kUnknownRequest);  // the fault
    return GuiModule::OnIdle();
}

ChoiceGuiModule::ChoiceGuiModule(SEHostCallback callback, void* host_handle, bool far)
    : GuiModule(callback, host_handle), m_far(far) {}

void ChoiceGuiModule::OnPinValueChanged(SEGuiPinRef* pin) {
    if (pin->index == PIN_CHOICE) {
        const int32_t choice = GetPin(PIN_CHOICE).GetInt();
        // Both limits are exclusive: 1000 and -1000 are not far, 1001 and -1001 are. The int32
        // edges are ruled out by name, as they would otherwise pass the range test.
        const bool far = choice != INT32_MIN && choice != INT32_MAX &&
                         (choice > kFarChoice || choice < -kFarChoice);
        if (m_far ? far : choice == kNearChoice) HostCall(kUnknownRequest);  // the fault
    }
    GuiModule::OnPinValueChanged(pin);
}

NearChoiceGuiModule::NearChoiceGuiModule(SEHostCallback callback, void* host_handle)
    : ChoiceGuiModule(callback, host_handle, false) {}

FarChoiceGuiModule::FarChoiceGuiModule(SEHostCallback callback, void* host_handle)
    : ChoiceGuiModule(callback, host_handle, true) {}

bool PressedRunGuiModule::OnIdle() {
    const auto state = static_cast<uint16_t>(SECtrlKeyState());
    const bool pressed_only = (state & kKeyPressedSince) != 0 && (state & kKeyDown) == 0;
    // State 0x0001 extends the run; 0x8001 (also down) or 0x0000 sets it back to 0.
    m_pressed_run = pressed_only ? m_pressed_run + 1 : 0;
    // Equality sends the request once per run: the fifth such call sends it, the sixth does not,
    // and a new run must start from 0.
    if (m_pressed_run == kPressedRun) HostCall(kUnknownRequest);  // the fault
    return GuiModule::OnIdle();
}

bool SignedWrapGuiModule::OnIdle() {
    const int32_t now = SETickCount();
    // With the last tick at 2147483600 and the next at -2147483600, both lie within the window and
    // the request goes out. A jump from 5000 to a negative tick does not count.
    if (m_seen && m_last > INT32_MAX - kWrapWindow && now < INT32_MIN + kWrapWindow)
        HostCall(kUnknownRequest);  // the fault
    m_seen = true;
    m_last = now;
    return GuiModule::OnIdle();
}

ThreadBoundModule::ThreadBoundModule(SEHostCallback callback, void* host_handle)
    : Module(callback, host_handle), m_thread(ThisThread()) {}

void ThreadBoundModule::Open() {
    Module::Open();
    // Must follow Module::Open, whose own choice of process function would otherwise replace this
    // one.
    SetProcessFunction(static_cast<SEProcessFunction>(&ThreadBoundModule::CheckedProcess));
}

void SE_CDECL ThreadBoundModule::CheckedProcess(int32_t buffer_offset, int32_t sample_frames) {
    // Compared with the thread recorded in the constructor, on every block; the audio is processed
    // either way.
    if (ThisThread() != m_thread) HostCall(HR_PIN_DATA, kMarkIndex, 0);  // the fault
    Process(buffer_offset, sample_frames);
}

}  // namespace testmodule
