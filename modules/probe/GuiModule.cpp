#include "probe/GuiModule.h"

#include <array>
#include <cstring>

#include "probe/Pins.h"
#include "probe/Record.h"
#include "se_sdk2/se_platform.h"

namespace probe {

namespace {

constexpr uint32_t kUnwritten = 0xA5A5A5A5u;  // the pattern ReadValue fills its buffer with

// The pins' datatypes, taken from kPins at compile time: the table itself,
// with its texts, is Module.cpp's, and a second copy would only take room.
constexpr auto kDatatypes = [] {
    std::array<uint8_t, PIN_COUNT> datatypes{};
    for (int pin = 0; pin < PIN_COUNT; ++pin)
        datatypes[pin] = static_cast<uint8_t>(kPins[pin].datatype);
    return datatypes;
}();

}  // namespace

GuiModule::GuiModule(SEHostCallback callback, void* host_handle)
    : SEGUI_base(callback, host_handle) {
    m_gui_struct.dispatcher = &GuiModule::Dispatcher;
    NoteObjectMade();
}

GuiModule::~GuiModule() {
    if (m_idle_on) HostCall(GHR_SET_IDLE, 0);
    NoteObjectGone();
}

void GuiModule::Initialise(bool /*flag*/) {
    HostCall(GHR_SET_IDLE, 1);
    m_idle_on = true;
    m_idle_seen = false;
    for (int32_t pin = 0; pin < PIN_AUDIO_IN; pin += 2) PassThrough(pin);
}

bool GuiModule::OnIdle() {
    const int32_t now = NowMs();
    if (m_idle_on) {
        if (m_idle_seen) {
            NoteIdle(static_cast<int32_t>(static_cast<uint32_t>(now) -
                                          static_cast<uint32_t>(m_last_idle_ms)));
        }
        m_idle_seen = true;
        m_last_idle_ms = now;
    }
    // The periodic report: the idle call is the GUI thread's own time, the
    // one call a host makes for a module's housekeeping.
    MaybeWritePeriodicReport();
    return true;
}

void GuiModule::OnPinValueChanged(SEGuiPinRef* pin) {
    if (!pin) return;
    // The Ctrl key, read when an input changes, as a module that adjusts a
    // value finer with Ctrl held reads it: whether the host's process sees
    // the key, and a host that rebinds it (as the stand-in host does) finds
    // the probe using it. Only then: the key's "pressed since the last
    // query" bit is shared by every module in the process, and a read on
    // every idle call would take it from the others.
    if (PassThroughOutput(pin->index) >= 0 && SECtrlKeyState() != 0) TheRecord().ctrl_changes.Add();
    PassThrough(pin->index);
}

int32_t GuiModule::ReadValue(int32_t pin) {
    uint32_t buffer = kUnwritten;
    HostCall(GHR_GET_PIN_VALUE, pin, 0, &buffer, 0.0f);
    const int32_t datatype = kDatatypes[pin];
    // A bool or an enum value is small, so its top half can be the pattern
    // only when the host wrote fewer than four bytes.
    if ((datatype == DT_BOOL || datatype == DT_ENUM) && (buffer >> 16) == (kUnwritten >> 16)) {
        NoteBreak(BREAK_PIN_VALUE_PARTIAL, "pin %d read 0x%08x", static_cast<int>(pin),
                  static_cast<unsigned>(buffer));
    }
    int32_t value;
    std::memcpy(&value, &buffer, sizeof value);
    return value;
}

void GuiModule::PassThrough(int32_t input) {
    const int32_t output = PassThroughOutput(input);
    if (output < 0) return;
    // As SetFloat and SetInt send it: a float pin's value in opt, any other
    // pin's in value.
    const int32_t bits = ReadValue(input);
    float as_float = 0.0f;
    int32_t as_int = bits;
    if (kDatatypes[input] == DT_FLOAT) {
        std::memcpy(&as_float, &bits, sizeof as_float);
        as_int = 0;
    }
    HostCall(GHR_SET_PIN_VALUE, output, as_int, nullptr, as_float);
}

int32_t SE_CDECL GuiModule::Dispatcher(SEGuiStruct* record, int32_t opcode, int32_t index,
                                       int32_t value, void* ptr, float opt) {
    SE_PROBE_ENTRY(ENTRY_GUI_DISPATCH);
    Record& r = TheRecord();
    if (static_cast<uint32_t>(opcode) <= static_cast<uint32_t>(GOP_LAST)) {
        r.gui_opcodes[opcode].Add();
    } else {
        r.gui_opcodes_other.Add();
    }
    if (!record || !record->object) return 0;
    auto* self = static_cast<GuiModule*>(static_cast<SEGUI_base*>(record->object));
    if (opcode == GOP_INITIALISE) self->m_initialised = true;
    if (opcode == GOP_PIN_CHANGED) {
        int32_t none = 0;
        r.first_notification.value.compare_exchange_strong(none, self->m_initialised ? 1 : -1);
        if (!self->m_initialised) {
            NoteBreak(BREAK_NOTIFY_BEFORE_INIT, "GUI opcode 7 for pin %d", static_cast<int>(index));
        }
    }
    if (opcode == GOP_IDLE) r.idle_calls.Add();
    if (self->m_depth++ != 0) {
        NoteBreak(BREAK_OBJECT_REENTERED, "GUI opcode %d inside another call",
                  static_cast<int>(opcode));
    }
    const int32_t result = SEGUI_base::DispatchEntry(record, opcode, index, value, ptr, opt);
    if (opcode == GOP_CLOSE) return result;  // the object is gone
    --self->m_depth;
    return result;
}

}  // namespace probe
