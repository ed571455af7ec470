// The kit's virtual time, idle calls and Ctrl key, and pins of every value
// datatype on both sides, on a module of this test's own: its GUI side,
// idle from opcode 0 on, writes the tick count and the Ctrl key state it
// reads through the framework into two pins on every idle call; its audio
// side binds an enum, a bool and an int pin that live on both sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/SEModule_base.h"
#include "se_sdk2/SEPinTable.h"
#include "se_sdk2/se_platform.h"
#include "semhost/kit/Kit.h"

namespace clock_module {

enum Pin : int32_t { PIN_TIME, PIN_CTRL, PIN_MODE, PIN_ON, PIN_STEPS, PIN_TOTAL };

constexpr SEPinRow kPins[PIN_TOTAL] = {
    {"Time", DR_OUT, DT_INT, IO_UI_COMMUNICATION},
    {"Ctrl", DR_OUT, DT_INT, IO_UI_COMMUNICATION},
    {"Mode", DR_IN, DT_ENUM, IO_UI_COMMUNICATION | IO_UI_DUAL, "Slow,Fast,Off=-2"},
    {"On", DR_IN, DT_BOOL, IO_UI_COMMUNICATION | IO_UI_DUAL},
    {"Steps", DR_IN, DT_INT, 0},
};

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, void* host_handle) : SEModule_base(callback, host_handle) {}
    void Open() override {
        SetProcessFunction(static_cast<SEProcessFunction>(&Module::Process));
        SEModule_base::Open();
    }
    bool DescribePin(int32_t index, SEPinProperties* properties) override {
        if (!SEDescribePinFromTable(kPins, index, properties)) return false;
        if (index == PIN_MODE) properties->variable_address = &m_mode;
        if (index == PIN_ON) properties->variable_address = &m_on;
        if (index == PIN_STEPS) properties->variable_address = &m_steps;
        return true;
    }
    void SE_CDECL Process(int32_t, int32_t) {}

private:
    int16_t m_mode = 1;
    bool m_on = true;
    int32_t m_steps = 7;
};

class GuiModule : public SEGUI_base {
public:
    GuiModule(SEHostCallback callback, void* host_handle) : SEGUI_base(callback, host_handle) {}
    void Initialise(bool flag) override {
        SEGUI_base::Initialise(flag);
        HostCall(GHR_SET_IDLE, 1);
    }
    bool OnIdle() override {
        GetPin(PIN_TIME).SetInt(SETickCount());
        GetPin(PIN_CTRL).SetInt(SECtrlKeyState());
        return true;
    }
};

}  // namespace clock_module

