// The options of each subcommand on the command line (CLI11), into the
// struct its body takes (commands.h). Each Add function registers them on
// the subcommand and, when it is chosen, sets action to its body.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace semhost::tool {

using Action = std::function<int()>;

void AddInfoOptions(CLI::App* info, Action& action);
void AddRunOptions(CLI::App* run, Action& action);
void AddValidateOptions(CLI::App* validate, Action& action);
void AddProbeReportOptions(CLI::App* probe_report, Action& action);

}  // namespace semhost::tool
