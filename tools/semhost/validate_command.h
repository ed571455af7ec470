// `semhost validate LIB`: the host-contract checks (semhost/validate/Validate.h).
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

// Registers the subcommand on app; when it is chosen, sets action to the
// function that runs it and returns the exit status (semhost/isolate/Isolation.h:
// 0 all passed, 1 a check failed or was not run, 2 bad usage or a library
// that cannot be loaded, 3 a crash, 4 a hang, 5 the tool's limit).
void AddValidateCommand(CLI::App& app, std::function<int()>& action);
