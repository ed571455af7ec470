// The tool's side of se_probe's reports (docs/probe.md): `semhost
// probe-report FILE.json` prints one for people, beside the stand-in host's
// own settings, and `semhost run --host-profile FILE.json` runs a scenario
// with the stand-in host set up like the measured host where it has a
// setting for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "semhost/scenario/Scenario.h"

// Registers `probe-report` on app; when it is chosen, sets action to the
// function that runs it and returns the exit status (0 the report names no
// contract break, 1 it names one, 2 a file that cannot be read or is no
// probe report).
void AddProbeReportCommand(CLI::App& app, std::function<int()>& action);

// Reads what the report at path measured of its host, for
// semhost::ApplyHostProfile. false with *error naming the file when it
// cannot be read or is no probe report.
bool ReadHostProfile(const std::string& path, semhost::HostProfile* profile, std::string* error);
