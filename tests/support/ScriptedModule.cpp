/*
 * Provides a module whose behaviour a test scripts through one shared State. MakeModule builds an
 * audio or GUI object whose record points back to it and to the functions here; these note calls
 * in the State and run the test's hooks. Each object counts in live_objects from its creation
 * until its close opcode deletes it.
 */
#include "setest/ScriptedModule.h"

namespace scripted {
namespace {

// The record lies inside the object, so deleting the object also ends the record the host holds.
struct Audio : Object {
    SEAudioStruct rec;
};

struct Gui : Object {
    SEGuiStruct rec;
};

int32_t SE_CDECL AudioDispatch(SEAudioStruct* record, int32_t opcode, int32_t index, int32_t value,
                               void* ptr, float opt) {
    auto* audio = static_cast<Audio*>(record->object);
    State& p = Module();
    if (opcode == OP_DESCRIBE_PIN) {
        // With two pins, indexes 0 and 1 are described; 2 or -1 returns 0 and leaves the
        // properties untouched. Pin descriptions do not reach the hook.
        if (index < 0 || static_cast<size_t>(index) >= p.pins.size()) return 0;
        *static_cast<SEPinProperties*>(ptr) = p.pins[static_cast<size_t>(index)];
        return 1;
    }
    // The hook runs before the deletion below, so it can still use the object during OP_CLOSE,
    // though its result is then replaced by 1.
    int32_t result = p.audio_hook ? p.audio_hook(*audio, opcode, index, value, ptr, opt) : 0;
    if (opcode == OP_CLOSE) {
        delete audio;
        --p.live_objects;
        return 1;
    }
    return result;
}

void SE_CDECL AudioProcess(void* object, int32_t offset, int32_t count) {
    auto* audio = static_cast<Audio*>(object);
    // The clock is asked for inside the call, so the entry holds what the host reported at that
    // moment.
    uint32_t clock = static_cast<uint32_t>(Send(*audio, HR_GET_SAMPLE_CLOCK));
    Module().processes.push_back(ProcessCall{offset, count, clock});
    if (Module().process_hook) Module().process_hook(*audio, offset, count);
}

void SE_CDECL AudioEvent(void* object, SEEvent* event) {
    auto* audio = static_cast<Audio*>(object);
    uint32_t clock = static_cast<uint32_t>(Send(*audio, HR_GET_SAMPLE_CLOCK));
    // The fields are copied out, and the pointer is kept as a number without being followed.
    Module().deliveries.push_back(Delivery{event->time_stamp, clock, event->int_value,
                                           event->event_type,
                                           reinterpret_cast<uintptr_t>(event->ptr_value)});
}

int32_t SE_CDECL GuiDispatch(SEGuiStruct* record, int32_t opcode, int32_t index, int32_t value,
                             void* ptr, float opt) {
    auto* gui = static_cast<Gui*>(record->object);
    State& p = Module();
    // Still set here means the host called in again while a hook was running, for instance in
    // answer to a request from that hook. The mark stays until Reset.
    if (p.in_gui_call) p.reentered = true;
    p.in_gui_call = true;
    p.gui_opcodes.push_back(opcode);
    int32_t result = p.gui_hook ? p.gui_hook(*gui, opcode, index, value, ptr, opt) : 0;
    p.in_gui_call = false;
    if (opcode == GOP_CLOSE) {
        delete gui;
        --p.live_objects;
        return 1;
    }
    return result;
}

}  // namespace

State& Module() {
    static State state;
    return state;
}

void Reset() {
    // Also sets live_objects to 0, so objects should be closed first or the count no longer
    // matches them.
    Module() = State{};
}

int32_t Send(Object& object, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    return object.callback(object.record, opcode, index, value, ptr, opt);
}

SEPinProperties Pin(const char* name, int32_t direction, int32_t datatype) {
    SEPinProperties pin{};
    pin.name = name;
    pin.direction = direction;
    pin.datatype = datatype;
    pin.flags = IO_UI_COMMUNICATION;
    return pin;
}

int32_t SE_CDECL GetModuleProperties(int32_t index, SEModuleInfo* info) {
    // Written before the index is checked, so the version is reported even for an index that has
    // no module.
    info->sdk_version = SE_SDK_VERSION;
    if (index != 0) return 0;
    info->name = info->id = "probe";
    info->about = "about:probe";
    info->property_a = SE_PROPERTY_A;
    info->property_b = SE_PROPERTY_B;
    return 1;
}

void* SE_CDECL MakeModule(int32_t index, int32_t type, SEHostCallback callback, void* host_handle) {
    if (index != 0) return nullptr;
    if (type == MT_AUDIO) {
        auto* audio = new Audio{};
        audio->callback = callback;
        audio->record = &audio->rec;
        audio->rec.magic = SE_MAGIC_AUDIO;
        audio->rec.version = SE_RECORD_VERSION;
        audio->rec.host_handle = host_handle;
        audio->rec.object = audio;
        audio->rec.dispatcher = &AudioDispatch;
        audio->rec.process_function = &AudioProcess;
        audio->rec.event_function = &AudioEvent;
        ++Module().live_objects;
        // The caller gets the address of the record, not of the object, and must release it by
        // sending OP_CLOSE to the dispatcher rather than by deleting it.
        return &audio->rec;
    }
    if (type == MT_GUI) {
        auto* gui = new Gui{};
        gui->callback = callback;
        gui->record = &gui->rec;
        gui->rec.magic = SE_MAGIC_GUI;
        gui->rec.version = SE_RECORD_VERSION;
        gui->rec.dispatcher = &GuiDispatch;
        gui->rec.host_handle = host_handle;
        gui->rec.object = gui;
        ++Module().live_objects;
        return &gui->rec;
    }
    return nullptr;
}

}  // namespace scripted
