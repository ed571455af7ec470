// The files a command writes, checked before it starts: none may be one of
// its inputs or another of its outputs, so a run never overwrites the script
// it reads or keeps one of two files asked for.
#pragma once

#include <string>
#include <vector>

namespace semhost::tool {

// A path given on the command line, with what the message calls it
// ("--csv", "the scenario").
struct NamedPath {
    std::string what;
    std::string path;
};

// True when the two paths name the same file as the system sees it: each
// resolved (links and "..") where it exists, else made absolute and
// normalised; on Windows without regard to case.
bool SamePath(const std::string& a, const std::string& b);

// Empty when every output (those with an empty path are not written) is a
// file of its own; else the message naming both paths.
std::string OutputClash(const std::vector<NamedPath>& inputs,
                        const std::vector<NamedPath>& outputs);

// The command's status once what it printed is flushed; 2 (SE_EXIT_UNUSABLE),
// said on stderr, when stdout could not take it all (a full disk).
int FlushedStdout(int status);

}  // namespace semhost::tool
