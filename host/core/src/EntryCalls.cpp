/*
 * Forwards the host's calls to a module's entry points, either directly or, while one process-wide
 * flag is set, over a deliberately misaligned stack. On that second path the arguments are turned
 * into 32-bit words and an assembly routine copies them to the stack and makes the call, which
 * ties it to 32-bit x86. The flag is read on each call, so a change applies from the next one.
 * Process and Event also hold an audio scope around the module's code on either path.
 */
#include "semhost/core/EntryCalls.h"

#include <cstring>

#include "semhost/core/AudioCalls.h"

namespace semhost::gate {
namespace {

bool g_misaligned = false;

// Calls code(args[0], ..., args[count - 1]) as cdecl (or stdcall: the stack
// is restored from the frame either way) with the stack at the call 4 bytes
// past a 16-byte boundary, so the callee is entered with it aligned to 4 only.
// Returns what the callee left in eax.
__attribute__((naked, noinline)) uint32_t CallOnMisalignedStack(const void* /*code*/,
                                                                const uint32_t* /*args*/,
                                                                uint32_t /*count*/) {
    // With esp at 0x1000 after the pushes and 3 arguments, 0x1000 - 12 - 32 is 0xFD4, rounded down
    // to 0xFD0, plus 4 gives 0xFD4: the arguments fill 0xFD4 to 0xFDF, clear of the saved
    // registers. Being naked, the function has to save esi and edi itself, as rep movsl overwrites
    // them. The callee must preserve ebp, through which they are found again.
    __asm__(
        "push %ebp\n\t"
        "mov %esp, %ebp\n\t"
        "push %esi\n\t"
        "push %edi\n\t"
        "mov 16(%ebp), %ecx\n\t"  // count
        "mov 12(%ebp), %esi\n\t"  // args
        "lea 0(,%ecx,4), %eax\n\t"
        "mov %esp, %edx\n\t"
        "sub %eax, %edx\n\t"
        "sub $32, %edx\n\t"
        "and $-16, %edx\n\t"
        "add $4, %edx\n\t"
        "mov %edx, %esp\n\t"
        "mov %edx, %edi\n\t"
        "cld\n\t"
        "rep movsl\n\t"
        "call *8(%ebp)\n\t"
        "lea -8(%ebp), %esp\n\t"
        "pop %edi\n\t"
        "pop %esi\n\t"
        "pop %ebp\n\t"
        "ret\n\t");
}

template <typename Fn>
const void* Code(Fn fn) {
    // Copying the bytes avoids a cast between function and object pointers, and the assertion
    // ensures that they are the same size.
    const void* code;
    static_assert(sizeof code == sizeof fn);
    std::memcpy(&code, &fn, sizeof code);
    return code;
}

uint32_t Word(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Passes the bit pattern, as the callee reads a float from its stack word: 1.0f becomes
// 0x3F800000, where a numeric cast would give 1.
uint32_t Word(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t Word(int32_t value) {
    return static_cast<uint32_t>(value);
}

template <typename Fn, typename... Args>
uint32_t Misaligned(Fn fn, Args... args) {
    // Braced initialization keeps the order, so words[0] is the first argument and lands at the
    // lowest address, where cdecl and stdcall expect it.
    const uint32_t words[] = {Word(args)...};
    return CallOnMisalignedStack(Code(fn), words, sizeof...(Args));
}

}  // namespace

void SetMisalignedStack(bool on) {
    g_misaligned = on;
}

bool MisalignedStack() {
    return g_misaligned;
}

int32_t Properties(SEGetModulePropertiesFn fn, int32_t index, SEModuleInfo* info) {
    if (!g_misaligned) return fn(index, info);
    return static_cast<int32_t>(Misaligned(fn, index, static_cast<const void*>(info)));
}

void* Make(SEMakeModuleFn fn, int32_t index, int32_t type, SEHostCallback callback,
           void* host_handle) {
    if (!g_misaligned) return fn(index, type, callback, host_handle);
    uint32_t record =
        Misaligned(fn, index, type, Code(callback), static_cast<const void*>(host_handle));
    return reinterpret_cast<void*>(static_cast<uintptr_t>(record));
}

int32_t Audio(SEAudioDispatcherFn fn, SEAudioStruct* record, int32_t opcode, int32_t index,
              int32_t value, void* ptr, float opt) {
    if (!g_misaligned) return fn(record, opcode, index, value, ptr, opt);
    return static_cast<int32_t>(Misaligned(fn, static_cast<const void*>(record), opcode, index,
                                           value, static_cast<const void*>(ptr), opt));
}

int32_t Gui(SEGuiDispatcherFn fn, SEGuiStruct* record, int32_t opcode, int32_t index, int32_t value,
            void* ptr, float opt) {
    if (!g_misaligned) return fn(record, opcode, index, value, ptr, opt);
    return static_cast<int32_t>(Misaligned(fn, static_cast<const void*>(record), opcode, index,
                                           value, static_cast<const void*>(ptr), opt));
}

void Process(SEProcessFn fn, void* object, int32_t offset, int32_t count) {
    // The scope lasts until the function returns, so it covers the module's call on both paths,
    // including the early return.
    audio_calls::AudioScope audio(audio_calls::Entry::Process);
    if (!g_misaligned) return fn(object, offset, count);
    Misaligned(fn, static_cast<const void*>(object), offset, count);
}

void Event(SEEventFn fn, void* object, SEEvent* event) {
    audio_calls::AudioScope audio(audio_calls::Entry::Event);
    if (!g_misaligned) return fn(object, event);
    Misaligned(fn, static_cast<const void*>(object), static_cast<const void*>(event));
}

}  // namespace semhost::gate
