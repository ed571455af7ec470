// se_probe's two exports. Written out rather than with SE_MODULE_ENTRY_POINTS
// so that each notes its call (thread, floating-point state, stack) first.
#include <cstdint>

#include "probe/GuiModule.h"
#include "probe/Module.h"
#include "probe/Record.h"
#include "se_sdk2/se_entry.h"

namespace probe {
// The maker's web address, as MAKER in CMakeLists.txt gives it to the version
// resource.
constexpr const char* kMakerAddress = "https://rv-modules.example/";
}  // namespace probe

extern "C" SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t index, SEModuleInfo* info) {
    SE_PROBE_ENTRY(probe::ENTRY_PROPERTIES);
    if (index != 0) probe::TheRecord().properties_other_index.Add();
    probe::NoteAddress(probe::ADDRESS_RECORDS, info);
    return se::GetModuleProperties(index, info, "se_probe", probe::kMakerAddress);
}

extern "C" SE_EXPORT void* SE_CDECL makeModule(int32_t index, int32_t type, SEHostCallback callback,
                                               void* host_handle) {
    SE_PROBE_ENTRY(probe::ENTRY_MAKE);
    probe::Record& r = probe::TheRecord();
    char kind = '?';
    probe::Cell<uint32_t>* count = &r.other_types;
    if (type == MT_AUDIO) {
        count = &r.audio_made;
        kind = 'A';
    } else if (type == MT_GUI) {
        count = &r.gui_made;
        kind = 'G';
    }
    count->Add();
    // The place in the order: the calls of every type counted so far.
    const uint32_t made = r.audio_made.Get() + r.gui_made.Get() + r.other_types.Get();
    if (made >= 1 && made <= static_cast<uint32_t>(probe::kMakeOrderLength))
        r.make_order[made - 1].Set(kind);
    probe::NoteAddress(probe::ADDRESS_CALLBACKS,
                       reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(callback)));
    return se::MakeModule<probe::Module, probe::GuiModule>(index, type, callback, host_handle);
}
