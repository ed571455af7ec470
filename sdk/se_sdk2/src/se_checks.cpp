#include "se_sdk2/se_checks.h"

#include <cassert>
#include <cstdio>

#if defined(_WIN32)
extern "C" __declspec(dllimport) void __stdcall OutputDebugStringA(const char* text);
#endif

namespace {

// Debug builds stop where a module author expects: in the C runtime's
// assertion facility. Release builds never end the user's host: the report
// goes to the debugger output and the caller answers the request with 0.
void DefaultReporter(const char* expression, const char* source_file) {
#if !defined(NDEBUG)
#if defined(_WIN32)
    _assert(expression, source_file, 0);
#else
    __assert_fail(expression, source_file, 0, "se_sdk2 check");
#endif
#else
    char text[512];
    std::snprintf(text, sizeof text, "%s: check failed: %s\n", source_file, expression);
#if defined(_WIN32)
    OutputDebugStringA(text);
#else
    std::fputs(text, stderr);
#endif
#endif
}

SECheckReporter g_reporter = nullptr;  // null: DefaultReporter

}  // namespace

SECheckReporter SESetCheckReporter(SECheckReporter reporter) {
    SECheckReporter previous = g_reporter;
    g_reporter = reporter;
    return previous;
}

bool SEReportCheck(const char* expression, const char* source_file) {
    (g_reporter ? g_reporter : DefaultReporter)(expression, source_file);
    return false;
}
