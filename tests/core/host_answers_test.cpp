// The stand-in host's answers, request by request, shown with the probe
// module: what each request it flags is answered and what the flag says,
// the order of events due at the same sample, the pin buffers and their
// clock, pin texts set and read back, and the wide-text request at the
// edges of its capacity. The host is the oracle of every scenario and of
// validate, so its answers are pinned here rather than through a module.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "setest/ProbeModule.h"
#include "semhost/core/Host.h"
#include "semhost/core/VirtualPlatform.h"

namespace {

using semhost::Host;
using semhost::Instance;
using semhost::Side;
using semhost::VirtualPlatform;

// The values index the pin list that SetUp hands to the probe, so the order here must match the
// order there. kPinCount is 3, which makes it also the first index the module does not describe;
// the flag table uses it that way.
enum : int32_t { kFloatPin, kBoolPin, kIntPin, kPinCount };
// Kept different from the three pins the module describes, so an audio request checked against the
// wrong count shows up: audio pin 2 is refused although pin 2 exists on the GUI side.
constexpr int32_t kAudioPins = 2;         // the host's answer to HR_GET_PIN_COUNT
constexpr int32_t kInsideGui = 11;        // GUI opcode the host never sends on its own
constexpr int32_t kBufferSamples = 8192;  // a pin buffer holds the largest block
// Fill byte for buffers handed to the host. It is not zero, so a zero the host writes can be told
// from a byte it left alone; two of them read as the 16-bit character 0x5A5A.
constexpr unsigned char kUntouched = 0x5A;

// Each test gets one opened and initialised instance "a" of a probe module whose behaviour is set
// through the global probe::Probe(). Requests have to come from within a host call, so Inside
// plants a hook and makes the host call the module, and SendFrom builds on it to send a single
// request and return its answer. FlagTexts then tells what the host objected to.
class HostAnswers : public ::testing::Test {
protected:
    // The pin list goes in after the resets and before the library and instance are made. One test
    // also calls this directly to start over, so it must work on a fixture that is already set up.
    void SetUp() override {
        probe::Reset();
        VirtualPlatform::Reset();
        probe::Probe().pins = {probe::Pin("F", DR_IN, DT_FLOAT), probe::Pin("B", DR_IN, DT_BOOL),
                               probe::Pin("I", DR_OUT, DT_INT)};
        library = semhost::ModuleLibrary::FromEntryPoints("probe", &probe::GetModuleProperties,
                                                          &probe::MakeModule);
        host = std::make_unique<Host>(*library);
        host->SetPinCount(kAudioPins);
        std::string error;
        instance = host->NewInstance("a", &error);
        ASSERT_NE(instance, nullptr) << error;
        host->Open(*instance);
        host->Initialise(*instance, 0);
    }

    // Runs `body` inside a call of the host to the GUI (side Gui) or audio object.
    void Inside(Side side, const std::function<void(probe::Object&)>& body) {
        // The hook stays in the probe after Inside returns, so it holds its own copy of `body`; a
        // reference to the parameter would dangle. The opcode check keeps the body from running on
        // other calls the host makes while the hook is in place.
        auto hook = [body](probe::Object& object, int32_t opcode, int32_t, int32_t, void*, float) {
            if (opcode == kInsideGui || opcode == OP_MESSAGE) body(object);
            return 0;
        };
        if (side == Side::Gui) {
            probe::Probe().gui_hook = hook;
            host->GuiCall(*instance, kInsideGui, 0, 0, nullptr, 0.0f);
        } else {
            probe::Probe().audio_hook = hook;
            host->AudioCall(*instance, OP_MESSAGE, 0, 0, nullptr, 0.0f);
        }
    }

    int32_t SendFrom(Side side, int32_t opcode, int32_t index = 0, int32_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f) {
        // A value no test expects: if the hook never runs, the answer stays -12345 and the
        // comparison fails instead of passing on a lucky 0.
        int32_t answer = -12345;
        Inside(side, [&](probe::Object& object) {
            answer = probe::Send(object, opcode, index, value, ptr, opt);
        });
        return answer;
    }

