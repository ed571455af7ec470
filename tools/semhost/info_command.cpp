// `semhost info LIB [--json]`: what the library declares, isolated.
#include <iostream>
#include <string>

#include "commands.h"
#include "semhost/core/ModuleLibrary.h"
#include "semhost/info/Info.h"

namespace semhost::tool {

std::unique_ptr<ModuleLibrary> LoadOrSay(const std::string& path, std::string* error) {
    IsolatedStep("load " + path);
    auto library = ModuleLibrary::Load(path, error);
    if (!library) std::cerr << "semhost: " << *error << '\n';
    return library;
}

int RunInfoCommand(const InfoOptions& o) {
    auto body = [&o] {
        std::string error;
        auto library = LoadOrSay(o.lib, &error);
        if (library) {
            IsolatedStep("describe " + o.lib +
                         " (getModuleProperties, makeModule, OP_DESCRIBE_PIN)");
            ModuleDescription description;
            if (DescribeModule(*library, &description, &error)) {
                std::cout << (o.json ? InfoJson(description) : InfoText(description));
                return static_cast<int>(description.flags.empty() ? SE_EXIT_OK : SE_EXIT_FAILED);
            }
            std::cerr << "semhost: " << error << '\n';
        }
        if (o.json) std::cout << ErrorJson(o.lib, "unusable", error);
        return static_cast<int>(SE_EXIT_UNUSABLE);
    };
    return RunCommandIsolated(o.lib, o.isolation, body,
                              [&o](const std::string& status, const std::string& how) {
                                  if (o.json)
                                      std::cout << ErrorJson(o.lib, status, o.lib + ": " + how);
                              });
}

}  // namespace semhost::tool
