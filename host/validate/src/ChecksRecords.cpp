// Checks of the audio and GUI records makeModule gives.
#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/Text.h"

namespace semhost::validate {

void CheckAudioRecord(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    const SEAudioStruct* r = instance->Audio();
    c.Step("read the audio record");
    if (r->magic != SE_MAGIC_AUDIO)
        c.Fail("magic is " + Hex(static_cast<uint32_t>(r->magic)) +
               ", expected 0x5345504c ('SEPL')");
    if (r->version != 1) c.Fail("version is " + std::to_string(r->version) + ", expected 1");
    if (r->host_handle != static_cast<void*>(instance))
        c.Fail("host_handle is " + Pointer(r->host_handle) + ", not the handle given, " +
               Pointer(instance));
    if (!r->object) c.Fail("object is null");
    if (!r->dispatcher) c.Fail("dispatcher is null");
    if (!r->process_function) c.Fail("process_function is null");
    if (!r->event_function) c.Fail("event_function is null");
    if (r->reserved0 != 0)
        c.Fail("reserved word at offset 16 is " + Hex(static_cast<uint32_t>(r->reserved0)));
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
    if (r->magic != SE_MAGIC_GUI)
        c.Fail("magic is " + Hex(static_cast<uint32_t>(r->magic)) +
               ", expected 0x5345504d ('SEPM')");
    if (r->version != 1) c.Fail("version is " + std::to_string(r->version) + ", expected 1");
    if (r->host_handle != static_cast<void*>(instance))
        c.Fail("host_handle is " + Pointer(r->host_handle) + ", not the handle given, " +
               Pointer(instance));
    if (!r->object) c.Fail("object is null");
    if (!r->dispatcher) c.Fail("dispatcher is null");
    for (int i = 0; i < 5; ++i) {
        if (r->reserved[i] != 0)
            c.Fail("reserved word at offset " + std::to_string(20 + 4 * i) + " is " +
                   Hex(static_cast<uint32_t>(r->reserved[i])));
    }
    if (static_cast<const void*>(r) == static_cast<const void*>(instance->Audio()))
        c.Fail("the GUI record is the audio record");
}

}  // namespace semhost::validate
