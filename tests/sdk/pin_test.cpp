// SEPin: its storage per datatype, and the pin requests to the host.
#include <cstring>

#include "ProbeModule.h"

namespace {

// Pins are initialised directly, without an open, against a module whose host logs every request.
// The tests check where a pin's value lives (in the module's variable, in the pin itself, or
// nowhere), what Init writes there, and which requests the pin's methods send. Init has to come
// first, since it supplies the module and index that later requests carry. Calls that break a rule
// are reported as a check and send no further request.
class PinTest : public SdkTest {
protected:
    // A pin whose storage holds all ones before the Init under test, so a
    // test sees what Init really writes.
    void* DirtyStorage(SEPin& pin) {
        // An int pin without a variable keeps its value inline, so GetVariable gives the storage
        // address. That address is good only as long as the pin lives.
        pin.Init(module.get(), 0, DT_INT, nullptr);
        void* storage = pin.GetVariable();
        std::memset(storage, 0xFF, 4);
        return storage;
    }

    Opened<ProbeModule> module{new ProbeModule};
};

TEST_F(PinTest, InitWithoutVariableUsesInlineStoragePerDatatype) {
    {
        SEPin pin;
        void* storage = DirtyStorage(pin);
        pin.Init(module.get(), 3, DT_BOOL, nullptr);
        EXPECT_EQ(pin.GetVariable(), storage);
        EXPECT_EQ(*static_cast<unsigned char*>(storage), 0u) << "false";
    }
    {
        SEPin pin;
        void* storage = DirtyStorage(pin);
        pin.Init(module.get(), 3, DT_ENUM, nullptr);
        EXPECT_EQ(pin.GetVariable(), storage);
        // An enum value is 16 bits wide, so only two of the four storage bytes are read, whereas
        // the bool above is a single byte.
        int16_t item;
        std::memcpy(&item, storage, 2);
        EXPECT_EQ(item, 0);
    }
    {
        SEPin pin;
        void* storage = DirtyStorage(pin);
        pin.Init(module.get(), 3, DT_FLOAT, nullptr);
        EXPECT_EQ(pin.GetVariable(), storage);
        EXPECT_EQ(*static_cast<float*>(storage), 0.0f);
    }
    {
        SEPin pin;
        void* storage = DirtyStorage(pin);
        pin.Init(module.get(), 3, DT_INT, nullptr);
        EXPECT_EQ(*static_cast<int32_t*>(storage), 0);
    }
    EXPECT_TRUE(host.log.empty()) << "no request for these datatypes";
}

TEST_F(PinTest, InitBindsModuleIndexDatatypeAndClearsStatus) {
    Opened<ProbeModule> m(new ProbeModule);
    m->descriptions = {Description(DT_INT, IO_AUTO_REPEAT)};
    host.answers[HR_GET_PIN_COUNT] = 1;
    Send(m.record(), OP_OPEN);
    host.sample_clock = 0;
    // The event gives pin 0 the status 2. Without it the status would be 0 already, and the last
    // check could not tell whether Init clears it.
    SEEvent e{0, ET_PIN_STATUS, 2, 0, nullptr, 0};
    m.record()->event_function(m.get(), &e);
    ASSERT_EQ(m->GetPin(0)->GetStatus(), 2);

    SEPin& pin = *m->GetPin(0);
    // Init on a bound pin replaces everything, including the module. Index 9 is stored as given,
    // although neither module has that many pins.
    pin.Init(module.get(), 9, DT_FLOAT, nullptr);
    EXPECT_EQ(pin.GetModule(), module.get());
    EXPECT_EQ(pin.GetIndex(), 9);
    EXPECT_EQ(pin.GetDatatype(), DT_FLOAT);
    EXPECT_EQ(pin.GetStatus(), 0);
}

TEST_F(PinTest, SamplePinWithoutVariableKeepsTheHostsBufferAddress) {
    float buffer[8] = {};
    host.answers[HR_GET_PIN_BUFFER] = AddressAnswer(buffer);
    SEPin pin;
    pin.Init(module.get(), 6, DT_FSAMPLE, nullptr);
    ASSERT_EQ(host.log.size(), 1u);
    const HostRequest& r = host.log[0];
    EXPECT_EQ(r.record, module.record());
    EXPECT_EQ(r.opcode, HR_GET_PIN_BUFFER);
    EXPECT_EQ(r.index, 6);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.ptr, nullptr);
    EXPECT_EQ(r.opt, 0.0f);
    ASSERT_NE(pin.GetVariable(), nullptr);
    // The inline storage holds the buffer's address, not a sample, so GetVariable returns a
    // pointer to a pointer.
    EXPECT_EQ(*static_cast<float**>(pin.GetVariable()), buffer);
}

