// Variants of se_testmodule with one planted fault each, one for a row of
// the validator's catalogue whose check must fail on it (the row names its
// target, se_testmodule_fault_<fault>; tests/validate runs each). The fault
// is chosen so that, beyond that check, only checks that do the same thing
// see it. entry_row_fault.cpp gives each target its entry points, with
// SE_ROW_FAULT (CMakeLists.txt) picking the classes below or an entry-point
// fault. Everything not named is se_testmodule's.
#pragma once

#include <cstdint>

#include "TestModule.h"

namespace testmodule {

// An unknown request code; the host flags every one.
enum : int32_t { kUnknownRequest = 99 };

// pins.walk: the description of Ticks writes the reserved word at offset 16.
class ReservedWordPinModule : public Module {
public:
    using Module::Module;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
};

// pins.names: Ticks is described with an empty name.
class EmptyNameModule : public Module {
public:
    using Module::Module;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
};

// pins.enum_lists: Choice's list has an item without "=value".
class BadEnumListModule : public Module {
public:
    using Module::Module;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
};

// pins.patch_store: description 7, "Stored", an input stored with the patch
// that is neither private nor a GUI pin, answered past the framework's check.
class PatchStoreInputModule : public Module {
public:
    using Module::Module;
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;
};

// pins.undescribed: a negative index is refused, but its record is written.
class NegativeIndexModule : public Module {
public:
    using Module::Module;
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;
};

// pins.unbound: Open asks for pin 2, which no description gives it.
class UnboundQueryModule : public Module {
public:
    using Module::Module;
    void Open() override;
};

// audio.known_opcodes: OP_NOTIFY for index -1 answers 1.
class NotifyAnswerModule : public Module {
public:
    using Module::Module;
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;
};

// audio.unknown_opcodes: opcode 1000 answers 0xBAD.
class UnknownOpcodeModule : public Module {
public:
    using Module::Module;
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;
};

// audio.reserved_opcodes: opcode 7 answers 1 (neither 7 nor 10 reaches the
// framework, whose Debug build asserts there).
class ReservedOpcodeModule : public Module {
public:
    using Module::Module;
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;
};

// gui.opcodes: GUI opcode 13 answers 5.
class LoudGuiModule : public GuiModule {
public:
    using GuiModule::GuiModule;
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;
};

// life.audio: Open changes the process function without telling the host.
class SilentOpenModule : public Module {
public:
    using Module::Module;
    void Open() override;
};

// life.gui: an object closed while its idle calls are on, after the host
// wrote its Count output and set its Input to +0, sends an unknown request
// from its destructor (the close that only life.gui's sequence ends with).
class BusyCloseGuiModule : public GuiModule {
public:
    using GuiModule::GuiModule;
    ~BusyCloseGuiModule() override;
    void OnPinValueChanged(SEGuiPinRef* pin) override;

private:
    bool m_busy = false;
    bool m_count_written = false;
    bool m_input_zeroed = false;
};

// env.two_copies: Initialise writes to Count how many GUI objects of any copy
// of the library are alive in the process (kept in an environment variable,
// not per copy).
class ProcessCountGuiModule : public GuiModule {
public:
    ProcessCountGuiModule(SEHostCallback callback, void* host_handle);
    ~ProcessCountGuiModule() override;
    void Initialise(bool flag) override;
};

// instances.many and instances.cycles: audio objects counted while alive;
// makeModule (entry_row_fault.cpp) refuses by that count.
class CountedModule : public Module {
public:
    CountedModule(SEHostCallback callback, void* host_handle);
    ~CountedModule() override;
    static int32_t Live();
};

// values.float: an idle call with Input NaN sends an unknown request.
class NanInputGuiModule : public GuiModule {
public:
    using GuiModule::GuiModule;
    bool OnIdle() override;
};

// values.int: Choice set to 3, one past its list, sends an unknown request.
// random.events: Choice set far outside any value values.int sets (beyond
// +-1000, not an edge of int32) does.
class ChoiceGuiModule : public GuiModule {
public:
    ChoiceGuiModule(SEHostCallback callback, void* host_handle, bool far);
    void OnPinValueChanged(SEGuiPinRef* pin) override;

private:
    bool m_far;
};
class NearChoiceGuiModule : public ChoiceGuiModule {
public:
    NearChoiceGuiModule(SEHostCallback callback, void* host_handle);
};
class FarChoiceGuiModule : public ChoiceGuiModule {
public:
    FarChoiceGuiModule(SEHostCallback callback, void* host_handle);
};

// ctrl.patterns: five idle calls in a row that read "pressed since the last
// query" (not down) send an unknown request.
class PressedRunGuiModule : public GuiModule {
public:
    using GuiModule::GuiModule;
    bool OnIdle() override;

private:
    int32_t m_pressed_run = 0;
};

// time.wrap: an idle call that sees the clock pass its signed wrap sends an
// unknown request (elapsed time computed as a signed difference).
class SignedWrapGuiModule : public GuiModule {
public:
    using GuiModule::GuiModule;
    bool OnIdle() override;

private:
    bool m_seen = false;
    int32_t m_last = 0;
};

// env.threads: the process function, called on a thread other than the one
// that made the object, sends a request it sends nowhere else.
class ThreadBoundModule : public Module {
public:
    ThreadBoundModule(SEHostCallback callback, void* host_handle);
    void Open() override;
    void SE_CDECL CheckedProcess(int32_t buffer_offset, int32_t sample_frames);

private:
    uintptr_t m_thread;
};

}  // namespace testmodule
