// records.*: the audio and GUI records makeModule gives.
#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {
namespace {

// The words both records begin with: magic, version, host handle, object and
// dispatcher.
template <typename Record>
void CheckCommonWords(Context& c, const Record* r, const Instance* instance, int32_t magic,
                      const char* expected_magic) {
    // Each mismatch is reported and the remaining words are still checked, so one run shows them
    // all.
    if (r->magic != magic)
        c.Fail("magic is " + Hex(static_cast<uint32_t>(r->magic)) + ", expected " + expected_magic);
    if (r->version != 1) c.Fail("version is " + std::to_string(r->version) + ", expected 1");
    // The host passes the address of its Instance as the handle, and the record must hold exactly
    // that address.
    if (r->host_handle != static_cast<const void*>(instance))
        c.Fail("host_handle is " + Pointer(r->host_handle) + ", not the handle given, " +
               Pointer(instance));
    if (!r->object) c.Fail("object is null");
    if (!r->dispatcher) c.Fail("dispatcher is null");
}

}  // namespace

// Checks the common words first, then what only the audio record has: two more functions that must
// be set, and reserved words that must be zero. Nothing is opened beforehand, so the record is
// seen as makeModule left it, apart from what New does.
void CheckAudioRecord(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    const SEAudioStruct* r = instance->Audio();
    c.Step("read the audio record");
    CheckCommonWords(c, r, instance, SE_MAGIC_AUDIO, "0x5345504c ('SEPL')");
    if (!r->process_function) c.Fail("process_function is null");
    if (!r->event_function) c.Fail("event_function is null");
    if (r->reserved0 != 0)
        c.Fail("reserved word at offset 16 is " + Hex(static_cast<uint32_t>(r->reserved0)));
    // The offsets reported are 32, 36, 40 and 44.
    for (int i = 0; i < 4; ++i) {
        if (r->reserved1[i] != 0)
            c.Fail("reserved word at offset " + std::to_string(32 + 4 * i) + " is " +
                   Hex(static_cast<uint32_t>(r->reserved1[i])));
    }
}

void CheckGuiRecord(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    const SEGuiStruct* r = instance->Gui();
    c.Step("read the GUI record");
    CheckCommonWords(c, r, instance, SE_MAGIC_GUI, "0x5345504d ('SEPM')");
    // Five words here, reported at offsets 20 to 36.
    for (int i = 0; i < 5; ++i) {
        if (r->reserved[i] != 0)
            c.Fail("reserved word at offset " + std::to_string(20 + 4 * i) + " is " +
                   Hex(static_cast<uint32_t>(r->reserved[i])));
    }
    // The two record types are unrelated, so their addresses can be compared only as plain
    // pointers. An instance needs two separate records.
    if (static_cast<const void*>(r) == static_cast<const void*>(instance->Audio()))
        c.Fail("the GUI record is the audio record");
}

}  // namespace semhost::validate