    std::vector<std::string> FlagTexts() const {
        std::vector<std::string> texts;
        for (const auto& f : host->Flags()) texts.push_back(f.message);
        return texts;
    }

    // Declared before the host that is built on it, so that the host is destroyed first when the
    // fixture goes away.
    std::unique_ptr<semhost::ModuleLibrary> library;
    std::unique_ptr<Host> host;
    Instance* instance = nullptr;
};

// --- flagged requests ---------------------------------------------------------

enum class Ptr { Null, Buffer, PastEvent };

// One row is one request. `flag` is searched for within the message, so it may leave out the rest
// of the text, and `ptr` selects what is passed as the pointer: null, a 64-byte filled buffer, or
// an event one sample too late.
struct FlagCase {
    const char* what;
    Side side;
    int32_t opcode;
    int32_t index;
    int32_t value;
    Ptr ptr;
    const char* flag;      // a piece of the one flag raised
    bool zero_first_word;  // the host writes 0 into the buffer's first word
};

// Index rows sit just outside the valid range where they can: -1 and 2 for the audio pins 0..1, -1
// and 3 for the described pins 0..2. Each row must break a single rule, since the test accepts
// exactly one flag.
const FlagCase kFlagCases[] = {
    {"unknown audio request", Side::Audio, 2, 0, 0, Ptr::Null, "unknown request 2", false},
    {"audio request 23", Side::Audio, 23, 0, 0, Ptr::Null, "unknown request 23", false},
    {"audio request -1", Side::Audio, -1, 0, 0, Ptr::Null, "unknown request -1", false},
    {"buffer of pin -1", Side::Audio, HR_GET_PIN_BUFFER, -1, 0, Ptr::Null,
     "HR_GET_PIN_BUFFER for pin -1, outside 0..1", false},
    {"buffer past the last pin", Side::Audio, HR_GET_PIN_BUFFER, kAudioPins, 0, Ptr::Null,
     "HR_GET_PIN_BUFFER for pin 2, outside 0..1", false},
    {"buffer clock past the last pin", Side::Audio, HR_GET_BUFFER_CLOCK, kAudioPins, 0, Ptr::Null,
     "HR_GET_BUFFER_CLOCK for pin 2, outside 0..1", false},
    {"buffer clock of pin -1", Side::Audio, HR_GET_BUFFER_CLOCK, -1, 0, Ptr::Null,
     "HR_GET_BUFFER_CLOCK for pin -1", false},
    {"null event", Side::Audio, HR_QUEUE_EVENT, 0, 0, Ptr::Null, "HR_QUEUE_EVENT with a null event",
     false},
    {"event for the past", Side::Audio, HR_QUEUE_EVENT, 0, 0, Ptr::PastEvent,
     "event for sample 499 queued at sample 500 (dropped)", false},
    {"unknown GUI request", Side::Gui, 16, 0, 0, Ptr::Null, "unknown request 16", false},
    {"GUI request 0", Side::Gui, 0, 0, 0, Ptr::Null, "unknown request 0", false},
    {"value of an undescribed pin", Side::Gui, GHR_GET_PIN_VALUE, kPinCount, 0, Ptr::Buffer,
     "GHR_GET_PIN_VALUE for pin 3, which the module does not describe", true},
    {"value into no buffer", Side::Gui, GHR_GET_PIN_VALUE, kIntPin, 0, Ptr::Null,
     "GHR_GET_PIN_VALUE with a null buffer", false},
    {"set an undescribed pin", Side::Gui, GHR_SET_PIN_VALUE, -1, 7, Ptr::Null,
     "GHR_SET_PIN_VALUE for pin -1", false},
    {"text of no text", Side::Gui, GHR_SET_PIN_TEXT, kIntPin, 0, Ptr::Null,
     "GHR_SET_PIN_TEXT with a null text", false},
    {"text of an undescribed pin", Side::Gui, GHR_SET_PIN_TEXT, kPinCount, 0, Ptr::Buffer,
     "GHR_SET_PIN_TEXT for pin 3", false},
    {"wide text of an undescribed pin", Side::Gui, GHR_GET_PIN_WIDE_TEXT, 99, 0, Ptr::Null,
     "GHR_GET_PIN_WIDE_TEXT for pin 99", false},
    {"wide text, negative capacity", Side::Gui, GHR_GET_PIN_WIDE_TEXT, kIntPin, -1, Ptr::Buffer,
     "GHR_GET_PIN_WIDE_TEXT with a negative capacity", false},
    {"idle switch 2", Side::Gui, GHR_SET_IDLE, 2, 0, Ptr::Null,
     "GHR_SET_IDLE with index 2 (only 0 and 1 are defined; ignored)", false},
    {"idle switch -1", Side::Gui, GHR_SET_IDLE, -1, 0, Ptr::Null, "GHR_SET_IDLE with index -1",
     false},
};

TEST_F(HostAnswers, EachFlaggedRequestIsAnsweredZeroWithOneFlagNamingIt) {
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.what);
        // Starts over with a new host for each row, so the flag count below belongs to this
        // request alone and no pin value or idle state carries over.
        SetUp();
        // Puts the clock one sample after the 499 of the event below, the smallest lateness that
        // makes it an event for the past.
        host->SetSampleClock(500);
        unsigned char buffer[64];
        std::memset(buffer, kUntouched, sizeof buffer);
        SEEvent past{499, ET_DATA, 1, 0, nullptr, 0};
        void* ptr = c.ptr == Ptr::Buffer      ? static_cast<void*>(buffer)
                    : c.ptr == Ptr::PastEvent ? static_cast<void*>(&past)
                                              : nullptr;
        // Taken before the request so that a refused set or get can be shown to leave a described
        // pin's value as it was.
        const uint32_t bits_before = instance->Bits(kIntPin);

