// rv_Holdmeter's GUI side where a scenario cannot show a fault: the fraction
// rule over a table of inputs, its independence of the x87 precision the host
// may have set, the floating-point control state left as found, and the
// start-up window before any Initialise (a destruction whose stop request
// cannot be made is a row of the module contract, in audio_side_test.cpp). Behaviour over time is
// covered by scenarios/holdmeter/*.scn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "holdmeter/GuiModule.h"
#include "semhost/fpu/Fpu.h"
#include "setest/RecordingHost.h"

namespace {

using holdmeter::FractionOutput;

struct FractionCase {
    int32_t elapsed;
    float maximum_ms;
    bool ctrl_held;
    float expected;  // compared bit for bit
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Expected values are the double quotient (or 1 - quotient) rounded once to float.
const FractionCase kFractionCases[] = {
    {250, 1000.0f, false, 0.25f},
    {250, 1000.0f, true, 0.75f},
    {1000, 1000.0f, false, 1.0f},
    {1000, 1000.0f, true, 0.0f},
    {1001, 1000.0f, false, 1.0f},  // past the maximum: 1.0 with or without Ctrl
    {1001, 1000.0f, true, 1.0f},
    {0, 1000.9f, true, 1.0f},  // maximum truncated to 1000
    {0, 0.5f, false, 0.0f},    // maximum truncated to 0
    {0, 0.5f, true, 0.0f},     // maximum 0 gives 0.0 with Ctrl too
    {1, 0.5f, false, 1.0f},
    {0, -0.0f, false, 0.0f},
    {1, 3.0f, false, 0x1.555556p-2f},
    {1, 3.0f, true, 0x1.555556p-1f},  // 1 - (double)1/3, not 1 - (float)1/3 = 0x1.555554p-1
    {2, 3.0f, true, 0x1.555556p-2f},
    {333, 1000.0f, false, 0x1.54fdf4p-2f},
    {333, 1000.0f, true, 0x1.558106p-1f},
    {999, 1000.0f, true, 0x1.0624dep-10f},
    {0, kNaN, false, 0.0f},  // NaN truncates to 0
    {1, kNaN, true, 1.0f},
    {0, -1.0f, true, 1.0f},  // a negative maximum: every elapsed exceeds it
    {5, -1.0f, false, 1.0f},
    {100, -kInf, false, 1.0f},
    {2147483647, kInf, false, 1.0f},  // saturates to INT32_MAX: the quotient is 1
    {2147483647, kInf, true, 0.0f},
    {2147483647, 1e30f, true, 0.0f},
    {1, 2147483647.0f, false, 0x1p-31f},  // 2^31 saturates to INT32_MAX
};

TEST(HoldmeterFraction, Table) {
    for (const FractionCase& c : kFractionCases) {
        SCOPED_TRACE(testing::Message() << "elapsed " << c.elapsed << ", maximum " << c.maximum_ms
                                        << ", ctrl " << c.ctrl_held);
        const float actual = FractionOutput(c.elapsed, c.maximum_ms, c.ctrl_held);
        EXPECT_EQ(setest::FloatBits(actual), setest::FloatBits(c.expected))
            << actual << " vs " << c.expected;
    }
}

// --- the floating-point environment -----------------------------------------

using namespace semhost::fpu;

class HoldmeterGui : public ::testing::Test {
protected:
    void SetUp() override {
        setest::g_ticks = 0;
        setest::g_ctrl_state = 0;
        host.float_pins = {holdmeter::PIN_CLICK_DURATION, holdmeter::PIN_MAXIMUM_DURATION,
                           holdmeter::PIN_OUTPUT, holdmeter::PIN_DELAY};
        record_ = static_cast<SEGuiStruct*>(holdmeter_make_gui());
        ASSERT_NE(record_, nullptr);
    }
    void TearDown() override {
        if (record_ != nullptr) Call(GOP_CLOSE);
    }

    static void* holdmeter_make_gui() {
        return (new holdmeter::GuiModule(&setest::RecordingHost::Callback, nullptr))->GuiStruct();
    }
    int32_t Call(int32_t opcode, int32_t index = 0) {
        const int32_t result = record_->dispatcher(record_, opcode, index, 0, nullptr, 0.0f);
        if (opcode == GOP_CLOSE) record_ = nullptr;
        return result;
    }
    // Stores a pin value and notifies the module, as a host does.
    void SetInt(int32_t pin, int32_t value) {
        host.pin_bits[pin] = static_cast<uint32_t>(value);
        Call(GOP_PIN_CHANGED, pin);
    }

