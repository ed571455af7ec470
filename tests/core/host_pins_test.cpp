// The audio side of the stand-in host's pins, shown with the scripted module:
// HR_GET_PIN_COUNT answered from the descriptions (or as fixed), and a change
// of a pin that lives on the audio side written into the module's variable
// and told with ET_PIN_STATUS at the sample the host documents, whoever made
// the change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "semhost/core/Host.h"
#include "semhost/core/Text.h"
#include "setest/HostFixture.h"

namespace {

using semhost::Side;

constexpr unsigned char kUntouched = 0x5A;
constexpr int32_t kDual = IO_UI_COMMUNICATION | IO_UI_DUAL;

SEPinProperties PinWith(const char* name, int32_t direction, int32_t datatype, int32_t flags,
                        void* variable = nullptr) {
    SEPinProperties pin = scripted::Pin(name, direction, datatype);
    pin.flags = flags;
    pin.variable_address = variable;
    return pin;
}

class HostPins : public setest::HostFixture {
protected:
    // MakeHost with the pin count left to the host.
    void MakeDescribedHost(std::vector<SEPinProperties> pins) {
        instance = nullptr;
        host.reset();
        scripted::Reset();
        semhost::VirtualPlatform::Reset();
        scripted::Module().pins = std::move(pins);
        library = semhost::ModuleLibrary::FromEntryPoints("probe", &scripted::GetModuleProperties,
                                                          &scripted::MakeModule);
        host = std::make_unique<semhost::Host>(*library);
        std::string error;
        instance = host->NewInstance("a", &error);
        ASSERT_NE(instance, nullptr) << error;
        host->Open(*instance);
        host->Initialise(*instance, 0);
    }

    std::vector<scripted::Delivery> PinEvents() const {
        std::vector<scripted::Delivery> events;
        for (const auto& d : scripted::Module().deliveries)
            if (d.type == ET_PIN_STATUS) events.push_back(d);
        return events;
    }

    // 8 bytes of kUntouched: a variable and what lies after it.
    unsigned char variable[8];
};

TEST_F(HostPins, PinCountIsTheAudioSideDescriptionsUnlessFixed) {
    // GUI-only, fsample, ui-dual, audio-side float, GUI-only: three belong
    // on the audio side.
    std::vector<SEPinProperties> pins = {
        scripted::Pin("Gui", DR_IN, DT_FLOAT),  PinWith("In", DR_IN, DT_FSAMPLE, 0),
        PinWith("Dual", DR_IN, DT_INT, kDual),  PinWith("Level", DR_IN, DT_FLOAT, 0),
        scripted::Pin("Gui 2", DR_OUT, DT_INT),
    };
    MakeDescribedHost(pins);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(SendFrom(Side::Audio, HR_GET_PIN_COUNT), 3);
    EXPECT_EQ(instance->AudioPinCount(), 3);
    EXPECT_NE(SendFrom(Side::Audio, HR_GET_PIN_BUFFER, 2), 0);

    // Fixed, whatever the descriptions: 0 gives no buffer, and -5 is answered as it is.
    for (int32_t fixed : {0, 1, -5, 7}) {
        MakeHost(pins, fixed);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(SendFrom(Side::Audio, HR_GET_PIN_COUNT), fixed) << fixed;
    }
    EXPECT_TRUE(host->Flags().empty());

    // No descriptions read (the validator's way): no audio-side pins.
    scripted::Reset();
    scripted::Module().pins = pins;
    semhost::Host bare(*library);
    bare.SetDescribePins(false);
    std::string error;
    semhost::Instance* quiet = bare.NewInstance("b", &error);
    ASSERT_NE(quiet, nullptr) << error;
    EXPECT_EQ(quiet->AudioPinCount(), 0);
}

struct WriteCase {
    int32_t datatype;
    uint32_t bits;                   // the value set
    std::vector<unsigned char> out;  // the variable's bytes afterwards (the rest untouched)
};

TEST_F(HostPins, AChangeIsWrittenInTheSizeOfItsDatatypeThenToldAtTheNextBlock) {
    const WriteCase cases[] = {
        {DT_FLOAT, 0x3F800000u, {0x00, 0x00, 0x80, 0x3F}},
        {DT_INT, 0x81020304u, {0x04, 0x03, 0x02, 0x81}},
        {DT_ENUM, 0x00070002u, {0x02, 0x00}},  // the 16-bit item value
        {DT_BOOL, 2u, {0x01}},                 // a bool is 0 or 1
        {DT_BOOL, 0u, {0x00}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE("datatype " + std::to_string(c.datatype));
        std::memset(variable, kUntouched, sizeof variable);
        MakeDescribedHost({scripted::Pin("Gui", DR_OUT, DT_FLOAT),
                           PinWith("Out", DR_OUT, DT_FSAMPLE, 0),
                           PinWith("Dual", DR_IN, c.datatype, kDual, variable)});
        ASSERT_FALSE(HasFatalFailure());
        host->SetBlockSize(32);
        host->Process(*instance, 1);  // samples 0..31

        // The value is read at the start of the event call: written before it.
        std::vector<unsigned char> seen;
        host->SetCallHook([&](const semhost::LogEntry& call, bool returned) {
            if (!returned && call.opcode == semhost::SE_CALL_EVENT)
                seen.assign(variable, variable + c.out.size());
        });
        host->SetPin(*instance, 2, c.bits, true);
        EXPECT_EQ(variable[0], kUntouched);  // nothing before the next block
        EXPECT_TRUE(PinEvents().empty());
        host->Process(*instance, 1);  // samples 32..63
        host->SetCallHook(nullptr);

        EXPECT_EQ(std::vector<unsigned char>(variable, variable + c.out.size()), c.out);
        for (size_t i = c.out.size(); i < sizeof variable; ++i) EXPECT_EQ(variable[i], kUntouched);
        EXPECT_EQ(seen, c.out);
        auto events = PinEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].stamp, 32u);
        EXPECT_EQ(events[0].clock, 32u);
        EXPECT_EQ(events[0].value, semhost::SE_PIN_STATUS_CHANGED);
        EXPECT_EQ(events[0].ptr, 1u);  // its audio index: after "Out"
        EXPECT_EQ(instance->PendingEvents(), 0u);
        EXPECT_TRUE(host->Flags().empty());
    }
}

