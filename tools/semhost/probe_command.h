// The tool's side of se_probe's reports (docs/probe.md): `semhost
// probe-report FILE.json` prints one for people, beside the stand-in host's
// own settings, and `semhost run --host-profile FILE.json` runs a scenario
// with the stand-in host set up like the measured host where it has a
// setting for it.
#pragma once

#include <string>
#include <vector>

#include "semhost/scenario/Scenario.h"

// Reads the report at path and puts the settings it fixes (idle interval,
// block size) at the start of scenario, right after its `module` line, so
// the script's own statements still win. notes says what was applied and
// what the stand-in host has no setting for. false with *error naming the
// file when it cannot be read or is no probe report.
bool ApplyHostProfile(const std::string& path, semhost::Scenario& scenario,
                      std::vector<std::string>* notes, std::string* error);
