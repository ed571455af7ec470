// The output paths of a command against its inputs and each other
// (output_paths.h).
#include "output_paths.h"

#include "semhost/isolate/Isolation.h"

#include <algorithm>
#include <cwctype>
#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace semhost::tool {
namespace {

namespace fs = std::filesystem;

// The path as the system resolves it; a part that does not exist yet is
// only normalised.
fs::path Resolved(const std::string& text) {
    std::error_code error;
    fs::path path = fs::absolute(fs::path(text), error);
    if (error) path = fs::path(text);
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
}

}  // namespace

bool SamePath(const std::string& a, const std::string& b) {
    fs::path::string_type ra, rb;
    try {
        ra = Resolved(a).native();
        rb = Resolved(b).native();
    } catch (const std::exception&) {
        return a == b;  // a name the system's code page cannot hold: as written
    }
#if defined(_WIN32)
    // NTFS and wine's view of a Unix file system alike find a file whatever
    // the case of its name.
    auto lower = [](auto& text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    };
    lower(ra);
    lower(rb);
#endif
    return ra == rb;
}

std::string OutputClash(const std::vector<NamedPath>& inputs,
                        const std::vector<NamedPath>& outputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const NamedPath& out = outputs[i];
        if (out.path.empty()) continue;
        for (const NamedPath& in : inputs) {
            if (!in.path.empty() && SamePath(out.path, in.path))
                return out.what + " " + out.path + " is " + in.what + " " + in.path +
                       ": writing it would overwrite an input";
        }
        for (size_t j = 0; j < i; ++j) {
            const NamedPath& other = outputs[j];
            if (!other.path.empty() && SamePath(out.path, other.path))
                return other.what + " " + other.path + " and " + out.what + " " + out.path +
                       " are the same file: one would overwrite the other";
        }
    }
    return {};
}

int FlushedStdout(int status) {
    if (std::cout.flush()) return status;
    std::cerr << "semhost: stdout: cannot write the output\n";
    return static_cast<int>(semhost::SE_EXIT_UNUSABLE);
}

}  // namespace semhost::tool
