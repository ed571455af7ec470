// text_driver MODULE
// Drives se_text_module's GUI object with host answers for the wide-text
// length that a framework built without exceptions must survive, and checks
// the length the module got for each. Exit status 0 when every case gave the
// expected length, 1 when one did not, 2 when the module did not load; a
// module whose string code ends the process exits from inside the call
// instead (status 3 under the C runtime's abort).
#include <windows.h>

#include <climits>
#include <cstdio>

#include "se_sdk2/se_records.h"

namespace {

int32_t g_wide_length = 0;  // the host's answer to the first wide-text request
int32_t g_reported = -1;    // what the module wrote to pin 0

int32_t SE_CDECL Callback(void*, int32_t opcode, int32_t index, int32_t value, void* ptr, float) {
    if (opcode == GHR_GET_PIN_WIDE_TEXT && !ptr) return g_wide_length;
    if (opcode == GHR_GET_PIN_WIDE_TEXT) {
        auto* text = static_cast<char16_t*>(ptr);
        for (int32_t i = 0; i < value; ++i) text[i] = u'a';
        return 0;
    }
    if (opcode == GHR_GET_PIN_TEXT) {
        static const char kText[] = "pin text";
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(kText));
    }
    if (opcode == GHR_SET_PIN_VALUE && index == 0) g_reported = value;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: text_driver MODULE\n");
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    auto make = module
                    ? reinterpret_cast<void*(SE_CDECL*)(int32_t, int32_t, SEHostCallback, void*)>(
                          reinterpret_cast<void*>(GetProcAddress(module, "makeModule")))
                    : nullptr;
    if (!make) {
        std::fprintf(stderr, "%s: cannot load, or no makeModule\n", argv[1]);
        return 2;
    }
    struct Case {
        int32_t host_length;  // the answer to the first request
        int32_t expected;     // the length the module gets
    };
    // A length no string can hold (beyond max_size), one no 32-bit heap can
    // give, a negative one, and an ordinary one.
    const Case cases[] = {{INT32_MAX, 0}, {0x3FFFFFF0, 0}, {-1, 0}, {3, 3}};
    int status = 0;
    for (const Case& c : cases) {
        auto* gui = static_cast<SEGuiStruct*>(make(0, MT_GUI, &Callback, nullptr));
        if (!gui) {
            std::fprintf(stderr, "makeModule(MT_GUI) gave null\n");
            return 1;
        }
        g_wide_length = c.host_length;
        g_reported = -1;
        gui->dispatcher(gui, GOP_PIN_CHANGED, 1, 0, nullptr, 0.0f);
        gui->dispatcher(gui, GOP_CLOSE, 0, 0, nullptr, 0.0f);
        std::printf("host length %ld: module got %ld (expected %ld)\n",
                    static_cast<long>(c.host_length), static_cast<long>(g_reported),
                    static_cast<long>(c.expected));
        if (g_reported != c.expected) status = 1;
    }
    FreeLibrary(module);
    return status;
}
