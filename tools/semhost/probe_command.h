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

// Reads the report at path and puts the settings it fixes (idle interval,
// block size) at the start of scenario, right after its `module` line, so
// the script's own statements still win. notes says what was applied and
// what the stand-in host has no setting for. false with *error naming the
// file when it cannot be read or is no probe report.
bool ApplyHostProfile(const std::string& path, semhost::Scenario& scenario,
                      std::vector<std::string>* notes, std::string* error);
