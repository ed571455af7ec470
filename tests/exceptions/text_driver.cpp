// text_driver MODULE
// Drives se_text_module's GUI object with host answers that a framework built
// without exceptions must survive: wide-text lengths no string or heap can
// hold, and a text longer than any free range of the address space (the
// driver reserves every range of 64 KB or more around that call). It checks
// the lengths the module got and the reports the framework made: each one
// reaches OutputDebugStringA, which raises DBG_PRINTEXCEPTION_C, counted here
// by a vectored handler. Exit status 0 when every case gave what it expected,
// 1 when one did not, 2 when the module did not load; a module whose string
// code ends the process exits from inside the call instead (status 3 under
// the C runtime's abort).
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "se_sdk2/se_records.h"

namespace {

int32_t g_wide_length = 0;     // the host's answer to the first wide-text request
const char* g_text = nullptr;  // the host's answer to a text request
int32_t g_reported = -1;       // what the module wrote to pin 0
int32_t g_reported_text = -1;  // what the module wrote to pin 2
LONG g_debug_strings = 0;      // OutputDebugStringA calls seen

// A text longer than the largest free range left by FillAddressSpace.
constexpr size_t kLongText = 1u << 20;
char g_long_text[kLongText + 1];

LONG CALLBACK CountDebugStrings(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode == DBG_PRINTEXCEPTION_C) {
        InterlockedIncrement(&g_debug_strings);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Reserves every free range of the address space of 64 KB (the allocation
// granularity) or more, so that no allocation of that size can be placed
// until ReleaseAddressSpace. Reserved, not committed: it costs no memory.
void* g_reserved[4096];
int g_reserved_count = 0;

void FillAddressSpace() {
    for (SIZE_T size = SIZE_T{1} << 30; size >= 0x10000; size /= 2) {
        while (g_reserved_count < 4096) {
            void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
            if (!block) break;
            g_reserved[g_reserved_count++] = block;
        }
    }
}

void ReleaseAddressSpace() {
    while (g_reserved_count > 0) VirtualFree(g_reserved[--g_reserved_count], 0, MEM_RELEASE);
}

int32_t SE_CDECL Callback(void*, int32_t opcode, int32_t index, int32_t value, void* ptr, float) {
    if (opcode == GHR_GET_PIN_WIDE_TEXT && !ptr) return g_wide_length;
    if (opcode == GHR_GET_PIN_WIDE_TEXT) {
        auto* text = static_cast<char16_t*>(ptr);
        for (int32_t i = 0; i < value; ++i) text[i] = u'a';
        return 0;
    }
    if (opcode == GHR_GET_PIN_TEXT)
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(g_text));
    if (opcode == GHR_SET_PIN_VALUE && index == 0) g_reported = value;
    if (opcode == GHR_SET_PIN_VALUE && index == 2) g_reported_text = value;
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
    for (size_t i = 0; i < kLongText; ++i) g_long_text[i] = 'a';
    AddVectoredExceptionHandler(1, &CountDebugStrings);
    static const char kText[] = "pin text";
    struct Case {
        int32_t host_length;  // the answer to the first wide-text request
        int32_t expected;     // the wide-text length the module gets
        const char* text;     // the answer to the text request
        bool fill;            // the address space is full during the call
        int32_t expected_text;
        LONG reports;  // the framework's reports (OutputDebugStringA)
    };
    // A wide length no string can hold (beyond max_size), one no 32-bit heap
    // can give, a negative one, and an ordinary one; a long text with room
    // for it, and without.
    const Case cases[] = {
        {INT32_MAX, 0, kText, false, 8, 1},
        {0x3FFFFFF0, 0, kText, false, 8, 1},
        {-1, 0, kText, false, 8, 0},
        {3, 3, kText, false, 8, 0},
        {-1, 0, g_long_text, false, static_cast<int32_t>(kLongText), 0},
        {-1, 0, g_long_text, true, 0, 1},
    };
    int status = 0;
    for (const Case& c : cases) {
        auto* gui = static_cast<SEGuiStruct*>(make(0, MT_GUI, &Callback, nullptr));
        if (!gui) {
            std::fprintf(stderr, "makeModule(MT_GUI) gave null\n");
            return 1;
        }
        g_wide_length = c.host_length;
        g_text = c.text;
        g_reported = g_reported_text = -1;
        g_debug_strings = 0;
        if (c.fill) FillAddressSpace();
        gui->dispatcher(gui, GOP_PIN_CHANGED, 1, 0, nullptr, 0.0f);
        ReleaseAddressSpace();
        gui->dispatcher(gui, GOP_CLOSE, 0, 0, nullptr, 0.0f);
        std::printf(
            "host wide length %ld, text of %ld%s: module got %ld and %ld (expected %ld and %ld), "
            "%ld reports (expected %ld)\n",
            static_cast<long>(c.host_length), static_cast<long>(std::strlen(c.text)),
            c.fill ? " with the address space full" : "", static_cast<long>(g_reported),
            static_cast<long>(g_reported_text), static_cast<long>(c.expected),
            static_cast<long>(c.expected_text), static_cast<long>(g_debug_strings),
            static_cast<long>(c.reports));
        if (g_reported != c.expected || g_reported_text != c.expected_text ||
            g_debug_strings != c.reports) {
            status = 1;
        }
    }
    FreeLibrary(module);
    return status;
}