namespace {

using semhost::kit::Ctrl;
using semhost::kit::Instance;
using semhost::kit::Module;

class KitClock : public ::testing::Test {
protected:
    void SetUp() override {
        module = Module::Linked<clock_module::Module, clock_module::GuiModule>("kit_Clock");
        std::string error;
        semhost::kit::Options options;
        options.idle_interval_ms = 10;
        instance = Instance::Create(*module, &error, options);
        ASSERT_NE(instance, nullptr) << error;
    }
    std::unique_ptr<Module> module;
    std::unique_ptr<Instance> instance;
};

// Each step: the Ctrl key, then time advanced; what the last idle call saw.
TEST_F(KitClock, IdleCallsSeeTheVirtualClockAndCtrlKeyAsTheyAre) {
    const struct {
        Ctrl ctrl;
        uint32_t advance_ms;
        int32_t now_ms;
        int32_t idle_calls;  // in this step
        int32_t seen_time;
        int32_t seen_ctrl;
    } steps[] = {
        {Ctrl::Up, 25, 25, 2, 20, 0},
        {Ctrl::Down, 5, 30, 1, 30, -32768},  // 0x8000 as the int16 it is
        {Ctrl::Down, 9, 39, 0, 30, -32768},  // no idle call due
        {Ctrl::Pressed, 1, 40, 1, 40, 1},    // pressed since the last query
        {Ctrl::Pressed, 20, 60, 2, 60, 0},   // again: seen at 50, up again at 60
        {Ctrl::Up, 0, 60, 0, 60, 0},
    };
    ASSERT_TRUE(instance->IdleOn());
    for (const auto& s : steps) {
        instance->SetCtrl(s.ctrl);
        instance->ClearLog();
        instance->AdvanceTime(s.advance_ms);
        int32_t idle_calls = 0;
        for (const auto& line : instance->Log()) {
            if (!line.request && line.side == semhost::kit::Side::Gui && line.code == 10)
                ++idle_calls;
        }
        EXPECT_EQ(instance->TimeMs(), s.now_ms);
        EXPECT_EQ(idle_calls, s.idle_calls) << "at " << s.now_ms << " ms";
        EXPECT_EQ(instance->GuiInt(instance->Pin("Time")), s.seen_time) << "at " << s.now_ms;
        EXPECT_EQ(instance->GuiInt(instance->Pin("Ctrl")), s.seen_ctrl) << "at " << s.now_ms;
    }
    // Ctrl held, and idle calls made at once whatever the clock.
    instance->HoldCtrl(true);
    instance->Idle(2);
    EXPECT_EQ(instance->GuiInt(instance->Pin("Ctrl")), -32768);
    EXPECT_EQ(instance->Requests("GHR_SET_PIN_VALUE").size(), 4u);
    EXPECT_EQ(instance->Flags(), std::vector<std::string>{});
}

// A value from outside reaches the audio side's variable in the size its
// datatype has there; a GUI-only or a sample pin has none to read.
TEST_F(KitClock, ValuesFromOutsideReachTheAudioVariablesInTheirSizes) {
    const struct {
        const char* pin;
        int32_t at_creation;  // the module's own initial value
        int32_t set;
        int32_t audio;  // what the variable holds after the next block
    } cases[] = {
        {"Mode", 1, -2, -2},    // 2 bytes
        {"Mode", 1, 65537, 1},  // 2 bytes: the low half
        {"On", 1, 0, 0},        // 1 byte
        {"On", 1, 5, 1},        // any non-zero is true
        {"Steps", 7, -123456, -123456},
    };
    for (const auto& c : cases) {
        instance.reset();
        SetUp();
        const int32_t pin = instance->Pin(c.pin);
        EXPECT_EQ(instance->AudioInt(pin), c.at_creation) << c.pin;
        EXPECT_EQ(instance->GuiInt(pin), 0) << c.pin;  // the host's store starts at 0
        instance->SetInt(pin, c.set);
        EXPECT_EQ(instance->AudioInt(pin), c.at_creation) << c.pin << ": before the block";
        instance->Process(1);
        EXPECT_EQ(instance->AudioInt(pin), c.audio) << c.pin << " set to " << c.set;
        EXPECT_EQ(instance->GuiInt(pin), c.set) << c.pin;
        const auto events = instance->Requests("HR_GET_SAMPLE_CLOCK");
        EXPECT_FALSE(events.empty()) << c.pin << ": the framework checks the event's stamp";
    }
}

// Made without starting: a value set before OP_OPEN is only stored and
// queued; the GUI object hears nothing before opcode 0.
TEST_F(KitClock, BeforeOpenAndInitialiseAValueIsStoredAndQueuedOnly) {
    std::string error;
    semhost::kit::Options options;
    options.start = false;
    auto late = Instance::Create(*module, &error, options);
    ASSERT_NE(late, nullptr) << error;
    late->SetInt(late->Pin("Steps"), 42);
    EXPECT_EQ(late->GuiInt(late->Pin("Steps")), 42);
    for (const auto& line : late->Log()) {
        // Only the descriptions were asked for.
        EXPECT_FALSE(line.side == semhost::kit::Side::Gui && !line.request) << line.text;
        EXPECT_FALSE(!line.request && line.code != OP_DESCRIBE_PIN) << line.text;
    }
    EXPECT_FALSE(late->IdleOn());
    late->Open();
    late->Initialise();
    EXPECT_TRUE(late->IdleOn());
    EXPECT_EQ(late->AudioInt(late->Pin("Steps")), 7);
    late->Process(1);
    EXPECT_EQ(late->AudioInt(late->Pin("Steps")), 42);
}

}  // namespace
