// What a module gets without asking: the arguments HostCall sends when a
// caller leaves them out (on both sides; the modules rely on them for every
// GHR_SET_IDLE), and repeated OP_OPEN with a smaller, zero or larger pin
// count followed by close, which the sanitizers watch for a leak or a pin
// array freed twice.
#include <algorithm>
#include <cstring>
#include <functional>

#include "ProbeModule.h"

namespace {

class LifecycleTest : public SdkTest {};

class PlainGui : public SEGUI_base {
public:
    PlainGui() : SEGUI_base(&RecordingHost::Callback, nullptr) {}
};

struct DefaultCase {
    const char* call;
    std::function<int32_t(SEModule_base&)> audio;
    std::function<int32_t(SEGUI_base&)> gui;
    int32_t index;
    int32_t value;
    bool with_ptr;
};

int g_target = 0;

const DefaultCase kDefaultCases[] = {
    {"HostCall(opcode)", [](SEModule_base& m) { return m.HostCall(22); },
     [](SEGUI_base& g) { return g.HostCall(22); }, 0, 0, false},
    {"HostCall(opcode, index)", [](SEModule_base& m) { return m.HostCall(22, 1); },
     [](SEGUI_base& g) { return g.HostCall(22, 1); }, 1, 0, false},
    {"HostCall(opcode, index, value)", [](SEModule_base& m) { return m.HostCall(22, -4, 9); },
     [](SEGUI_base& g) { return g.HostCall(22, -4, 9); }, -4, 9, false},
    {"HostCall(opcode, index, value, ptr)",
     [](SEModule_base& m) { return m.HostCall(22, 3, -1, &g_target); },
     [](SEGUI_base& g) { return g.HostCall(22, 3, -1, &g_target); }, 3, -1, true},
};

// Left out, index and value are 0, the pointer null and opt +0.0 (not -0.0,
// not a stale register): the host reads opt as a float on every request.
TEST_F(LifecycleTest, HostCallFillsWhatTheCallerLeavesOutWithZeros) {
    for (const DefaultCase& c : kDefaultCases) {
        SCOPED_TRACE(c.call);
        ProbeModule audio;
        PlainGui gui;
        host.log.clear();
        c.audio(audio);
        c.gui(gui);
        ASSERT_EQ(host.log.size(), 2u);
        const void* records[] = {audio.AudioStruct(), gui.GuiStruct()};
        for (size_t side = 0; side < 2; ++side) {
            const HostRequest& r = host.log[side];
            SCOPED_TRACE(side == 0 ? "audio side" : "GUI side");
            EXPECT_EQ(r.record, records[side]);
            EXPECT_EQ(r.opcode, 22);
            EXPECT_EQ(r.index, c.index);
            EXPECT_EQ(r.value, c.value);
            EXPECT_EQ(r.ptr, c.with_ptr ? static_cast<void*>(&g_target) : nullptr);
            EXPECT_EQ(FloatBits(r.opt), 0u) << "opt must be +0.0";
        }
    }
}

// Each OP_OPEN replaces the pin array with one of the new count: pins bound
// afresh (sample pins ask for their buffers again), none left from before.
TEST_F(LifecycleTest, RepeatedOpenWithAnotherPinCountRebindsAndCloseFreesOnce) {
    struct Step {
        int32_t pin_count;
        std::vector<int32_t> buffer_requests;  // HR_GET_PIN_BUFFER indexes of this open
    };
    const Step steps[] = {
        {4, {1, 2, 3}}, {2, {1}}, {0, {}}, {3, {1, 2}}, {-1, {}}, {1, {}}, {5, {1, 2, 3, 4}},
    };
    Opened<ProbeModule> m(new ProbeModule);
    m->descriptions = {Description(DT_INT, 0), Description(DT_FSAMPLE, IO_AUTO_REPEAT)};
    float buffer[4] = {};
    host.answers[HR_GET_PIN_BUFFER] = AddressAnswer(buffer);
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "pin count " << s.pin_count);
        host.log.clear();
        host.answers[HR_GET_PIN_COUNT] = s.pin_count;
        EXPECT_EQ(Send(m.record(), OP_OPEN), 0);
        std::vector<int32_t> indexes;
        for (const HostRequest& r : host.Requests(HR_GET_PIN_BUFFER)) indexes.push_back(r.index);
        EXPECT_EQ(indexes, s.buffer_requests);
        if (s.pin_count <= 0) {
            EXPECT_EQ(m->Pins(), nullptr);
            continue;
        }
        ASSERT_NE(m->Pins(), nullptr);
        EXPECT_EQ(m->GetPin(0)->GetDatatype(), DT_INT);
        EXPECT_EQ(m->GetPin(0)->GetModule(), m.get());
        // The last pin of the new array, written through: ASan would report a
        // write past an array of the old, smaller size.
        SEPin* last = m->GetPin(s.pin_count - 1);
        EXPECT_EQ(last->GetIndex(), s.pin_count - 1);
        EXPECT_EQ(last->GetModule(), m.get());
        EXPECT_EQ(last->GetStatus(), 0);
        last->OnStatusChange(2);
        EXPECT_EQ(last->GetStatus(), 2);
    }
    EXPECT_EQ(m.Close(), 1);
}

// Objects opened and closed one after another and side by side, each with
// pins and a second open: every array is freed exactly once.
TEST_F(LifecycleTest, OpenCloseSequencesOfSeveralObjects) {
    host.answers[HR_GET_PIN_COUNT] = 3;
    for (int round = 0; round < 3; ++round) {
        auto* a = new ProbeModule;
        auto* b = new ProbeModule;
        a->descriptions = b->descriptions = {Description(DT_FLOAT, IO_AUTO_REPEAT)};
        EXPECT_EQ(Send(a->AudioStruct(), OP_OPEN), 0);
        EXPECT_EQ(Send(b->AudioStruct(), OP_OPEN), 0);
        host.answers[HR_GET_PIN_COUNT] = round;  // 0, 1, 2 on the second open
        EXPECT_EQ(Send(a->AudioStruct(), OP_OPEN), 0);
        EXPECT_EQ(Send(a->AudioStruct(), OP_CLOSE), 1);
        EXPECT_EQ(Send(b->AudioStruct(), OP_CLOSE), 1);
        host.answers[HR_GET_PIN_COUNT] = 3;
    }
    auto count = [](const std::string& what) {
        return std::count(Calls().begin(), Calls().end(), what);
    };
    EXPECT_EQ(count("~ProbeModule"), 6);
    EXPECT_EQ(count("Close()"), 6);
}

}  // namespace
