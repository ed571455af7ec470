// The isolation options on a command of the tool's command line (CLI11):
// --timeout S, --in-process and the hidden --child MAPPING, into one
// IsolationOptions. Inline, so that only a source that parses the command
// line includes CLI11.
#pragma once

#include <CLI/CLI.hpp>

#include "semhost/isolate/Isolation.h"

namespace semhost {

// What a command's help says of the options, and whether CLI11 refuses a
// --timeout outside 1..SE_ISOLATE_MAX_TIMEOUT_S (validate checks its own, to
// say so in its JSON report too).
struct IsolationHelp {
    const char* timeout;
    const char* in_process;
    bool range_checked;
};

inline void AddIsolationOptions(CLI::App* command, IsolationOptions& options,
                                const IsolationHelp& help) {
    CLI::Option* timeout = command->add_option("--timeout", options.timeout_s, help.timeout);
    if (help.range_checked) timeout->check(CLI::Range(1, int{SE_ISOLATE_MAX_TIMEOUT_S}));
    command->add_flag("--in-process", options.in_process, help.in_process);
    command->add_option("--child", options.child, "internal: run for a parent process")->group("");
}

}  // namespace semhost
