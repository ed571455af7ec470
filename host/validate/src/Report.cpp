// Reports of a validation run: one line a check, the summary, and JSON.
#include <nlohmann/json.hpp>

#include "semhost/Validate.h"

namespace semhost {

std::string ReportLine(const CheckReport& report) {
    const char* word = "PASS";
    switch (report.result.status) {
        case CheckStatus::Passed:
            return "PASS " + report.name;
        case CheckStatus::Warning:
            word = "WARN";
            break;
        case CheckStatus::Failed:
            word = "FAIL";
            break;
        case CheckStatus::Skipped:
            word = "SKIP";
            break;
    }
    return std::string(word) + " " + report.name + ": " + report.result.message;
}

namespace {
struct Counts {
    size_t passed = 0, failed = 0, skipped = 0;
};
Counts Count(const std::vector<CheckReport>& reports) {
    Counts counts;
    for (const auto& r : reports) {
        if (r.result.status == CheckStatus::Failed)
            ++counts.failed;
        else if (r.result.status == CheckStatus::Skipped)
            ++counts.skipped;
        else
            ++counts.passed;
    }
    return counts;
}
}  // namespace

std::string SummaryLine(const std::vector<CheckReport>& reports) {
    Counts n = Count(reports);
    return std::to_string(n.passed) + " passed, " + std::to_string(n.failed) + " failed, " +
           std::to_string(n.skipped) + " skipped";
}

bool AnyFailed(const std::vector<CheckReport>& reports) {
    return Count(reports).failed > 0;
}

std::string ReportJson(const std::vector<CheckReport>& reports, const ValidateOptions& options) {
    static const char* const kStatus[] = {"passed", "warning", "failed", "skipped"};
    nlohmann::json checks = nlohmann::json::array();
    for (const auto& r : reports) {
        std::string description;
        for (const auto& info : ValidationChecks())
            if (r.name == info.name) description = info.description;
        checks.push_back({{"name", r.name},
                          {"description", description},
                          {"status", kStatus[static_cast<int>(r.result.status)]},
                          {"message", r.result.message}});
    }
    Counts n = Count(reports);
    nlohmann::json doc = {{"library", options.library_path},
                          {"seed", options.seed},
                          {"instances", options.instances},
                          {"checks", checks},
                          {"passed", n.passed},
                          {"failed", n.failed},
                          {"skipped", n.skipped}};
    // Module texts may hold any bytes; replace what is not UTF-8.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
}  // namespace semhost