    setest::RecordingHost host;
    SEGuiStruct* record_ = nullptr;
};

// A host (or a library it loaded) may leave the x87 unit at 24-bit precision.
// The module's arithmetic is SSE2, so the outputs are those of the table.
TEST_F(HoldmeterGui, OutputDoesNotDependOnTheX87PrecisionTheHostSet) {
    host.SetFloatPin(holdmeter::PIN_MAXIMUM_DURATION, 3.0f);
    Call(GOP_INITIALISE);
    setest::g_ticks = 1000;
    SetInt(holdmeter::PIN_MOUSE_DOWN, 1);
    setest::g_ticks = 1001;
    setest::g_ctrl_state = static_cast<int16_t>(0x8000);

    const uint16_t saved = X87ControlWord();
    SetX87ControlWord(static_cast<uint16_t>((saved & ~kX87PrecisionMask) | kX87Precision24));
    Call(GOP_IDLE);
    const float direct = FractionOutput(1, 3.0f, true);
    const uint16_t after = X87ControlWord();
    SetX87ControlWord(saved);

    EXPECT_EQ(setest::FloatBits(host.FloatPin(holdmeter::PIN_OUTPUT)),
              setest::FloatBits(0x1.555556p-1f));
    EXPECT_EQ(setest::FloatBits(direct), setest::FloatBits(0x1.555556p-1f));
    EXPECT_EQ(after & kX87PrecisionMask, kX87Precision24);
}

// Every entry leaves the x87 control word and the control fields of MXCSR as
// it found them, also with NaN, infinities and huge values in the float pins.
TEST_F(HoldmeterGui, EntriesLeaveTheFloatingPointControlStateAlone) {
    const uint16_t saved_cw = X87ControlWord();
    const uint32_t saved_mxcsr = Mxcsr();
    // Non-default starting state: 53-bit x87 precision, round toward zero in
    // the x87 unit, flush-to-zero in MXCSR. A conversion that switched the
    // rounding mode and forgot to restore it would show.
    const uint16_t start_cw = static_cast<uint16_t>((saved_cw & ~0x0F00) | 0x0200 | 0x0C00);
    const uint32_t start_mxcsr = (saved_mxcsr & ~kMxcsrStatusFlags) | 0x8000;

    int failures = 0;
    auto check = [&](const char* what) {
        const uint16_t cw = X87ControlWord();
        const uint32_t mxcsr = Mxcsr();
        SetX87ControlWord(saved_cw);
        SetMxcsr(saved_mxcsr);
        if (cw != start_cw || (mxcsr & ~kMxcsrStatusFlags) != (start_mxcsr & ~kMxcsrStatusFlags)) {
            ADD_FAILURE() << what << ": x87 cw " << std::hex << cw << " mxcsr " << mxcsr;
            ++failures;
        }
    };
    auto enter = [&]() {
        SetX87ControlWord(start_cw);
        SetMxcsr(start_mxcsr);
    };

    const float values[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, -0.0f, 250.9f};
    for (float value : values) {
        SCOPED_TRACE(value);
        host.SetFloatPin(holdmeter::PIN_MAXIMUM_DURATION, value);
        host.SetFloatPin(holdmeter::PIN_DELAY, value);
        setest::g_ticks += 1000;
        enter();
        Call(GOP_INITIALISE);
        check("initialise");
        for (int32_t mode : {0, 1}) {
            host.pin_bits[holdmeter::PIN_MODE] = static_cast<uint32_t>(mode);
            setest::g_ticks += 1000;
            enter();
            SetInt(holdmeter::PIN_MOUSE_DOWN, 1);
            check("press");
            setest::g_ticks += 300;
            setest::g_ctrl_state = 1;
            enter();
            Call(GOP_IDLE);
            check("idle");
            enter();
            SetInt(holdmeter::PIN_MOUSE_DOWN, 0);
            check("release");
        }
    }
    EXPECT_EQ(failures, 0);
}

// Before any Initialise the start-up window counts from tick 0 (the members
// start at 0). A host tells the GUI object nothing before opcode 0, so only a
// host that does not wait can show this.
TEST_F(HoldmeterGui, BeforeAnyInitialiseTheWindowCountsFromTickZero) {
    auto idle_starts = [this] {
        return host.Requests(setest::RequestMatch().Opcode(GHR_SET_IDLE).Index(1)).size();
    };
    setest::g_ticks = 200;
    host.pin_bits[holdmeter::PIN_MOUSE_DOWN] = 1;
    Call(GOP_PIN_CHANGED, holdmeter::PIN_MOUSE_DOWN);  // 200 ticks after tick 0: ignored
    EXPECT_EQ(idle_starts(), 0u);
    setest::g_ticks = 501;
    Call(GOP_PIN_CHANGED, holdmeter::PIN_MOUSE_DOWN);
    EXPECT_EQ(idle_starts(), 1u);
    host.log.clear();
    Call(GOP_CLOSE);  // the destructor stops idle calls
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].opcode, GHR_SET_IDLE);
    EXPECT_EQ(host.log[0].index, 0);
}

}  // namespace