        EXPECT_EQ(SendFrom(c.side, c.opcode, c.index, c.value, ptr), 0);
        const auto flags = FlagTexts();
        ASSERT_EQ(flags.size(), 1u) << (flags.empty() ? "no flag" : flags[0]);
        EXPECT_NE(flags[0].find(c.flag), std::string::npos) << flags[0];
        EXPECT_NE(flags[0].find(c.side == Side::Gui ? "instance a (GUI)" : "instance a (audio)"),
                  std::string::npos)
            << flags[0];

        // For an undescribed pin, bytes 0..3 become zero and bytes 4..63 must still hold the fill,
        // so the host writes one 32-bit word and no more. In the other rows the whole buffer must
        // be untouched.
        if (c.zero_first_word) {
            uint32_t word;
            std::memcpy(&word, buffer, sizeof word);
            EXPECT_EQ(word, 0u) << "an unknown pin reads as 0 in all four bytes";
            for (size_t i = 4; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], kUntouched) << i;
        } else {
            for (size_t i = 0; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], kUntouched) << i;
        }
        EXPECT_EQ(instance->Bits(kIntPin), bits_before);
        EXPECT_EQ(instance->PendingEvents(), 0u) << "a refused event was kept";
        // Matters for the idle rows: index 2 or -1 must not be taken as "on" just because it is
        // not zero.
        EXPECT_FALSE(instance->IdleOn());
    }
}

