// The pin texts of a framework built without exceptions, as every .sem has
// them: SEGuiPinRef_text.cpp is compiled with -fno-exceptions into this
// program (the linker then leaves out the framework library's own copy, built
// with exceptions), and the nothrow operator new fails on demand. A text the
// heap cannot hold is answered as an empty one and reported; the process goes on.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "se_sdk2/SEGUI_base.h"
#include "setest/RecordingHost.h"

namespace {

bool g_fail_nothrow_new = false;

class TextGui : public SEGUI_base {
public:
    TextGui() : SEGUI_base(&setest::RecordingHost::Callback, nullptr) {}
    void OnPinValueChanged(SEGuiPinRef* pin) override {
        text = pin->GetText();
        returned = true;
    }
    std::string text = "unchanged";
    bool returned = false;
};

}  // namespace

// Fails while g_fail_nothrow_new is set; otherwise the memory comes from the
// plain operator new, so the sanitizers pair it with the usual delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_fail_nothrow_new) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

class TextWithoutExceptionsTest : public ::testing::Test {
protected:
    void TearDown() override {
        g_fail_nothrow_new = false;
        delete gui;
    }

    setest::RecordingHost host;
    setest::CheckRecorder checks;
    TextGui* gui = new TextGui;
    char text[40] = "a text longer than a short string holds";
};

TEST_F(TextWithoutExceptionsTest, ATextTheHeapCannotHoldIsEmptyAndReported) {
    host.answers[GHR_GET_PIN_TEXT] =
        static_cast<int32_t>(reinterpret_cast<uintptr_t>(static_cast<const char*>(text)));
    EXPECT_EQ(gui->GetPin(1).GetText(), text) << "with memory, the copy";
    EXPECT_TRUE(checks.reports.empty());

    g_fail_nothrow_new = true;
    EXPECT_EQ(gui->GetPin(1).GetText(), "");
    ASSERT_EQ(checks.reports.size(), 1u);
    EXPECT_EQ(checks.reports[0].expression, "room for the pin text");
    EXPECT_EQ(checks.reports[0].source_file, "SEGUI_base");
    EXPECT_EQ(host.Requests(GHR_GET_PIN_TEXT).size(), 2u) << "one request each";

    // Inside a handler, as module code calls it: the dispatcher returns.
    SEGuiStruct* record = gui->GuiStruct();
    EXPECT_EQ(record->dispatcher(record, GOP_PIN_CHANGED, 1, 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(gui->returned);
    EXPECT_EQ(gui->text, "");
    EXPECT_EQ(checks.reports.size(), 2u);
}

TEST_F(TextWithoutExceptionsTest, AWideTextTheHeapCannotHoldIsEmptyReportedAndNotAskedFor) {
    struct Case {
        const char* name;
        int32_t length;  // the host's answer to the first request
        bool fail;       // the nothrow operator new fails
        std::u16string expected;
        size_t requests;
        size_t reports;
    } cases[] = {
        {"with memory", 3, false, u"aaa", 2, 0},
        {"the heap fails", 3, true, u"", 1, 1},
        {"beyond what a string holds", INT32_MAX, false, u"", 1, 1},
        {"negative: nothing to hold", -1, true, u"", 1, 0},
    };
    for (const Case& c : cases) {
        host.log.clear();
        checks.reports.clear();
        host.on_request = [&](const setest::HostRequest& r) -> int32_t {
            if (r.opcode != GHR_GET_PIN_WIDE_TEXT) return 0;
            if (!r.ptr) return c.length;
            for (int32_t i = 0; i < r.value; ++i) static_cast<char16_t*>(r.ptr)[i] = u'a';
            return 0;
        };
        g_fail_nothrow_new = c.fail;
        EXPECT_EQ(gui->GetPin(2).GetWideText(), c.expected) << c.name;
        g_fail_nothrow_new = false;
        EXPECT_EQ(host.Requests(GHR_GET_PIN_WIDE_TEXT).size(), c.requests) << c.name;
        ASSERT_EQ(checks.reports.size(), c.reports) << c.name;
        if (c.reports) {
            EXPECT_EQ(checks.reports[0].expression, "room for the pin text") << c.name;
        }
    }
}

}  // namespace
