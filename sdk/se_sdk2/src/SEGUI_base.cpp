/*
 * Turns the host's plain C calls into handler calls on a GUI object, and the object's requests
 * into calls to the host. The constructor fills a record with the object's address and the static
 * DispatchEntry, which later finds the object through that record and hands the call to Dispatch.
 * Dispatch picks a handler by opcode; the handlers here do nothing, so a module overrides those it
 * needs. GOP_CLOSE destroys the object, so it must be the last call made on its record.
 */
#include "se_sdk2/SEGUI_base.h"

#include <cstring>

#include "se_sdk2/se_checks.h"
#include "se_sdk2/se_entry.h"

// Shared by the GUI objects of this library. While its module is null, SetText does nothing and
// GetText returns an empty string.
SEGuiPinRef SEGUI_base::s_shared_pin = {0, nullptr};

SEGUI_base::SEGUI_base(SEHostCallback callback, void* host_handle) : seaudioMaster(callback) {
    std::memset(&m_gui_struct, 0, sizeof m_gui_struct);
    m_gui_struct.magic = SE_MAGIC_GUI;
    m_gui_struct.version = SE_RECORD_VERSION;
    m_gui_struct.dispatcher = &SEGUI_base::DispatchEntry;
    m_gui_struct.host_handle = host_handle;
    // DispatchEntry casts this void* straight back to SEGUI_base*, so it must be stored from a
    // pointer of exactly that type.
    m_gui_struct.object = this;
}

SEGUI_base::~SEGUI_base() {}

int32_t SEGUI_base::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    switch (static_cast<uint32_t>(opcode)) {
        case GOP_INITIALISE:
            Initialise(index == 1);
            return 0;
        case GOP_CLOSE:
            Close();
            // Needs an object made with plain new. No member may be touched afterwards, so the
            // answer is a constant.
            delete this;  // the module's destructor runs first, then ours
            return 1;
        case GOP_OPCODE2:
            OnOpcode2(index, ptr);
            return 0;
        case GOP_OPCODE3:
        case GOP_OPCODE4:
        case GOP_OPCODE5: {
            // The pair lives on the stack for this one call, so a handler must copy the numbers it
            // wants to keep.
            SEGuiIntPair pair = {index, value};
            if (opcode == GOP_OPCODE3) OnOpcode3(ptr, opt, &pair);
            if (opcode == GOP_OPCODE4) OnOpcode4(ptr, opt, &pair);
            if (opcode == GOP_OPCODE5) OnOpcode5(ptr, opt, &pair);
            return 0;
        }
        case GOP_OPCODE6:
            // Here value goes before index, the reverse of the order in which they arrive.
            OnOpcode6(value, index, ptr);
            return 0;
        case GOP_PIN_CHANGED: {
            // A record of its own for this call, apart from the shared handle,
            // so GetPin inside the handler leaves it aimed at the changed pin.
            SEGuiPinRef pin = {index, this};
            OnPinValueChanged(&pin);
            return 0;
        }
        case GOP_OPCODE8:
            OnOpcode8(ptr);
            return 0;
        case GOP_OPCODE9:
            OnOpcode9(ptr);
            return 0;
        case GOP_IDLE:
            return OnIdle() ? 1 : 0;
        case GOP_OPCODE11:
            OnOpcode11(index);
            return 0;
        case GOP_OPCODE12:
            OnOpcode12(index);
            return 0;
        default:
            return 0;
    }
}

void SEGUI_base::Initialise(bool) {}
void SEGUI_base::Close() {}
void SEGUI_base::OnOpcode2(int32_t, void*) {}
void SEGUI_base::OnOpcode3(void*, float, SEGuiIntPair*) {}
void SEGUI_base::OnOpcode4(void*, float, SEGuiIntPair*) {}
void SEGUI_base::OnOpcode5(void*, float, SEGuiIntPair*) {}
void SEGUI_base::OnOpcode8(void*) {}
void SEGUI_base::OnOpcode9(void*) {}
bool SEGUI_base::OnIdle() {
    return false;
}
void SEGUI_base::OnOpcode11(int32_t) {}
void SEGUI_base::OnOpcode12(int32_t) {}
void SEGUI_base::OnOpcode6(int32_t, int32_t, void*) {}
void SEGUI_base::OnPinValueChanged(SEGuiPinRef*) {}

int32_t SE_CDECL SEGUI_base::DispatchEntry(SEGuiStruct* record, int32_t opcode, int32_t index,
                                           int32_t value, void* ptr, float opt) {
    if (!record || !record->object) return 0;
    return se::GuardEntry<int32_t>(0, [&] {
        return static_cast<SEGUI_base*>(record->object)->Dispatch(opcode, index, value, ptr, opt);
    });
}

int32_t SEGUI_base::HostRequest8(int32_t index, int32_t value, void* ptr) {
    return HostCall(GHR_REQUEST_8, index, value, ptr, 0.0f);
}

int32_t SEGUI_base::HostRequest18(void* ptr) {
    return HostCall(GHR_REQUEST_18, 0, 0, ptr, 0.0f);
}

int32_t SEGUI_base::HostRequest19(void* ptr) {
    return HostCall(GHR_REQUEST_19, 0, 0, ptr, 0.0f);
}

bool SEGUI_base::HostQuery20(void* ptr) {
    return HostCall(GHR_QUERY_20, 0, 0, ptr, 0.0f) != 0;
}