// Requests the host does not flag, with the answers the modules rely on.
TEST_F(HostAnswers, PlainRequestsAnswerWithoutAFlag) {
    // Read back as int32_t, 0xFFFFFFF0 is -16, which is the answer the sample clock row expects.
    // The buffer clock row still expects 0, because no block has been processed.
    host->SetSampleClock(0xFFFFFFF0u);  // above INT32_MAX: passed through as its 32 bits
    int32_t word = 0;
    const struct {
        Side side;
        int32_t opcode;
        int32_t index;
        int32_t value;
        int32_t answer;
    } cases[] = {
        {Side::Audio, HR_GET_PIN_COUNT, 0, 0, kAudioPins},
        {Side::Audio, HR_GET_SAMPLE_CLOCK, 0, 0, static_cast<int32_t>(0xFFFFFFF0u)},
        {Side::Audio, HR_GET_BUFFER_CLOCK, 1, 0, 0},
        {Side::Audio, HR_PIN_DATA, 0, 5, 0},
        {Side::Audio, HR_PIN_QUERY, 1, 0, 0},
        {Side::Audio, HR_TRANSMIT_PIN_STATUS, 0, 2, 0},
        {Side::Audio, HR_NOTHING_TO_PROCESS, 0, 0, 0},
        {Side::Audio, HR_PROCESS_FUNCTION_CHANGED, 0, 0, 0},
        {Side::Gui, GHR_REQUEST_8, 3, -7, 0},
        {Side::Gui, GHR_REQUEST_18, 0, 0, 0},
        {Side::Gui, GHR_REQUEST_19, 0, 0, 0},
        {Side::Gui, GHR_QUERY_20, 0, 0, 0},
        {Side::Gui, GHR_SET_IDLE, 0, 0, 0},
    };
    // All rows run on the same host, so the flag check after the loop covers them together; a
    // failed answer names its opcode, but a stray flag shows only its own text.
    for (const auto& c : cases) {
        EXPECT_EQ(SendFrom(c.side, c.opcode, c.index, c.value, &word), c.answer)
            << "request " << c.opcode;
    }
    EXPECT_EQ(FlagTexts(), std::vector<std::string>{});
}

// A request is answered even when it breaks a rule the host flags on its own.
TEST_F(HostAnswers, RequestsOutsideACallOrWithAChangedHandleAreFlaggedButAnswered) {
    // Calls the host's callback straight from the test instead of through Inside, so no host call
    // is in progress. The answer is still the pin count, 2, with one flag beside it.
    EXPECT_EQ(Host::Callback(instance->Audio(), HR_GET_PIN_COUNT, 0, 0, nullptr, 0.0f), kAudioPins);
    ASSERT_EQ(host->Flags().size(), 1u);
    EXPECT_NE(host->Flags()[0].message.find("HR_GET_PIN_COUNT outside any call of the host"),
              std::string::npos)
        << host->Flags()[0].message;

    SEGuiStruct* gui = instance->Gui();
    void* handle = gui->host_handle;
    int other = 0;
    // Points the handle at a local variable, so it has to be put back before the test ends. It is
    // changed before the host call begins and stays changed until the answer is in.
    gui->host_handle = &other;
    host->SetPinInt(*instance, kIntPin, 41, false);
    // Starts at 0, so reading 41 shows that the request was really answered despite the changed
    // handle.
    int32_t value = 0;
    SendFrom(Side::Gui, GHR_GET_PIN_VALUE, kIntPin, 0, &value);
    gui->host_handle = handle;
    EXPECT_EQ(value, 41);
    // The count goes from 1 to 2: the changed handle adds a single flag to the one raised earlier
    // in this test.
    ASSERT_EQ(host->Flags().size(), 2u);
    EXPECT_NE(host->Flags()[1].message.find("the record's host handle was changed"),
              std::string::npos)
        << host->Flags()[1].message;
}

// The GUI object is told of nothing before opcode 0: an explicit
// notification then is flagged and not sent, and one after it goes through.
TEST_F(HostAnswers, NotifyBeforeInitialiseIsFlaggedAndNotSent) {
    std::string error;
    // A second instance is needed because SetUp has already initialised the first one.
    Instance* fresh = host->NewInstance("b", &error);
    ASSERT_NE(fresh, nullptr) << error;
    // Drops the opcodes recorded so far, including those from setting up instance "a", so the
    // lists compared below hold only what follows.
    probe::Probe().gui_opcodes.clear();
    host->Notify(*fresh, kBoolPin);
    EXPECT_EQ(probe::Probe().gui_opcodes, std::vector<int32_t>{});
    ASSERT_EQ(FlagTexts().size(), 1u);
    EXPECT_NE(FlagTexts()[0].find("instance b (GUI): GUI opcode 7 before opcode 0 (not sent)"),
              std::string::npos)
        << FlagTexts()[0];

    host->Initialise(*fresh, 0);
    host->Notify(*fresh, kBoolPin);
    EXPECT_EQ(probe::Probe().gui_opcodes, (std::vector<int32_t>{GOP_INITIALISE, GOP_PIN_CHANGED}));
    // Still the one flag from the early notification: the same call after Initialise is allowed.
    EXPECT_EQ(FlagTexts().size(), 1u);
}