TEST_F(PinTest, PinWithVariableSendsNothingAndZeroesItsStorage) {
    for (int32_t datatype :
         std::vector<int32_t>{DT_ENUM, DT_BOOL, DT_FSAMPLE, DT_FLOAT, DT_INT, 1, 99}) {
        SEPin pin;
        void* storage = DirtyStorage(pin);
        int32_t variable = 0x12345678;
        pin.Init(module.get(), 1, datatype, &variable);
        EXPECT_EQ(pin.GetVariable(), &variable) << datatype;
        EXPECT_EQ(variable, 0x12345678) << "the module's variable is not written";
        // The pin object still lives, so its storage may be read through the
        // address it handed out before.
        unsigned char zero[4] = {};
        EXPECT_EQ(std::memcmp(storage, zero, 4), 0) << "datatype " << datatype;
    }
    EXPECT_TRUE(host.log.empty());
}

TEST_F(PinTest, UnknownDatatypeWithoutVariableHasNoValue) {
    // Without a variable these codes leave the pin with a null value pointer, and the storage
    // keeps its 0xFF bytes. Code that reads through GetVariable must allow for null here.
    for (int32_t datatype : {1, 2, 3, 7, 9, -1}) {
        SEPin pin;
        void* storage = DirtyStorage(pin);
        pin.Init(module.get(), 1, datatype, nullptr);
        EXPECT_EQ(pin.GetVariable(), nullptr) << datatype;
        uint32_t word;
        std::memcpy(&word, storage, 4);
        EXPECT_EQ(word, 0xFFFFFFFFu) << "storage untouched for datatype " << datatype;
    }
    EXPECT_TRUE(host.log.empty());
}

TEST_F(PinTest, GetSampleReadsTheBufferAtClockMinusBufferClock) {
    float buffer[8] = {0, 1, 2, 3, 4, 5.5f, 6, 7};
    host.on_request = [&](const HostRequest& r) -> int32_t {
        switch (r.opcode) {
            case HR_GET_PIN_BUFFER:
                return AddressAnswer(buffer);
            case HR_GET_BUFFER_CLOCK:
                return 100;
            case HR_GET_SAMPLE_CLOCK:
                return 105;
            default:
                return 0;
        }
    };
    SEPin pin;
    pin.Init(module.get(), 2, DT_FSAMPLE, nullptr);
    // Drops the buffer request that Init sent, so the log below shows GetSample's requests alone.
    host.log.clear();
    // The sample clock 105 minus the buffer clock 100 gives offset 5, and buffer[5] is 5.5.
    EXPECT_EQ(pin.GetSample(), 5.5f);
    EXPECT_EQ(host.Opcodes(), (std::vector<int32_t>{HR_GET_BUFFER_CLOCK, HR_GET_SAMPLE_CLOCK}));
    EXPECT_EQ(host.log[0].index, 2);
}

