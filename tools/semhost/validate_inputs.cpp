// The libraries validate's arguments name (validate_inputs.h).
#include "validate_inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "semhost/validate/Validate.h"

namespace semhost::tool {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) {
#if defined(_WIN32)
    // Elsewhere a backslash is an ordinary character in a file name, so it separates folders only
    // here.
    if (c == '\\') return true;
#endif
    return c == '/';
}

bool IsPattern(const std::string& text) {
    return text.find_first_of("*?[") != std::string::npos;
}

// The names in folder `dir` (spelt as given; empty: the current folder) that
// `keep` accepts, sorted.
template <typename Keep>
std::vector<std::string> Entries(const std::string& dir, Keep keep) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the iterator is then
    // at its end and the result is empty. A range-for would throw on a failed step.
    fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (keep(name, *it)) names.push_back(name);
    }
    // Directory order is unspecified, so sorting is what makes the order of the runs repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// "dir/name" with dir as the user spelt it.
std::string Joined(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    // Both "mods" and "mods/" give "mods/a.so".
    return dir + (IsSeparator(dir.back()) ? "" : "/") + name;
}

std::vector<std::string> FolderModules(const std::string& dir) {
    const std::string suffix = ModuleSuffix();
    std::vector<std::string> paths;
    for (const std::string& name :
         Entries(dir, [&](const std::string&n, const fs::directory_entry&entry) {
             std::error_code ec;
             // The size test comes first because the subtraction would wrap for a shorter name.
             // Being strict, it also leaves out a file called just ".so". For "liba.so" the
             // compare starts at 7 - 3 = 4.
             return n.size() > suffix.size() &&
                    n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                    !entry.is_directory(ec);
         }))
        paths.push_back(Joined(dir, name));
    return paths;
}

// The paths matching `pattern`, a component at a time: each component with a
// wildcard is matched against the names in the folders so far.
std::vector<std::string> Matches(const std::string& pattern) {
    std::vector<std::string> prefixes{""};
    size_t start = 0;
    while (start < pattern.size() && IsSeparator(pattern[start])) ++start;
    prefixes[0] = pattern.substr(0, start);  // the root, when absolute
    while (start < pattern.size() && !prefixes.empty()) {
        size_t end = start;
        while (end < pattern.size() && !IsSeparator(pattern[end])) ++end;
        const std::string part = pattern.substr(start, end - start);
        const bool last = end >= pattern.size();
        std::vector<std::string> next;
        for (const std::string& prefix : prefixes) {
            if (!IsPattern(part)) {
                std::error_code ec;
                // A literal folder in the middle is appended unchecked; if it doesn't exist, a
                // later component finds nothing under it and the prefix drops out.
                if (!last || fs::exists(fs::path(prefix + part), ec))
                    next.push_back(prefix + part + (last ? "" : "/"));
                continue;
            }
            for (const std::string& name :
                 Entries(prefix, [&](const std::string&n, const fs::directory_entry&entry) {
                     std::error_code ec;
                     if (n[0] == '.' && part[0] != '.') return false;
                     if (!semhost::NameMatches(part, n)) return false;
                     // Folders are kept while components remain to be matched inside them; the
                     // last component takes what is not a folder.
                     return last ? !entry.is_directory(ec) : entry.is_directory(ec);
                 }))
                next.push_back(prefix + name + (last ? "" : "/"));
        }
        prefixes = std::move(next);
        start = end;
        while (start < pattern.size() && IsSeparator(pattern[start])) ++start;
    }
    return prefixes;
}

}  // namespace

const char* ModuleSuffix() {
#if defined(_WIN32)
    return ".sem";
#else
    return ".so";
#endif
}

std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs, std::string* error) {
    std::vector<std::string> libraries;
    for (const std::string& input : inputs) {
        std::error_code ec;
        const fs::path path = fs::path(input);
        std::vector<std::string> found;
        if (!input.empty() && fs::is_directory(path, ec)) {
            found = FolderModules(input);
            if (found.empty()) {
                *error =
                    input + ": a folder with no module library (*" + ModuleSuffix() + ") in it";
                return {};
            }
        } else if (IsPattern(input) && !fs::exists(path, ec)) {
            found = Matches(input);
            if (found.empty()) {
                *error = input + ": no file matches this pattern";
                // Libraries from earlier inputs are dropped too, since the caller recognises
                // failure by the empty result.
                return {};
            }
        } else {
            // Existence is not checked here, so a mistyped path is passed on as a library.
            found = {input};
        }
        // Duplicates stay: "mods mods/a.so" lists mods/a.so twice.
        libraries.insert(libraries.end(), found.begin(), found.end());
    }
    return libraries;
}

}  // namespace semhost::tool