// --- events due at the same sample --------------------------------------------

TEST_F(HostAnswers, EventsDueAtOneSampleGoInQueueOrder) {
    // With the clock at 1000, one block covers samples 1000..1063, so every event queued below
    // falls due within the single block processed.
    host->SetBlockSize(64);
    host->SetSampleClock(1000);
    // Values 1..5 for sample 1010, queued across two calls and between
    // events for other samples, one of them for the current sample.
    auto queue = [&](std::vector<std::pair<uint32_t, int32_t>> events) {
        // Each use of `queue` is a separate host call, so the second batch shows that the order
        // among equal samples holds across calls.
        Inside(Side::Audio, [&](probe::Object& audio) {
            for (const auto& [at, value] : events) {
                // The event is a local that is gone after each iteration, while delivery comes
                // only with the later Process, so the expected values rely on the host keeping the
                // contents and not the address.
                SEEvent e{at, ET_DATA, value, 0, nullptr, 0};
                probe::Send(audio, HR_QUEUE_EVENT, 0, 0, &e);
            }
        });
    };
    queue({{1010, 1}, {1020, 100}, {1010, 2}, {1005, 50}, {1010, 3}});
    // Value 40 is due at the current sample, 1000. That is not the past, so it is accepted without
    // a flag, unlike an event for 499 at clock 500.
    queue({{1010, 4}, {1000, 40}, {1010, 5}});
    EXPECT_TRUE(host->Flags().empty());

    host->Process(*instance, 1);
    std::vector<int32_t> order;
    std::vector<uint32_t> clocks;
    for (const auto& d : probe::Probe().deliveries) {
        order.push_back(d.value);
        // The clock at delivery must equal the event's own sample, so events are not all handed
        // over at the start of the block.
        EXPECT_EQ(d.clock, d.stamp) << "value " << d.value;
        clocks.push_back(d.stamp);
    }
    // Sorted by sample, with ties in queue order: 40 at 1000, 50 at 1005, then 1, 2, 3 from the
    // first call and 4, 5 from the second at 1010, and 100 at 1020.
    EXPECT_EQ(order, (std::vector<int32_t>{40, 50, 1, 2, 3, 4, 5, 100}));
    EXPECT_EQ(clocks, (std::vector<uint32_t>{1000, 1005, 1010, 1010, 1010, 1010, 1010, 1020}));
}

// --- pin buffers -----------------------------------------------------------------

TEST_F(HostAnswers, EachAudioPinHasItsOwnZeroedBufferForTheLargestBlock) {
    // Both pins are asked for twice, so that the two lists can show a stable address per pin.
    std::vector<float*> first, second;
    Inside(Side::Audio, [&](probe::Object& audio) {
        for (int32_t pin = 0; pin < kAudioPins; ++pin)
            first.push_back(reinterpret_cast<float*>(
                static_cast<intptr_t>(probe::Send(audio, HR_GET_PIN_BUFFER, pin))));
        for (int32_t pin = 0; pin < kAudioPins; ++pin)
            second.push_back(reinterpret_cast<float*>(
                static_cast<intptr_t>(probe::Send(audio, HR_GET_PIN_BUFFER, pin))));
    });
    ASSERT_EQ(first.size(), static_cast<size_t>(kAudioPins));
    EXPECT_EQ(first, second) << "a pin's buffer moved between requests";
    // A set drops duplicates, so its size equals the list's only if the addresses all differ.
    EXPECT_EQ(std::set<float*>(first.begin(), first.end()).size(), first.size())
        << "two pins share a buffer";
    // Each turn checks a buffer for zeros before writing its last sample, index 8191. When pin 1
    // is checked, pin 0 has already been written, so a write landing on either checked sample of
    // pin 1 would show.
    for (int32_t pin = 0; pin < kAudioPins; ++pin) {
        float* buffer = first[static_cast<size_t>(pin)];
        ASSERT_NE(buffer, nullptr);
        // Also shows that the address came back whole through the integer answer of the request.
        EXPECT_EQ(buffer, instance->PinBuffer(pin));
        EXPECT_EQ(buffer[0], 0.0f);
        EXPECT_EQ(buffer[kBufferSamples - 1], 0.0f);
        buffer[kBufferSamples - 1] = 1.0f;  // the whole block is the pin's (ASan checks)
    }
    EXPECT_EQ(first[1][kBufferSamples - 1], 1.0f);
    EXPECT_EQ(first[0][0], 0.0f) << "a write to pin 1 reached pin 0";
    EXPECT_TRUE(host->Flags().empty());
}