TEST_F(HostPins, TheGuiWritingADualPinAndASampleAccurateChangeReachTheAudioSide) {
    float tempo = 0.0f, level = 0.0f;
    MakeDescribedHost({PinWith("Tempo", DR_IN, DT_FLOAT, kDual, &tempo),
                       PinWith("Level", DR_IN, DT_FLOAT, 0, &level),
                       scripted::Pin("Gui", DR_IN, DT_FLOAT)});
    ASSERT_FALSE(HasFatalFailure());
    host->SetBlockSize(64);
    // The GUI object writes "Tempo" (ui-dual) and "Gui" (its own): only the
    // first reaches the audio side, at the start of the next block.
    Inside(Side::Gui, [](scripted::Object& gui) {
        scripted::Send(gui, GHR_SET_PIN_VALUE, 0, 0, nullptr, 90.0f);
        scripted::Send(gui, GHR_SET_PIN_VALUE, 2, 0, nullptr, 5.0f);
    });
    // "Level", an audio-side float, changes at sample 40 and again at 50.
    host->SetPinAt(*instance, 1, semhost::FloatBits(0.25f), 40);
    host->SetPinAt(*instance, 1, semhost::FloatBits(0.75f), 50);
    EXPECT_EQ(instance->GetFloat(1), 0.75f);  // the store changes at once
    host->Process(*instance, 1);

    EXPECT_EQ(tempo, 90.0f);
    EXPECT_EQ(level, 0.75f);
    auto events = PinEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].stamp, 0u);
    EXPECT_EQ(events[0].ptr, 0u);
    EXPECT_EQ(events[1].stamp, 40u);
    EXPECT_EQ(events[1].ptr, 1u);
    EXPECT_EQ(events[2].stamp, 50u);
    // The block is cut at both changes.
    const auto& processes = scripted::Module().processes;
    ASSERT_EQ(processes.size(), 3u);
    EXPECT_EQ(processes[1].offset, 40);
    EXPECT_EQ(processes[2].offset, 50);
    EXPECT_TRUE(host->Flags().empty());

    // A sample already processed is flagged and changes nothing.
    host->SetPinAt(*instance, 1, semhost::FloatBits(2.0f), 10);
    EXPECT_EQ(FlagTexts(), std::vector<std::string>{"instance a (audio): pin 1 changed for sample "
                                                    "10 at sample 64 (not set)"});
    EXPECT_EQ(instance->GetFloat(1), 0.75f);
    EXPECT_EQ(instance->PendingEvents(), 0u);
}

TEST_F(HostPins, OnlyBoundValuePinsAreToldAndRepeatedChangesStayOneEvent) {
    int32_t count = 0, unbound = 0;
    std::vector<SEPinProperties> pins = {PinWith("Count", DR_IN, DT_INT, kDual, &count),
                                         PinWith("In", DR_IN, DT_FSAMPLE, 0),
                                         PinWith("Late", DR_IN, DT_INT, kDual, &unbound)};
    MakeHost(pins, 2);  // "Late" is audio pin 2: not bound
    ASSERT_FALSE(HasFatalFailure());
    host->Open(*instance);
    host->Initialise(*instance, 0);
    for (int32_t v = 1; v <= 1000; ++v) {
        host->SetPinInt(*instance, 0, v, true);
        host->SetPinInt(*instance, 2, v, true);
    }
    host->SetPinInt(*instance, 0, 5000, false);  // poked: nobody is told
    EXPECT_EQ(instance->PendingEvents(), 1u);
    host->Process(*instance, 1);
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(unbound, 0);
    EXPECT_EQ(PinEvents().size(), 1u);
    EXPECT_TRUE(host->Flags().empty());
}

}  // namespace
