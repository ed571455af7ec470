/*
 * Samples the memory and handles the running process holds, and makes and deletes temporary copies
 * of a file. The measuring function and the text that names its units branch on the same platform
 * macro, so a change to what is counted has to be made in both. A successful copy belongs to the
 * caller, who deletes it with RemoveFile.
 */
#include "ProcessProbe.h"

#include <cstdio>
#include <fstream>

#if defined(_WIN32)
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32 (K32GetProcessMemoryInfo)
#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>
#else
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>
#endif

#if !defined(_WIN32) && defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's count of the heap in use (its header is not installed
// for every target).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace semhost::validate {

ProcessUse MeasureProcess() {
    ProcessUse use;
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // A query that fails leaves its field at 0; no error is reported.
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        use.memory = static_cast<int64_t>(counters.PagefileUsage);
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) use.handles = handles;
#else
    // The heap in use, not the mapped size: under AddressSanitizer freed
    // blocks wait in a quarantine, so the mappings grow whatever is freed.
#if defined(__SANITIZE_ADDRESS__)
    use.memory = static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    // Large blocks that malloc maps separately are not in uordblks, so hblkhd is added.
    struct mallinfo2 info = mallinfo2();
    use.memory = static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
    // The entries read include ".", ".." and the descriptor opendir itself holds, a constant three
    // that cancels when two samples are compared.
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds)) ++use.handles;
        closedir(fds);
    }
#endif
    return use;
}

const char* ProcessUseText() {
#if defined(_WIN32)
    return "committed memory (PagefileUsage) and handle count";
#else
    return "heap bytes in use and open file descriptors";
#endif
}

std::string CopyToTemp(const std::string& path, const std::string& tag, std::string* error) {
#if defined(_WIN32)
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(sizeof folder, folder);
    std::string directory = length ? std::string(folder, length) : ".\\";
    unsigned long pid = GetCurrentProcessId();
#else
    std::string directory = "/tmp/";
    unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    // Either separator ends the directory part: with pid 42 and tag "x", "/a/b.so" becomes
    // "/tmp/semhost_42_x_b.so".
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string copy = directory + "semhost_" + std::to_string(pid) + "_" + tag + "_" + name;
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    if (!in || !out) {
        *error = path + ": cannot copy to " + copy;
        return "";
    }
    // Inserting no characters sets failbit, so an empty source file ends as a failed copy.
    out << in.rdbuf();
    // Closing flushes the buffer, so a late write error, such as a full disk, shows in the test
    // below.
    out.close();
    if (!out) {
        *error = path + ": cannot write the copy " + copy;
        RemoveFile(copy);
        return "";
    }
    return copy;
}

void RemoveFile(const std::string& path) {
    std::remove(path.c_str());
}

}  // namespace semhost::validate