// The buffer clock is the sample clock at the start of the block being
// processed, also when an event cuts the block into spans.
TEST_F(HostAnswers, BufferClockIsTheStartOfTheLatestBlock) {
    host->SetBlockSize(64);
    host->SetSampleClock(1000);
    EXPECT_EQ(SendFrom(Side::Audio, HR_GET_BUFFER_CLOCK, 0), 0) << "no block processed yet";
    host->Process(*instance, 2);
    // Two blocks of 64 from 1000 start at 1000 and 1064, and the latest start counts. The sample
    // clock itself has moved on to 1128 by now.
    EXPECT_EQ(SendFrom(Side::Audio, HR_GET_BUFFER_CLOCK, 1), 1064);
    Inside(Side::Audio, [&](probe::Object& audio) {
        SEEvent e{1150, ET_DATA, 7, 0, nullptr, 0};
        probe::Send(audio, HR_QUEUE_EVENT, 0, 0, &e);
    });
    host->Process(*instance, 1);  // 1128..1150, 1150..1192
    // Makes sure the event was delivered; otherwise the block might not have been cut and the next
    // check would prove nothing about spans.
    ASSERT_EQ(probe::Probe().deliveries.size(), 1u);
    // The event splits the block into 22 samples from 1128 and 42 from 1150, yet the answer stays
    // 1128, the start of the block and not of the second span.
    EXPECT_EQ(SendFrom(Side::Audio, HR_GET_BUFFER_CLOCK, 0), 1128);
    EXPECT_EQ(host->SampleClock(), 1192u);
    EXPECT_TRUE(host->Flags().empty());
}

// --- pin texts -------------------------------------------------------------------

TEST_F(HostAnswers, PinTextsRoundTripPerPinAndApartFromTheValue) {
    // Gives the pin a value first, so the check at the end can show that setting its text left the
    // value alone.
    host->SetPinInt(*instance, kIntPin, 9, false);
    // Set through the host and read through the module's request below, while the int pin's text
    // goes the other way: set by request and read from Pins().
    host->SetPinText(*instance, kFloatPin, "from outside");
    std::string int_text, float_text, bool_text;
    Inside(Side::Gui, [&](probe::Object& gui) {
        // The request answers with a pointer to the text; copying it into a string at once keeps
        // the result usable after the call has ended.
        auto get = [&](int32_t pin) {
            return std::string(reinterpret_cast<const char*>(
                static_cast<intptr_t>(probe::Send(gui, GHR_GET_PIN_TEXT, pin))));
        };
        probe::Send(gui, GHR_SET_PIN_TEXT, kIntPin, 0, const_cast<char*>("first"));
        // A longer text over a shorter one: the new text must replace the old one completely and
        // not be cut to its length.
        probe::Send(gui, GHR_SET_PIN_TEXT, kIntPin, 0, const_cast<char*>("second, longer"));
        probe::Send(gui, GHR_SET_PIN_TEXT, kBoolPin, 0, const_cast<char*>("x"));
        probe::Send(gui, GHR_SET_PIN_TEXT, kBoolPin, 0, const_cast<char*>(""));
        int_text = get(kIntPin);
        float_text = get(kFloatPin);
        bool_text = get(kBoolPin);
    });
    EXPECT_EQ(int_text, "second, longer");
    EXPECT_EQ(float_text, "from outside");
    EXPECT_EQ(bool_text, "");
    EXPECT_EQ(instance->Pins()[kIntPin].text, "second, longer");
    EXPECT_EQ(instance->GetInt(kIntPin), 9) << "a text changed the value";
    EXPECT_TRUE(host->Flags().empty());
}

