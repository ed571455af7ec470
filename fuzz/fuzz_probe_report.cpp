// libFuzzer target: se_probe's report as `semhost probe-report FILE` reads
// it: the checked JSON reader (ParseReportJson, Field) and the command that
// prints the report (RunProbeReportCommand), on the bytes written to a file.
//
// The command answers 0 (no contract break) or 1 (breaks) having printed the
// report and nothing on stderr, or 2 having printed nothing but one line
// "semhost: FILE: why" on stderr. The reader refuses what it does not read
// with a reason, and what it reads nests no deeper than its limit.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "InputFile.h"
#include "report_json.h"

// `semhost probe-report FILE` (probe_command.cpp). Declared in commands.h
// beside the other commands, whose header needs the isolation and validation
// rooms; a declaration that differs from the definition does not link.
namespace semhost::tool {
int RunProbeReportCommand(const std::string& file);
}  // namespace semhost::tool

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_probe_report: %s\n", what.c_str());
    std::abort();
}

// The nesting depth of a parsed value, walked without recursion.
int Depth(const nlohmann::json& root) {
    int deepest = 0;
    std::vector<std::pair<const nlohmann::json*, int>> open{{&root, 1}};
    while (!open.empty()) {
        const auto [value, depth] = open.back();
        open.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth);
        for (const auto& element : *value) open.emplace_back(&element, depth + 1);
    }
    return deepest;
}

// Runs the command with its two streams captured.
int RunCommand(const std::string& path, std::string* out, std::string* err) {
    std::ostringstream out_text, err_text;
    std::streambuf* const old_out = std::cout.rdbuf(out_text.rdbuf());
    std::streambuf* const old_err = std::cerr.rdbuf(err_text.rdbuf());
    const int status = semhost::tool::RunProbeReportCommand(path);
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    *out = out_text.str();
    *err = err_text.str();
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sefuzz::InputFile file("fuzz_probe_report", ".json");
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json parsed;
    std::string error;
    if (semhost::tool::ParseReportJson(text, &parsed, &error)) {
        if (Depth(parsed) > semhost::tool::kMaxReportDepth)
            Fail("a value nested " + std::to_string(Depth(parsed)) + " deep was built");
    } else if (error.empty()) {
        Fail("refused without a reason");
    }

    const std::string& path = file.Write(data, size);
    std::string out, err;
    const int status = RunCommand(path, &out, &err);
    if (status == 0 || status == 1) {
        if (!err.empty()) Fail("exit " + std::to_string(status) + " with stderr: " + err);
        if (out.rfind("se_probe report " + path + " ", 0) != 0)
            Fail("exit " + std::to_string(status) + " without the report: " + out);
    } else if (status == 2) {
        if (!out.empty()) Fail("exit 2 with output: " + out);
        const std::string prefix = "semhost: " + path + ": ";
        if (err.rfind(prefix, 0) != 0 || err.size() <= prefix.size() + 1 || err.back() != '\n' ||
            err.find('\n') != err.size() - 1)
            Fail("exit 2 without one line naming the file: " + err);
    } else {
        Fail("exit " + std::to_string(status));
    }
    return 0;
}
