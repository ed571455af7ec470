// audio.*: the audio dispatcher.
#include <cstring>
#include <iterator>

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {
namespace {

enum : int32_t {
    kMemberPointerBound = 65536,  // m_process_function lies this close after the object
};

int32_t AudioOp(Context& c, Session& s, Instance& instance, int32_t opcode, int32_t index,
                int32_t value, void* ptr, float opt, std::vector<LogEntry>* requests) {
    c.Step("audio opcode " + std::to_string(opcode));
    // Taken before the call, so only requests logged during it are collected. The instance is not
    // tested: a request from another one in this session counts too.
    size_t from = s.SessionHost().Log().size();
    int32_t result = s.SessionHost().AudioCall(instance, opcode, index, value, ptr, opt);
    if (requests) {
        const auto& log = s.SessionHost().Log();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].kind == LogKind::Request) requests->push_back(log[i]);
    }
    return result;
}

// Asks one instance for the library's process info and checks the record against that instance.
// One record is expected for the whole library, yet its member_pointer must lie inside the
// instance just asked, so the record has to be read before another instance is asked. *seen
// carries the address from call to call; null means there is nothing to compare with yet.
void CheckProcessInfo(Context& c, Session& s, Instance& instance, const SEProcessInfo** seen) {
    int32_t answer = AudioOp(c, s, instance, OP_GET_PROCESS_INFO, 0, 0, nullptr, 0.0f, nullptr);
    auto* info = reinterpret_cast<const SEProcessInfo*>(static_cast<intptr_t>(answer));
    std::string who = "OP_GET_PROCESS_INFO to instance " + instance.Name();
    if (!info) {
        c.Fail(who + " answered null");
        return;
    }
    if (*seen && *seen != info)
        c.Fail(who + " answered " + Pointer(info) + ", another instance got " + Pointer(*seen) +
               " (one record for the library is expected)");
    *seen = info;
    // Announced first because the reads below fault if the answer is not a readable address. The
    // three field tests do not return, so one pass reports each mismatch.
    c.Step("read the SEProcessInfo at " + Pointer(info));
    if (info->version != SE_PROCESS_INFO_VERSION)
        c.Fail(who + ": version " + std::to_string(info->version) + ", expected " +
               std::to_string(SE_PROCESS_INFO_VERSION));
    if (info->pointer_size != SE_MEMBER_POINTER_SIZE)
        c.Fail(who + ": pointer_size " + std::to_string(info->pointer_size) + ", expected " +
               std::to_string(SE_MEMBER_POINTER_SIZE));
    if (info->kind != SE_PROCESS_INFO_KIND)
        c.Fail(who + ": kind " + std::to_string(info->kind) + ", expected " +
               std::to_string(SE_PROCESS_INFO_KIND));
    auto object = reinterpret_cast<uintptr_t>(instance.Audio()->object);
    auto member = reinterpret_cast<uintptr_t>(info->member_pointer);
    // The order test comes first because the unsigned difference would wrap for a member below the
    // object. Offsets 0 to 65535 are accepted; any other ends the check before the memcpy below
    // reads through the pointer.
    if (member < object || member - object >= kMemberPointerBound) {
        c.Fail(who + ": member_pointer " + Pointer(info->member_pointer) +
               " does not point into the object at " + Pointer(instance.Audio()->object));
        return;
    }
    uint32_t words[2];
    std::memcpy(words, info->member_pointer, sizeof words);
    auto code =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance.Audio()->process_function));
    if (words[0] != code || words[1] != 0)
        c.Fail(who + ": the member pointer holds {" + Hex(words[0]) + ", " + Hex(words[1]) +
               "}, the record's process_function is " + Hex(code) + " (expected {code, 0})");
}

void CheckAudioOpcodes(Context& c, const std::vector<int32_t>& opcodes) {
    Session s(c, false);
    Instance* a = s.New("a");
    if (!a) return;
    for (int32_t opcode : opcodes) {
        // A fresh list for each opcode, so a request is charged to the opcode that was being
        // served. The instance stays the same throughout, and one opcode can fail for its answer
        // and again for each request.
        std::vector<LogEntry> requests;
        int32_t r = AudioOp(c, s, *a, opcode, 0, 0, nullptr, 0.0f, &requests);
        std::string sent = "audio " + OpText(opcode, 0, 0, 0.0f);
        if (r != 0)
            c.Fail(sent + " answered " + std::to_string(r) + " (" + Hex(static_cast<uint32_t>(r)) +
                   "), expected 0");
        for (const auto& e : requests)
            c.Fail(sent + " sent " + RequestLine(e) + ", expected no request");
    }
}

bool IsPeLibrary(const ValidateOptions& options) {
    // An empty path is ruled out before the header is read.
    return !options.library_path.empty() &&
           CheckLibraryHeader(options.library_path).format == LibraryFormat::Pe32x86;
}

}  // namespace

void CheckAudioKnown(Context& c) {
    Session s(c, false);
    Instance* a = s.New("a");
    // b is made only when a exists, so one test covers both.
    Instance* b = a ? s.New("b") : nullptr;
    if (!b) return;
    struct Case {
        int32_t opcode, index, value;
        float opt;
    };
    const Case cases[] = {
        {OP_SET_SAMPLE_RATE, 0, 7, 22.5f}, {OP_SET_SAMPLE_RATE, 0, 0, 48000.0f},
        {OP_SET_BLOCK_SIZE, 0, 256, 1.0f}, {OP_SET_BLOCK_SIZE, 0, 1, 0.0f},
        {OP_NOTIFY, 0, 0, 0.0f},           {OP_NOTIFY, 3, 0, 0.0f},
        {OP_NOTIFY, -1, 0, 0.0f},          {OP_MESSAGE, 0, 0, 0.0f},
    };
    for (const Case& k : cases) {
        // Only the answer is judged here: the null list leaves requests uncollected.
        int32_t r = AudioOp(c, s, *a, k.opcode, k.index, k.value, nullptr, k.opt, nullptr);
        if (r != 0)
            c.Fail("audio " + OpText(k.opcode, k.index, k.value, k.opt) + " answered " +
                   std::to_string(r) + ", expected 0");
    }
    // Shared by the three calls below, so a, b, and a again once opened, are all expected to
    // answer the same address.
    const SEProcessInfo* seen = nullptr;
    CheckProcessInfo(c, s, *a, &seen);
    CheckProcessInfo(c, s, *b, &seen);
    // After OP_OPEN the member pointer follows the process function chosen.
    c.Step("OP_OPEN to instance a");
    s.SessionHost().Open(*a);
    CheckProcessInfo(c, s, *a, &seen);
}

void CheckAudioReserved(Context& c) {
    // Either condition is enough to go on: --reserved, or a file whose header says 32-bit Windows.
    // An empty library path counts as not Windows.
    if (!c.Options().reserved && !IsPeLibrary(c.Options())) {
        c.Skip(
            "not a Windows .sem: a native Debug build asserts on opcodes 7 and 10 by design "
            "(--reserved sends them anyway)");
        return;
    }
    CheckAudioOpcodes(c, {OP_RESERVED_7, OP_RESERVED_10});
}

void CheckAudioUnknownOpcodes(Context& c) {
    // Pointers do not convert to int32_t, so the braces pick the vector's iterator constructor and
    // copy the whole array.
    CheckAudioOpcodes(c, {std::begin(kUnknownAudioOpcodes), std::end(kUnknownAudioOpcodes)});
}

}  // namespace semhost::validate