// Wide text is the stored text one byte to one 16-bit character (bytes above
// 0x7F too, not sign-extended), copied up to the capacity, with a terminating
// zero only where it fits.
TEST_F(HostAnswers, WideTextAtItsCapacityEdges) {
    // Where char is signed, the last byte is -23; sign-extended it would become 0xFFE9, while the
    // expected character is 0x00E9.
    const char text[] = "ab\xE9";  // three characters
    host->SetPinText(*instance, kIntPin, text);
    const char16_t full[] = {u'a', u'b', u'\u00E9'};
    struct Case {
        int32_t capacity;
        int32_t answer;
        int32_t copied;  // characters written from the text
        bool zero;       // a zero written after them
        bool flagged;
    };
    // For the three-character text, capacity 2 gives "ab" and answer 2, capacity 3 gives all three
    // without a zero, and capacity 4 adds the zero but still answers 3, as the zero is not
    // counted. A negative capacity writes nothing and is flagged.
    const Case cases[] = {
        {0, 0, 0, false, false}, {1, 1, 1, false, false},        {2, 2, 2, false, false},
        {3, 3, 3, false, false}, {4, 3, 3, true, false},         {7, 3, 3, true, false},
        {-1, 0, 0, false, true}, {INT32_MIN, 0, 0, false, true},
    };
    // A null buffer asks for the length, so capacity 0 answers 3 here but 0 in the table, where a
    // buffer is passed.
    EXPECT_EQ(SendFrom(Side::Gui, GHR_GET_PIN_WIDE_TEXT, kIntPin, 0, nullptr), 3)
        << "the first call answers the length";
    EXPECT_EQ(SendFrom(Side::Gui, GHR_GET_PIN_WIDE_TEXT, kIntPin, 99, nullptr), 3)
        << "without a buffer the capacity plays no part";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
        // Flags pile up on the one host across the cases, so each case compares the growth and not
        // the total.
        const size_t flags_before = host->Flags().size();
        char16_t buffer[8];
        std::memset(buffer, kUntouched, sizeof buffer);
        EXPECT_EQ(SendFrom(Side::Gui, GHR_GET_PIN_WIDE_TEXT, kIntPin, c.capacity, buffer),
                  c.answer);
        // Looks at all eight characters, beyond the capacity too. At capacity 7 the zero stands at
        // index 3 and indices 4..7 must keep the fill, so the host does not pad the rest.
        for (int32_t i = 0; i < 8; ++i) {
            if (i < c.copied) {
                EXPECT_EQ(buffer[i], full[i]) << i;
            } else if (i == c.copied && c.zero) {
                EXPECT_EQ(buffer[i], 0) << i;
            } else {
                EXPECT_EQ(buffer[i], static_cast<char16_t>(0x5A5A)) << "written beyond: " << i;
            }
        }
        EXPECT_EQ(host->Flags().size() - flags_before, c.flagged ? 1u : 0u);
    }
    // An empty text into one character: only the zero.
    host->SetPinText(*instance, kBoolPin, "");
    // Starts non-zero, so the 0 found afterwards can only have been written by the request.
    char16_t one = 0x5A5A;
    EXPECT_EQ(SendFrom(Side::Gui, GHR_GET_PIN_WIDE_TEXT, kBoolPin, 1, &one), 0);
    EXPECT_EQ(one, 0);
}

}  // namespace
