// A scenario set up like a measured host: the statements a se_probe
// report's measurements stand for, put before the script's own.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "ScenarioValues.h"
#include "semhost/scenario/Scenario.h"

namespace semhost {
namespace {

const StatementKind* KindOf(std::string_view keyword) {
    for (const StatementKind& kind : ScenarioStatements())
        if (keyword == kind.keyword) return &kind;
    return nullptr;
}

}  // namespace

void ApplyHostProfile(const HostProfile& profile, const std::string& source, Scenario& scenario,
                      std::vector<std::string>* notes) {
    std::vector<Statement> settings;
    auto add = [&](const char* keyword, int64_t number) {
        const std::string text = keyword + (" " + std::to_string(number));
        Statement s;
        s.kind = KindOf(keyword);
        s.number = number;
        s.text = text + " (host profile " + source + ")";
        settings.push_back(s);
        notes->push_back("host profile: " + text);
    };
    // The idle interval in the range `idle-interval` takes; beyond it the
    // stand-in host keeps its own, and the note says so.
    if (profile.idle_ms > INT32_MAX) {
        notes->push_back("host profile: the idle interval " + std::to_string(profile.idle_ms) +
                         " ms is beyond what the stand-in host takes (1.." +
                         std::to_string(INT32_MAX) + " ms); not set");
    } else if (profile.idle_ms > 0) {
        add("idle-interval", profile.idle_ms);
    }
    if (profile.block_size > scenario::kMaxBlockSamples) {
        notes->push_back("host profile: the block size " + std::to_string(profile.block_size) +
                         " is beyond the stand-in host's longest block (" +
                         std::to_string(scenario::kMaxBlockSamples) + " samples); cut to it");
    }
    if (profile.block_size > 0) {
        add("block-size", std::clamp<int64_t>(profile.block_size, 1, scenario::kMaxBlockSamples));
    }
    notes->push_back(
        "host profile: the stand-in host has no setting for the floating-point state, the threads "
        "or the stack alignment on entry; they stay as this process has them");
    // After the `module` line, which must stay first.
    auto at = scenario.statements.begin();
    if (at != scenario.statements.end() && at->Is("module")) ++at;
    const int line = at != scenario.statements.end() ? at->line : 0;
    for (auto& s : settings) s.line = line;
    scenario.statements.insert(at, settings.begin(), settings.end());
}

}  // namespace semhost
