// semhost: load a module library, show what it declares, and drive it through
// scenario scripts in virtual time.
//
//   semhost info LIB [--json] [--timeout S] [--in-process]
//   semhost run LIB SCENARIO [--csv FILE] [--svg FILE] [--wav FILE] [--host-profile FILE.json]
//                            [--timeout S] [--in-process]
//   semhost validate LIB [--only CHECK] [--skip CHECK] [--json FILE] ...   (or --list)
//   semhost probe-report FILE.json
//   semhost help [COMMAND]      semhost --version
//
// Every command that calls into a module runs it in a child process, loading
// included (semhost/isolate/Isolation.h), so a crash or hang of the module ends with
// its own exit status (the table is in semhost/isolate/Isolation.h and
// docs/semhost.md). The work is done in host/; each subcommand here only
// parses its options and prints.
//
// Each subcommand is a row of kCommands, whose Add function
// (command_options.cpp) registers its options into the struct its body takes
// (commands.h) and, when it is chosen, sets `action` to that body. CLI11 is
// slow to compile: this source and command_options.cpp are the only two that
// include it.
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "command_options.h"
#include "semhost/isolate/Isolation.h"

#if defined(__SANITIZE_ADDRESS__)
// The framework's nothrow allocation answers an impossible size with null, as
// a module expects; without this the sanitizer would end the tool there. A
// fault the sanitizers stop (a module's, as a rule: an isolated child's is
// reported by its parent whatever the status) ends with the status of a
// crash, 3, not their default 1, which reads as a failed check.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:exitcode=3";
}
extern "C" const char* __ubsan_default_options() {
    return "exitcode=3";
}
#endif

namespace {

using namespace semhost::tool;

std::string HelpTopics();
int Help(const CLI::App& app, const std::string& topic);

void AddHelpOptions(CLI::App* help, Action& action) {
    auto topic = std::make_shared<std::string>();
    help->add_option("COMMAND", *topic, HelpTopics());
    help->callback([&action, help, topic] {
        action = [help, topic] { return Help(*help->get_parent(), *topic); };
    });
}

// The subcommands, in the order help lists them; help itself is the last.
struct Command {
    const char* name;
    const char* description;
    void (*add)(CLI::App* command, Action& action);
};
const Command kCommands[] = {
    {"info", "Show the module properties and the pin table of LIB", AddInfoOptions},
    {"run", "Drive LIB through a scenario script in virtual time", AddRunOptions},
    {"validate", "Run the host-contract checks against LIB", AddValidateOptions},
    {"probe-report", "Print a se_probe report and compare it with the stand-in host",
     AddProbeReportOptions},
    {"help", "Show the help of semhost or of COMMAND", AddHelpOptions},
};

bool IsCommand(const std::string& word) {
    for (const Command& command : kCommands)
        if (word == command.name) return true;
    return false;
}

// "info, run, validate, probe-report, help": every command, for an unknown one.
std::string CommandList() {
    std::string list;
    for (const Command& command : kCommands)
        list += (list.empty() ? "" : ", ") + std::string(command.name);
    return list;
}

// "info, run, validate or probe-report": the commands help tells of.
std::string HelpTopics() {
    std::string list;
    const size_t topics = std::size(kCommands) - 1;  // all but the last, help itself
    for (size_t i = 0; i < topics; ++i)
        list += std::string(i == 0 ? "" : i + 1 == topics ? " or " : ", ") + kCommands[i].name;
    return list;
}

int UnknownCommand(const std::string& word) {
    std::cerr << "semhost: unknown command \"" << word << "\" (the commands: " << CommandList()
              << ")\n";
    return semhost::SE_EXIT_UNUSABLE;
}

int Help(const CLI::App& app, const std::string& topic) {
    if (topic.empty()) {
        // The formatter's own: App::help would give the chosen subcommand's,
        // help's.
        std::cout << app.get_formatter()->make_help(&app, app.get_name(),
                                                    CLI::AppFormatMode::Normal);
        return semhost::SE_EXIT_OK;
    }
    if (!IsCommand(topic)) return UnknownCommand(topic);
    std::cout << app.get_subcommand(topic)->help();
    return semhost::SE_EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes as natively: UTF-8 text (the console told so), and lines
    // that end in "\n" alone rather than the text mode's "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
#endif
    CLI::App app{"semhost: the stand-in host for module libraries"};
    app.require_subcommand(1);
    // Under wine, CLI11 would read an absolute Unix path ("/work/...") as a
    // Windows-style "/option"; subcommands inherit this setting.
    app.allow_windows_style_options(false);
    // Listed in the help; answered below before CLI11 parses anything.
    app.set_version_flag("-V,--version", std::string("semhost ") + SE_VERSION,
                         "print the version (semhost X.Y.Z) and exit");
    Action action;
    for (const Command& command : kCommands)
        command.add(app.add_subcommand(command.name, command.description), action);

    // What CLI11 would call "a subcommand is required" gets a plainer answer.
    if (argc >= 2) {
        std::string first = argv[1];
        if (first == "--version" || first == "-V") {
            std::cout << "semhost " << SE_VERSION << '\n';
            return semhost::SE_EXIT_OK;
        }
        if (!first.empty() && first[0] != '-' && !IsCommand(first)) return UnknownCommand(first);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return semhost::SE_EXIT_UNUSABLE;
    }
    if (!action) return semhost::SE_EXIT_UNUSABLE;
    // The tool's own memory running out outside a guarded body (reading the
    // inputs, say) is its limit too: status 5, never an uncaught exception.
    try {
        return action();
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "semhost: " << semhost::OutOfMemoryText() << '\n';
        return semhost::SE_EXIT_TOOL_LIMIT;
    } catch (const std::exception& e) {
        // No other exception is meant to leave a command; should one, it is
        // said, not an abort.
        std::cout.flush();
        std::cerr << "semhost: an error of this tool: " << e.what() << '\n';
        return semhost::SE_EXIT_UNUSABLE;
    }
}
