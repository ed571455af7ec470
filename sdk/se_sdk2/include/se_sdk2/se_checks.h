// Checks of the framework's preconditions, reported through one reporter.
//
// A failed check reports its expression text and the name of the framework
// source that owns it ("SEModule_base", "SEPin", "SEGUI_base"). The default
// reporter is the C runtime's assertion facility in Debug builds; in Release
// builds, which users run inside their host, it writes to the debugger output
// (OutputDebugStringA on Windows, stderr elsewhere) and returns, and the
// caller answers the failed request with 0 and does nothing further.
// Natively the default reporter first offers the report to the loading
// program's hook, se_platform_check_report (se_seam.h), when it defines one:
// that is how a host hears the checks of a module library's own copy of the
// framework. Tests install their own reporter and assert on what it received.
#pragma once

typedef void (*SECheckReporter)(const char* expression, const char* source_file);

// Installs reporter (null restores the default) and returns the previous one.
SECheckReporter SESetCheckReporter(SECheckReporter reporter);

// Reports a failed check; always returns false so callers can write
// `if (!SE_CHECK(...)) return 0;`.
bool SEReportCheck(const char* expression, const char* source_file);

// The expression text reaches the reporter exactly as written at the call site.
#define SE_CHECK(expression, source_file) \
    ((expression) ? true : SEReportCheck(#expression, source_file))
