// rv_Rotaflux through its exports and records, the way a host reaches it,
// with a host callback that records every request.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "rotaflux/GuiModule.h"
#include "rotaflux/Module.h"
#include "se_sdk2/se_records.h"
#include "semhost/fpu/Fpu.h"
#include "setest/ModuleContract.h"
#include "setest/RecordingHost.h"

extern "C" int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info);
extern "C" void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                     void* host_handle);

namespace {

using setest::g_ctrl_state;
using setest::g_ticks;
using setest::HostRequest;
using setest::RecordingHost;

class RotafluxTest : public ::testing::Test {
public:
    void SetUp() override {
        g_ticks = 0;
        g_ctrl_state = 0;
        host.float_pins = {rotaflux::PIN_DEFLECTION, rotaflux::PIN_INCREMENT,
                           rotaflux::PIN_POSITION};
    }
    // The host's stored value of a pin, its four bytes.
    uint32_t& Pin(int32_t index) { return host.pin_bits[index]; }

    RecordingHost host;
    int host_handle = 0;  // its address is the host handle
};

// The contract of every module (setest/ModuleContract.h): rv_Rotaflux's row.
struct RotafluxRow {
    using Audio = rotaflux::Module;
    using Gui = rotaflux::GuiModule;
    static constexpr const char* kName = "rv_Rotaflux";
    static constexpr SEGetModulePropertiesFn kProperties = &getModuleProperties;
    static constexpr SEMakeModuleFn kMake = &makeModule;
    static constexpr setest::PinRow kPins[] = {
        {rotaflux::PIN_MOUSE_DOWN, "Mouse Down", DR_OUT, DT_BOOL, IO_UI_COMMUNICATION},
        {rotaflux::PIN_DEFLECTION, "Animation Position", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
        {rotaflux::PIN_INCREMENT, "Increment", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION},
        {rotaflux::PIN_POSITION, "Animation Position", DR_OUT, DT_FLOAT, IO_UI_COMMUNICATION},
        {rotaflux::PIN_MODE, "Mode", DR_IN, DT_ENUM, IO_UI_COMMUNICATION,
         "Shuttle=0,Click-up Ctrl-Click-down=1"},
        {rotaflux::PIN_INFINITE, "Infinite ?", DR_IN, DT_ENUM, IO_UI_COMMUNICATION, "No=0,Yes=1"},
    };
    static constexpr bool kGuiCloseStopsIdle = true;  // the destructor stops idle calls
};
INSTANTIATE_TYPED_TEST_SUITE_P(Rotaflux, ModuleContract, RotafluxRow);

// The host hears of the process function before the pins are set up, and the
// function it then calls through the record is Process.
TEST_F(RotafluxTest, OpenSelectsProcessBeforeTheBaseOpenAndProcessOnlySaysNothingToProcess) {
    auto* record = static_cast<SEAudioStruct*>(
        makeModule(0, MT_AUDIO, &RecordingHost::Callback, &host_handle));
    ASSERT_NE(record, nullptr);
    const SEProcessFn default_process = record->process_function;

    host.answers[HR_GET_PIN_COUNT] = 6;
    EXPECT_EQ(record->dispatcher(record, OP_OPEN, 0, 0, nullptr, 0.0f), 0);
    ASSERT_GE(host.log.size(), 2u);
    EXPECT_EQ(host.log[0].opcode, HR_PROCESS_FUNCTION_CHANGED);
    EXPECT_EQ(host.log[1].opcode, HR_GET_PIN_COUNT);
    EXPECT_EQ(host.log.size(), 2u) << "no pin belongs on the audio side";
    ASSERT_NE(record->process_function, nullptr);
    EXPECT_NE(record->process_function, default_process);

    for (int32_t frames : {0, 1, 64, -5}) {
        SCOPED_TRACE(frames);
        host.log.clear();
        record->process_function(record->object, 3, frames);
        ASSERT_EQ(host.log.size(), 1u);
        const HostRequest& r = host.log[0];
        EXPECT_EQ(r.record, record);
        EXPECT_EQ(r.opcode, HR_NOTHING_TO_PROCESS);
        EXPECT_EQ(r.index, 0);
        EXPECT_EQ(r.value, 0);
        EXPECT_EQ(r.ptr, nullptr);
        EXPECT_EQ(std::memcmp(&r.opt, "\0\0\0\0", 4), 0) << "opt must be +0.0";
    }

    EXPECT_EQ(record->dispatcher(record, OP_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

// --- The floating-point environment ------------------------------------------
//
// A host, or another library it loaded, may leave the x87 unit at 24-bit
// precision or another rounding mode. The module's arithmetic is SSE2, so its
// positions are the same as under the default state, and no entry changes the
// x87 control word or the control fields of MXCSR.

using namespace semhost::fpu;

constexpr uint16_t kX87Precision24TowardZero = 0x0C00;  // precision bits 00, rounding 11
constexpr uint16_t kX87PrecisionAndRounding = 0x0F00;

struct StepCase {
    const char* what;
    int32_t mode;
    float deflection;
    float increment;
    float position;
    int32_t infinite;
    uint16_t ctrl_state;
    float expected;
};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each expected value is the single rounding of the exact result.
const StepCase kStepCases[] = {
    {"shuttle up, Ctrl", 0, 1.0f, 0.1f, 0.5f, 0, 0x8000, 0x1.111112p-1f},
    {"shuttle down, Ctrl", 0, 0.25f, 0.1f, 0.5f, 0, 0x0001, 0x1.fae148p-2f},
    // 0.5 + 2^-25 (1 + 2^-36): an addition in double lands on the midpoint
    // 0.5 + 2^-25 and then rounds to even, 0.5; rounded once it is 0.5 + 2^-24.
    {"shuttle, single rounding", 0, 0x1.0008p+0f, 0x1.ffe002p-26f, 0.5f, 2, 0, 0x1.000002p-1f},
    {"click up", 1, 0.5f, 0.1f, 0.5f, 0, 0, 0x1.0a3d70p-1f},
    {"click down", 1, 0.5f, 0.1f, 0.5f, 0, 0x8000, 0x1.eb851ep-2f},
    {"wrap below 0", 0, 0.0f, 0.1f, 0.05f, 1, 0, 0x1.e66666p-1f},
    {"clamp infinity", 0, kInf, 0.1f, 0.5f, 0, 0, 1.0f},
    {"huge deflection, no limit", 0, 1e30f, 0.1f, 0.5f, 2, 0, 0x1.431e10p+97f},
};

TEST_F(RotafluxTest, StepsDoNotDependOnTheX87StateAndLeaveItAlone) {
    auto* record =
        static_cast<SEGuiStruct*>(makeModule(0, MT_GUI, &RecordingHost::Callback, &host_handle));
    ASSERT_NE(record, nullptr);
    auto call = [&](int32_t opcode, int32_t index) {
        return record->dispatcher(record, opcode, index, 0, nullptr, 0.0f);
    };
    Pin(rotaflux::PIN_INCREMENT) = setest::FloatBits(0.1f);
    call(GOP_INITIALISE, 0);

    const uint16_t saved_cw = X87ControlWord();
    const uint32_t saved_mxcsr = Mxcsr();
    for (uint16_t cw : {saved_cw, static_cast<uint16_t>((saved_cw & ~kX87PrecisionAndRounding) |
                                                        kX87Precision24TowardZero)}) {
        for (const StepCase& c : kStepCases) {
            SCOPED_TRACE(testing::Message() << c.what << ", x87 cw " << std::hex << cw);
            Pin(rotaflux::PIN_MODE) = static_cast<uint32_t>(c.mode);
            Pin(rotaflux::PIN_DEFLECTION) = setest::FloatBits(c.deflection);
            Pin(rotaflux::PIN_INCREMENT) = setest::FloatBits(c.increment);
            Pin(rotaflux::PIN_POSITION) = setest::FloatBits(c.position);
            Pin(rotaflux::PIN_INFINITE) = static_cast<uint32_t>(c.infinite);
            Pin(rotaflux::PIN_MOUSE_DOWN) = 1;
            g_ctrl_state = static_cast<int16_t>(c.ctrl_state);

            SetX87ControlWord(cw);
            call(GOP_PIN_CHANGED, rotaflux::PIN_MODE);
            call(GOP_PIN_CHANGED, rotaflux::PIN_MOUSE_DOWN);
            g_ticks += rotaflux::GuiModule::kShuttleDelayTicks;
            EXPECT_EQ(call(GOP_IDLE, 0), 1);
            const uint16_t cw_after = X87ControlWord();
            const uint32_t mxcsr_after = Mxcsr();
            SetX87ControlWord(saved_cw);

            EXPECT_EQ(Pin(rotaflux::PIN_POSITION), setest::FloatBits(c.expected));
            EXPECT_EQ(cw_after, cw);
            EXPECT_EQ(mxcsr_after & ~kMxcsrStatusFlags, saved_mxcsr & ~kMxcsrStatusFlags);
        }
    }
    // NaN everywhere: no entry changes the control state either.
    for (int32_t pin = 0; pin < rotaflux::PIN_COUNT; ++pin) Pin(pin) = setest::FloatBits(kNaN);
    Pin(rotaflux::PIN_MOUSE_DOWN) = 1;
    Pin(rotaflux::PIN_MODE) = 0;
    call(GOP_INITIALISE, 0);
    call(GOP_PIN_CHANGED, rotaflux::PIN_MOUSE_DOWN);
    g_ticks += rotaflux::GuiModule::kShuttleDelayTicks;
    call(GOP_IDLE, 0);
    EXPECT_EQ(X87ControlWord(), saved_cw);
    EXPECT_EQ(Mxcsr() & ~kMxcsrStatusFlags, saved_mxcsr & ~kMxcsrStatusFlags);

    EXPECT_EQ(call(GOP_CLOSE, 0), 1);
}

// --- The shuttle sum at its hardest inputs ------------------------------------
//
// One shuttle step from the given pins, made as a host makes it (press,
// 20 ticks, one idle call); returns the position's bits.
uint32_t OneShuttleStep(RotafluxTest& t, SEGuiStruct* record, const StepCase& c) {
    auto call = [&](int32_t opcode, int32_t index) {
        return record->dispatcher(record, opcode, index, 0, nullptr, 0.0f);
    };
    t.Pin(rotaflux::PIN_MODE) = static_cast<uint32_t>(c.mode);
    t.Pin(rotaflux::PIN_DEFLECTION) = setest::FloatBits(c.deflection);
    t.Pin(rotaflux::PIN_INCREMENT) = setest::FloatBits(c.increment);
    t.Pin(rotaflux::PIN_POSITION) = setest::FloatBits(c.position);
    t.Pin(rotaflux::PIN_INFINITE) = static_cast<uint32_t>(c.infinite);
    t.Pin(rotaflux::PIN_MOUSE_DOWN) = 1;
    g_ctrl_state = static_cast<int16_t>(c.ctrl_state);
    call(GOP_PIN_CHANGED, rotaflux::PIN_MODE);
    call(GOP_PIN_CHANGED, rotaflux::PIN_MOUSE_DOWN);
    g_ticks += rotaflux::GuiModule::kShuttleDelayTicks;
    call(GOP_IDLE, 0);
    return t.Pin(rotaflux::PIN_POSITION);
}

// Exact sums that lie on a midpoint between two floats round to the even one,
// up or down, in both directions of the shuttle: no error term may move them.
// Then signed zeros, which follow the arithmetic (x = position +- increment x
// factor), and the one mend: an infinite factor with no increment makes no
// step, the zero step carrying the sign a huge finite factor would give it.
const StepCase kExactCases[] = {
    // Upward, factor 1 and 0.5.
    {"up: 0.5 + 2^-25 ties to even 0.5", 0, 1.0f, 0x1p-25f, 0.5f, 2, 0, 0.5f},
    {"up: 0.5 + 3 x 2^-25 ties to even 0.5 + 2^-23", 0, 1.0f, 0x1p-25f, 0x1.000002p-1f, 2, 0,
     0x1.000004p-1f},
    {"up, factor 0.5: ties to even 0.5", 0, 0.75f, 0x1p-24f, 0.5f, 2, 0, 0.5f},
    {"up from a negative position: ties to even -0.5", 0, 1.0f, 0x1p-25f, -0x1.000002p-1f, 2, 0,
     -0.5f},
    // Downward.
    {"down: 0.5 + 2^-25 ties to even 0.5", 0, 0.0f, 0x1p-25f, 0x1.000002p-1f, 2, 0, 0.5f},
    {"down: 0.5 + 5 x 2^-25 ties to even 0.5 + 2^-23", 0, 0.0f, 0x1p-25f, 0x1.000006p-1f, 2, 0,
     0x1.000004p-1f},
    {"down, factor 0.5: ties to even 0.5 + 2^-23", 0, 0.25f, 0x1p-24f, 0x1.000006p-1f, 2, 0,
     0x1.000004p-1f},
    {"down from -0.5: ties to even -0.5", 0, 0.0f, 0x1p-25f, -0.5f, 2, 0, -0.5f},
    // Signed zeros: -0 + (-0 x 1) = -0; -0 - (-0 x 1) = +0; -0 + (+0 x 1) = +0; -0 - (+0 x 1) = -0.
    {"up: -0 + -0 x 1", 0, 1.0f, -0.0f, -0.0f, 0, 0, -0.0f},
    {"down: -0 - -0 x 1", 0, 0.0f, -0.0f, -0.0f, 0, 0, 0.0f},
    {"up: -0 + +0 x 1", 0, 1.0f, 0.0f, -0.0f, 0, 0, 0.0f},
    {"down: -0 - +0 x 1", 0, 0.0f, 0.0f, -0.0f, 0, 0, -0.0f},
    {"up, Ctrl: -0 + -0 x 1/3", 0, 1.0f, -0.0f, -0.0f, 2, 0x8000, -0.0f},
    {"down, Ctrl: -0 - -0 x 1/10", 0, 0.0f, -0.0f, -0.0f, 2, 0x8000, 0.0f},
    // The factor rounds to infinity: no increment, no step.
    {"up, infinite factor, no increment", 0, 3e38f, 0.0f, 0.25f, 0, 0, 0.25f},
    {"down, infinite factor, no increment", 0, -3e38f, 0.0f, 0.25f, 0, 0, 0.25f},
    {"up, infinite factor, -0 + -0 x inf", 0, 3e38f, -0.0f, -0.0f, 2, 0, -0.0f},
    {"down, infinite factor, -0 - -0 x inf", 0, -3e38f, -0.0f, -0.0f, 2, 0, 0.0f},
    {"down, infinite factor, -0 - +0 x inf", 0, -3e38f, 0.0f, -0.0f, 2, 0, -0.0f},
    {"up, infinite factor, an increment", 0, 3e38f, 0.1f, 0.25f, 2, 0, kInf},
};

TEST_F(RotafluxTest, ShuttleSumAtTiesSignedZerosAndAnInfiniteFactor) {
    auto* record =
        static_cast<SEGuiStruct*>(makeModule(0, MT_GUI, &RecordingHost::Callback, &host_handle));
    ASSERT_NE(record, nullptr);
    Pin(rotaflux::PIN_INCREMENT) = setest::FloatBits(0.1f);
    record->dispatcher(record, GOP_INITIALISE, 0, 0, nullptr, 0.0f);
    for (const StepCase& c : kExactCases) {
        SCOPED_TRACE(c.what);
        const uint32_t got = OneShuttleStep(*this, record, c);
        EXPECT_EQ(got, setest::FloatBits(c.expected)) << std::hexfloat << "got " << [&] {
            float f;
            std::memcpy(&f, &got, 4);
            return f;
        }() << ", want " << c.expected;
    }
    EXPECT_EQ(record->dispatcher(record, GOP_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

}  // namespace
