// `semhost info LIB [--json]`: what the library declares, isolated.
#include <iostream>
#include <string>

#include "commands.h"
#include "semhost/core/ImageFile.h"
#include "semhost/core/ModuleLibrary.h"
#include "semhost/info/Info.h"

namespace semhost::tool {

// The step is named before the load starts, so a library that crashes or hangs while loading has
// its step on record. `error` must not be null, as it is read on failure; the caller can use the
// same text again, as RunInfoCommand does for its JSON.
std::unique_ptr<ModuleLibrary> LoadOrSay(const std::string& path, std::string* error) {
    IsolatedStep("load " + path);
    auto library = ModuleLibrary::Load(path, error);
    if (!library) std::cerr << "semhost: " << *error << '\n';
    return library;
}

void NoteSanitizerMismatch(const std::string& lib) {
#if !defined(_WIN32)
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kSanitizedHost = true;
#else
    constexpr bool kSanitizedHost = false;
#endif
    const std::string note = SanitizerNote(lib, CheckLibraryHeader(lib), kSanitizedHost);
    if (!note.empty()) std::cerr << "semhost: note: " << note << '\n';
#else
    (void)lib;
#endif
}

int RunInfoCommand(const InfoOptions& o) {
    // An empty `child` marks the parent; without the test a child would print the note a second
    // time.
    if (o.isolation.child.empty()) NoteSanitizerMismatch(o.lib);
    auto body = [&o] {
        std::string error;
        auto library = LoadOrSay(o.lib, &error);
        if (library) {
            IsolatedStep("describe " + o.lib +
                         " (getModuleProperties, makeModule, OP_DESCRIBE_PIN)");
            ModuleDescription description;
            if (DescribeModule(*library, &description, &error)) {
                std::cout << (o.json ? InfoJson(description) : InfoText(description));
                // A module whose description carries flags is still printed in full, but the exit
                // status is that of a failure.
                return static_cast<int>(description.flags.empty() ? SE_EXIT_OK : SE_EXIT_FAILED);
            }
            std::cerr << "semhost: " << error << '\n';
        }
        // Reached when either loading or describing failed, with `error` holding the reason from
        // whichever it was.
        if (o.json) std::cout << ErrorJson(o.lib, "unusable", error);
        return static_cast<int>(SE_EXIT_UNUSABLE);
    };
    return RunCommandIsolated(o.lib, o.isolation, body,
                              [&o](const std::string& status, const std::string& how) {
                                  // Covers the endings in which body could not print its own
                                  // result, so --json yields a JSON document then too.
                                  if (o.json)
                                      std::cout << ErrorJson(o.lib, status, o.lib + ": " + how);
                              });
}

}  // namespace semhost::tool