TEST_F(PinTest, GetSampleOffsetIsAnUnsignedDifferenceAcrossTheWrap) {
    float buffer[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    float* variable = buffer;
    host.on_request = [&](const HostRequest& r) -> int32_t {
        // The buffer began two samples before the clock wrapped: 3 - 0xFFFFFFFE is 5 in unsigned
        // 32-bit arithmetic. In a wider signed type the offset would be far below zero and miss
        // the buffer.
        if (r.opcode == HR_GET_BUFFER_CLOCK) return static_cast<int32_t>(0xFFFFFFFEu);
        if (r.opcode == HR_GET_SAMPLE_CLOCK) return 3;
        return 0;
    };
    SEPin pin;
    pin.Init(module.get(), 0, DT_FSAMPLE, &variable);
    EXPECT_EQ(pin.GetSample(), 5.0f);
}

TEST_F(PinTest, GetSampleOnAnotherDatatypeIsReported) {
    SEPin pin;
    pin.Init(module.get(), 0, DT_FLOAT, nullptr);
    // The datatype is checked before either clock is requested, and the failed check returns 0.
    EXPECT_EQ(pin.GetSample(), 0.0f);
    ExpectOneCheck("m_datatype == DT_FSAMPLE", "SEPin");
    EXPECT_TRUE(host.Requests(HR_GET_BUFFER_CLOCK).empty()) << "no further effect";
}

TEST_F(PinTest, TransmitStatusForNowOrLaterCarriesTheClockInThePointer) {
    SEPin pin;
    pin.Init(module.get(), 4, DT_FLOAT, nullptr);
    host.sample_clock = 500;
    // A clock equal to the host's is still accepted; only an earlier one is refused.
    pin.TransmitStatus(500, 2);
    pin.TransmitStatus(0x80000000u, 3);  // later, though negative as a signed word
    auto sent = host.Requests(HR_TRANSMIT_PIN_STATUS);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].record, module.record());
    EXPECT_EQ(sent[0].index, 4);
    EXPECT_EQ(sent[0].value, 2);
    // The value field already carries the status, so the clock travels as the bits of the pointer,
    // which must not be dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sent[0].ptr), 500u);
    EXPECT_EQ(sent[0].opt, 0.0f);
    EXPECT_EQ(sent[1].value, 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sent[1].ptr), 0x80000000u);
}

TEST_F(PinTest, TransmitStatusForThePastIsReportedAndNotSent) {
    SEPin pin;
    pin.Init(module.get(), 4, DT_FLOAT, nullptr);
    // As a signed word this clock is -16, and a signed comparison would let 5 through as later.
    host.sample_clock = 0xFFFFFFF0u;  // unsigned: 5 is in the past
    pin.TransmitStatus(5, 2);
    ExpectOneCheck("sampleclock >= m_module->SampleClock()", "SEPin");
    EXPECT_TRUE(host.Requests(HR_TRANSMIT_PIN_STATUS).empty());
}

TEST_F(PinTest, SendPinDataPassesPointerAndValueUnchanged) {
    SEPin pin;
    pin.Init(module.get(), 7, DT_INT, nullptr);
    int32_t target = 0;
    pin.SendPinData(&target, -42);
    ASSERT_EQ(host.log.size(), 1u);
    const HostRequest& r = host.log[0];
    EXPECT_EQ(r.opcode, HR_PIN_DATA);
    EXPECT_EQ(r.index, 7);
    EXPECT_EQ(r.value, -42);
    EXPECT_EQ(r.ptr, &target);
    EXPECT_EQ(r.opt, 0.0f);
}

TEST_F(PinTest, QueryHostIsTrueForAnyNonZeroAnswer) {
    SEPin pin;
    pin.Init(module.get(), 5, DT_INT, nullptr);
    struct Case {
        int32_t answer;
        // 0x100 has a zero low byte and would turn false if the answer were cut to a byte; the
        // negative answers rule out a test for greater than zero.
        bool expected;
    } cases[] = {{0, false}, {1, true}, {-1, true}, {INT32_MIN, true}, {0x100, true}};
    for (const Case& c : cases) {
        host.answers[HR_PIN_QUERY] = c.answer;
        EXPECT_EQ(pin.QueryHost(), c.expected) << c.answer;
    }
    for (const HostRequest& r : host.Requests(HR_PIN_QUERY)) {
        EXPECT_EQ(r.index, 5);
        EXPECT_EQ(r.value, 0);
        EXPECT_EQ(r.ptr, nullptr);
    }
}

}  // namespace
