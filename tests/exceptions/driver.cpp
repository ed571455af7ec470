// exceptions_driver MODULE [PRELOAD...]
// Loads each PRELOAD library, then MODULE, the way a host process that other
// plug-ins filled with runtime DLLs loads ours; then calls the module's two
// exports. Exit status: 0 when the module caught its own exception and its
// entry guard stopped the escaping one, 1 when it answered otherwise, 2 when
// a library did not load. A module whose unwinder misses its tables ends the
// process from inside the call instead (status 3 under the C runtime's abort).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "se_sdk2/se_records.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: exceptions_driver MODULE [PRELOAD...]\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        if (!LoadLibraryA(argv[i])) {
            std::fprintf(stderr, "%s: cannot load (error %lu)\n", argv[i], GetLastError());
            return 2;
        }
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module) {
        std::fprintf(stderr, "%s: cannot load (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    auto properties = reinterpret_cast<int32_t(SE_CDECL*)(int32_t, SEModuleInfo*)>(
        reinterpret_cast<void*>(GetProcAddress(module, "getModuleProperties")));
    auto make = reinterpret_cast<void*(SE_CDECL*)(int32_t, int32_t, SEHostCallback, void*)>(
        reinterpret_cast<void*>(GetProcAddress(module, "makeModule")));
    if (!properties || !make) {
        std::fprintf(stderr, "%s: missing an export\n", argv[1]);
        return 2;
    }
    SEModuleInfo info{};
    const int32_t found = properties(0, &info);
    const char* name = found == 1 && info.name ? info.name : "(none)";
    std::printf("getModuleProperties: %s\n", name);
    void* object = make(0, MT_AUDIO, nullptr, nullptr);
    std::printf("makeModule: %s\n", object ? "an object" : "null");
    const bool ok = std::strcmp(name, "thrown and caught") == 0 && object == nullptr;
    FreeLibrary(module);
    return ok ? 0 : 1;
}
