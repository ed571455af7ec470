// Open: the pin count, the walk over the descriptions, and auto-repeat.
#include <cstring>

#include "ProbeModule.h"

namespace {

// The tests script the host's answer to the pin count request and the module's descriptions, send
// OP_OPEN through the record, then read the pins and the host's log. Both have to be set before
// the Send, because the open consumes them while it walks. A pin binds to the next description
// that is not GUI-only, and an auto-repeating last description fills the remaining pins. Unbound
// pins still exist in the array, with a null module and variable.
class OpenTest : public SdkTest {};

// Addresses are compared as bytes, and the + 4 makes the whole four-byte value fit in the object,
// not just its first byte.
bool StorageOf(SEPin* pin) {
    // A pin without a variable keeps its value inside itself.
    const char* v = static_cast<const char*>(pin->GetVariable());
    const char* begin = reinterpret_cast<const char*>(pin);
    return v >= begin && v + 4 <= begin + sizeof(SEPin);
}

TEST_F(OpenTest, AutoRepeatMakesEveryFurtherPinLikeTheLastDescription) {
    Opened<ProbeModule> m(new ProbeModule);
    float variable = 0.75f;
    // One description for three host pins: pin 0 comes from the description itself, pins 1 and 2
    // from its repeat flag.
    m->descriptions = {Description(DT_FLOAT, IO_AUTO_REPEAT, &variable)};
    host.answers[HR_GET_PIN_COUNT] = 3;
    EXPECT_EQ(Send(m.record(), OP_OPEN), 0);

    // Float pins need no buffer, so the pin count stays the only request.
    EXPECT_EQ(host.Opcodes(), std::vector<int32_t>{HR_GET_PIN_COUNT});
    for (int32_t i = 0; i < 3; ++i) {
        SEPin* pin = m->GetPin(i);
        EXPECT_EQ(pin, m->Pins() + i);
        EXPECT_EQ(pin->GetModule(), m.get()) << i;
        EXPECT_EQ(pin->GetIndex(), i);
        EXPECT_EQ(pin->GetDatatype(), DT_FLOAT) << i;
        EXPECT_EQ(pin->GetStatus(), 0);
    }
    EXPECT_EQ(m->GetPin(0)->GetVariable(), &variable);
    EXPECT_EQ(variable, 0.75f) << "the framework never writes the module's variable";
    ASSERT_NE(m->GetPin(1)->GetVariable(), nullptr);
    // The variable belongs to pin 0 alone. If the repeats received &variable too, three pins would
    // share one value and this range check would fail.
    EXPECT_TRUE(StorageOf(m->GetPin(1)));
    EXPECT_TRUE(StorageOf(m->GetPin(2)));
    // A repeat starts at zero and does not copy the 0.75 that pin 0's variable holds.
    EXPECT_EQ(*static_cast<float*>(m->GetPin(1)->GetVariable()), 0.0f);
}

TEST_F(OpenTest, AutoRepeatedSamplePinsAskForTheirOwnBuffers) {
    Opened<ProbeModule> m(new ProbeModule);
    // With four host pins, the int description takes pin 0 and the sample description takes pin 1,
    // then repeats for 2 and 3. Only those three ask for a buffer, in pin order and each under its
    // own index.
    m->descriptions = {Description(DT_INT, 0), Description(DT_FSAMPLE, IO_AUTO_REPEAT)};
    host.answers[HR_GET_PIN_COUNT] = 4;
    float buffer[4] = {};
    host.answers[HR_GET_PIN_BUFFER] = AddressAnswer(buffer);
    Send(m.record(), OP_OPEN);

    std::vector<int32_t> indexes;
    for (const HostRequest& r : host.Requests(HR_GET_PIN_BUFFER)) indexes.push_back(r.index);
    EXPECT_EQ(indexes, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(m->GetPin(0)->GetDatatype(), DT_INT);
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(m->GetPin(i)->GetDatatype(), DT_FSAMPLE);
        // For a sample pin the variable is the place that holds the buffer's address, hence the
        // extra level of pointer.
        EXPECT_EQ(*static_cast<float**>(m->GetPin(i)->GetVariable()), buffer);
    }
}

TEST_F(OpenTest, GuiOnlyDescriptionsGetNoPinAndDoNotCount) {
    Opened<ProbeModule> m(new ProbeModule);
    int32_t variable = 0;
    // IO_UI_COMMUNICATION alone makes a description GUI-only; with IO_UI_DUAL it gets a pin as
    // well. Description 0 is therefore skipped and description 1 becomes pin 0, so description and
    // pin indexes may differ.
    m->descriptions = {Description(DT_FLOAT, IO_UI_COMMUNICATION),
                       Description(DT_INT, IO_UI_COMMUNICATION | IO_UI_DUAL, &variable)};
    host.answers[HR_GET_PIN_COUNT] = 1;
    Send(m.record(), OP_OPEN);
    SEPin* pin = m->GetPin(0);
    EXPECT_EQ(pin->GetModule(), m.get());
    EXPECT_EQ(pin->GetIndex(), 0);
    EXPECT_EQ(pin->GetDatatype(), DT_INT);
    EXPECT_EQ(pin->GetVariable(), &variable);
}

TEST_F(OpenTest, ExtraHostPinsStayUnboundWithoutAutoRepeat) {
    Opened<ProbeModule> m(new ProbeModule);
    // The bool row is GUI-only, so just one of the three host pins is described. Pins 1 and 2 can
    // still be fetched but belong to no module.
    m->descriptions = {Description(DT_INT, 0), Description(DT_BOOL, IO_UI_COMMUNICATION)};
    host.answers[HR_GET_PIN_COUNT] = 3;
    Send(m.record(), OP_OPEN);
    EXPECT_EQ(m->GetPin(0)->GetModule(), m.get());
    for (int32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(m->GetPin(i)->GetModule(), nullptr) << i;
        EXPECT_EQ(m->GetPin(i)->GetVariable(), nullptr) << i;
    }
}

TEST_F(OpenTest, AutoRepeatOnAGuiOnlyLastDescriptionBindsNothing) {
    Opened<ProbeModule> m(new ProbeModule);
    // The repeat flag has no effect when its description is GUI-only: pin 1 stays unbound instead
    // of becoming a float pin.
    m->descriptions = {Description(DT_INT, 0),
                       Description(DT_FLOAT, IO_UI_COMMUNICATION | IO_AUTO_REPEAT)};
    host.answers[HR_GET_PIN_COUNT] = 2;
    Send(m.record(), OP_OPEN);
    EXPECT_EQ(m->GetPin(0)->GetDatatype(), DT_INT);
    EXPECT_EQ(m->GetPin(1)->GetModule(), nullptr);
}

TEST_F(OpenTest, NoDescriptionsAsksForZeroThenMinusOneAndBindsNothing) {
    Opened<ProbeModule> m(new ProbeModule);
    host.answers[HR_GET_PIN_COUNT] = 2;
    Send(m.record(), OP_OPEN);
    // The walk ends at index 0, and the index before it, -1, is asked next. A module's description
    // method must therefore refuse a negative index.
    EXPECT_EQ(m->asked, (std::vector<int32_t>{0, -1}));
    ASSERT_NE(m->Pins(), nullptr);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(m->GetPin(i)->GetModule(), nullptr);
        EXPECT_EQ(m->GetPin(i)->GetVariable(), nullptr);
    }
}

