// Reports of a validation run: one line a check, the summary, JSON, and the
// exit status.
#include <nlohmann/json.hpp>

#include "semhost/isolate/Isolation.h"
#include "semhost/validate/Validate.h"

namespace semhost {
namespace {

struct StatusWords {
    const char* line;  // the word a report line starts with
    const char* json;  // the status in --json
};

// Indexed by CheckStatus.
const StatusWords kWords[] = {
    {"PASS", "passed"},   {"WARN", "warning"}, {"FAIL", "failed"},    {"SKIP", "skipped"},
    {"CRASH", "crashed"}, {"HANG", "hung"},    {"NOTRUN", "not run"}, {"LIMIT", "tool limit"},
};

// Holds only while ToolLimit is the last enumerator. It checks the number of rows, not their
// order, so a status inserted in the middle needs its row at the same position.
static_assert(sizeof kWords / sizeof kWords[0] == static_cast<size_t>(CheckStatus::ToolLimit) + 1,
              "a word for every status");

// The index is not range checked: the status must be one of the enumerators.
const StatusWords& Words(CheckStatus status) {
    return kWords[static_cast<int>(status)];
}

struct Counts {
    size_t passed = 0, failed = 0, crashed = 0, hung = 0, skipped = 0, not_run = 0, limit = 0;
};

// A warning counts as passed, so PASS, WARN and SKIP give passed 2 and skipped 1. The switch has
// no default, which lets a compiler warn when a new status has no case.
Counts Count(const std::vector<CheckReport>& reports) {
    Counts counts;
    for (const auto& r : reports) {
        switch (r.result.status) {
            case CheckStatus::Passed:
            case CheckStatus::Warning:
                ++counts.passed;
                break;
            case CheckStatus::Failed:
                ++counts.failed;
                break;
            case CheckStatus::Crashed:
                ++counts.crashed;
                break;
            case CheckStatus::Hung:
                ++counts.hung;
                break;
            case CheckStatus::Skipped:
                ++counts.skipped;
                break;
            case CheckStatus::NotRun:
                ++counts.not_run;
                break;
            case CheckStatus::ToolLimit:
                ++counts.limit;
                break;
        }
    }
    return counts;
}

}  // namespace

// A passed check's message is dropped; every other status, warnings included, prints its own.
std::string ReportLine(const CheckReport& report) {
    if (report.result.status == CheckStatus::Passed) return "PASS " + report.name;
    return std::string(Words(report.result.status).line) + " " + report.name + ": " +
           report.result.message;
}

// The tool-limit part appears only when its count is not zero, while the other six counts are
// printed even at 0.
std::string SummaryLine(const std::vector<CheckReport>& reports) {
    Counts n = Count(reports);
    return std::to_string(n.passed) + " passed, " + std::to_string(n.failed) + " failed, " +
           std::to_string(n.crashed) + " crashed, " + std::to_string(n.hung) + " hung, " +
           std::to_string(n.skipped) + " skipped, " + std::to_string(n.not_run) + " not run" +
           (n.limit ? ", " + std::to_string(n.limit) + " at the tool's limit" : "");
}

// Skipped checks and warnings do not fail a run, but a check that was not run does. An empty list
// has not failed.
bool AnyFailed(const std::vector<CheckReport>& reports) {
    Counts n = Count(reports);
    return n.failed + n.crashed + n.hung + n.not_run + n.limit > 0;
}

// One status stands for the whole run, so the order of these tests is the precedence: one hung and
// two crashed checks give SE_EXIT_HUNG. Failed and not-run checks matter only when none of the
// three above occurred.
int ExitStatus(const std::vector<CheckReport>& reports) {
    Counts n = Count(reports);
    if (n.hung) return SE_EXIT_HUNG;
    if (n.crashed) return SE_EXIT_CRASHED;
    if (n.limit) return SE_EXIT_TOOL_LIMIT;
    return AnyFailed(reports) ? SE_EXIT_FAILED : SE_EXIT_OK;
}

std::string ReportJson(const std::vector<CheckReport>& reports, const ValidateOptions& options) {
    nlohmann::json checks = nlohmann::json::array();
    for (const auto& r : reports) {
        // Stays empty when no catalogue row has the report's name.
        std::string description;
        for (const auto& info : ValidationChecks())
            if (r.name == info.name) description = info.description;
        // The status keeps "warning" apart from "passed", although the "passed" total below
        // includes both; a reader that adds up statuses must allow for that.
        checks.push_back({{"name", r.name},
                          {"description", description},
                          {"status", Words(r.result.status).json},
                          {"message", r.result.message}});
    }
    Counts n = Count(reports);
    nlohmann::json doc = {{"library", options.library_path},
                          {"seed", options.seed},
                          {"instances", options.instances},
                          {"checks", checks},
                          {"passed", n.passed},
                          {"failed", n.failed},
                          {"crashed", n.crashed},
                          {"hung", n.hung},
                          {"skipped", n.skipped},
                          {"not_run", n.not_run},
                          {"tool_limit", n.limit}};
    // Module texts may hold any bytes; replace what is not UTF-8.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// An empty `listed` lists every check; it is tested first because calling an empty std::function
// throws.
std::string CatalogueJson(const std::function<bool(const CheckInfo&)>& listed) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& info : ValidationChecks()) {
        if (listed && !listed(info)) continue;
        // A check without a dependency gets a JSON null, so the key is present in each entry.
        list.push_back({{"name", info.name},
                        {"description", info.description},
                        {"depends", info.depends ? nlohmann::json(info.depends) : nullptr}});
    }
    // Unlike ReportJson, this uses dump's default strict handling, which throws on invalid UTF-8,
    // so catalogue texts must be valid UTF-8.
    return list.dump(2) + "\n";
}

}  // namespace semhost
