#include "se_sdk2/se_checks.h"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include "se_sdk2/se_abi.h"

#if defined(_WIN32)
extern "C" SE_DLLIMPORT void SE_STDCALL OutputDebugStringA(const char* text);
#else
#include "se_sdk2/se_seam.h"
#endif

namespace {

// Debug builds stop where a module author expects: in the C runtime's
// assertion facility. Release builds never end the user's host: the report
// goes to the debugger output and the caller answers the request with 0.
// Natively a host that defines the hook of se_seam.h hears it first, in
// every build type, and may take it.
void DefaultReporter(const char* expression, const char* source_file) {
#if !defined(_WIN32)
    if (se_platform_check_report &&
        se_platform_check_report(expression, source_file,
                                 reinterpret_cast<const void*>(&SEReportCheck)) != 0) {
        return;
    }
#endif
#if !defined(NDEBUG)
#if defined(_WIN32)
    _assert(expression, source_file, 0);
#else
    __assert_fail(expression, source_file, 0, "se_sdk2 check");
#endif
#else
    // Assembled by hand: printf's formatter would add tens of KB to every DLL.
    char text[512];
    size_t length = 0;
    for (const char* part : {source_file, ": check failed: ", expression, "\n"}) {
        for (; *part && length + 1 < sizeof text; ++part) text[length++] = *part;
    }
    text[length] = '\0';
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