TEST_F(OpenTest, WalkStopsWhenEveryPinIsBound) {
    Opened<ProbeModule> m(new ProbeModule);
    // The third description has no host pin left; binding it would write past the two-element
    // array.
    m->descriptions = {Description(DT_INT, 0), Description(DT_FLOAT, 0), Description(DT_BOOL, 0)};
    host.answers[HR_GET_PIN_COUNT] = 2;
    Send(m.record(), OP_OPEN);
    EXPECT_EQ(m->GetPin(0)->GetDatatype(), DT_INT);
    EXPECT_EQ(m->GetPin(1)->GetDatatype(), DT_FLOAT);
}

TEST_F(OpenTest, NoPositivePinCountMeansNoPinArray) {
    // The repeating description would bind as many pins as there are, so zero and negative counts
    // must stop the open before it allocates.
    for (int32_t count : {0, -1, INT32_MIN}) {
        Opened<ProbeModule> m(new ProbeModule);
        m->descriptions = {Description(DT_INT, IO_AUTO_REPEAT)};
        host.answers[HR_GET_PIN_COUNT] = count;
        Send(m.record(), OP_OPEN);
        EXPECT_EQ(m->Pins(), nullptr) << count;
        EXPECT_TRUE(host.Requests(HR_GET_PIN_BUFFER).empty());
    }
}

TEST_F(OpenTest, APinCountBeyondMemoryLeavesNoPins) {
    // 0x10000000 times 16 is 2^32, which is 0 in 32 bits: a byte size that wraps must not lead to
    // a small array for a huge count. The open still answers 0 and leaves the array null.
    for (int32_t count : {INT32_MAX, 0x10000000, 100000000}) {
        Opened<ProbeModule> m(new ProbeModule);
        m->descriptions = {Description(DT_INT, IO_AUTO_REPEAT)};
        host.answers[HR_GET_PIN_COUNT] = count;
        EXPECT_EQ(Send(m.record(), OP_OPEN), 0);
        EXPECT_EQ(m->Pins(), nullptr) << count;
    }
}

TEST_F(OpenTest, WithoutCallbackOpenCompletesWithNoPinsAndNoRequest) {
    Opened<ProbeModule> m(new ProbeModule(nullptr));
    m->descriptions = {Description(DT_FSAMPLE, IO_AUTO_REPEAT)};
    EXPECT_EQ(Send(m.record(), OP_OPEN), 0);
    EXPECT_EQ(m->Pins(), nullptr);
    EXPECT_TRUE(host.log.empty());
    // With a null array GetPin reports a check and returns null. One check is expected in total,
    // so the open before it reported none.
    EXPECT_EQ(m->GetPin(0), nullptr) << "a failed check answers 0";
    ExpectOneCheck("m_pins != 0", "SEModule_base");
}

TEST_F(OpenTest, GetPinPropertiesZeroesTheRecordFirst) {
    Opened<ProbeModule> m(new ProbeModule);
    SEPinProperties p;
    std::memset(&p, 0xCD, sizeof p);
    // There is no description, so the call fails, yet the record is cleared all the same. No stale
    // 0xCD byte is left for a caller who ignores the result.
    EXPECT_FALSE(m->GetPinProperties(0, &p));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&p);
    for (size_t i = 0; i < sizeof p; ++i) EXPECT_EQ(bytes[i], 0u) << i;
}

}  // namespace
