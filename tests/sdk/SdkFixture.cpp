#include "SdkFixture.h"

#include <cstring>

// An allocation the framework cannot get (a host that reports an absurd pin
// count) answers null, as the C runtime does, instead of stopping the tests.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

void SdkTest::SetUp() {
    Calls().clear();
    g_ticks = 0;
    g_ctrl_state = 0;
}

void SdkTest::TearDown() {
    for (const CheckReport& r : checks.reports)
        ADD_FAILURE() << "unexpected check report: \"" << r.expression << "\" from "
                      << r.source_file;
}

void SdkTest::ExpectOneCheck(const std::string& expression, const std::string& source_file) {
    ASSERT_EQ(checks.reports.size(), 1u) << "expected one report of \"" << expression << "\"";
    EXPECT_EQ(checks.reports[0].expression, expression);
    EXPECT_EQ(checks.reports[0].source_file, source_file);
    checks.reports.clear();
}

int32_t AddressAnswer(const void* address) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(address));
}
