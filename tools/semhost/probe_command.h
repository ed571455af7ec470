// The tool's side of se_probe's reports (docs/probe.md): `semhost
// probe-report FILE.json` prints one for people, beside the stand-in host's
// own settings, and `semhost run --host-profile FILE.json` runs a scenario
// with the stand-in host set up like the measured host where it has a
// setting for it.
#pragma once

#include <string>
#include <vector>

#include "semhost/scenario/Scenario.h"

// Reads what the report at path measured of its host, for
// semhost::ApplyHostProfile. false with *error naming the file when it
// cannot be read or is no probe report.
bool ReadHostProfile(const std::string& path, semhost::HostProfile* profile, std::string* error);
