#include "se_sdk2/SEGUI_base.h"

#include <cstring>

#include "se_sdk2/se_checks.h"

namespace {

constexpr const char* kSource = "SEGUI_base";

// The one pin handle of the library, shared by every GUI object of every
// instance; GetPin re-aims it. This is why a host drives all GUI objects of
// one library from a single thread.
SEGuiPinRef g_shared_pin = {0, nullptr};

}  // namespace

SEGUI_base::SEGUI_base(SEHostCallback callback, void* host_handle) : seaudioMaster(callback) {
    std::memset(&m_gui_struct, 0, sizeof m_gui_struct);
    m_gui_struct.magic = SE_MAGIC_GUI;
    m_gui_struct.version = SE_RECORD_VERSION;
    m_gui_struct.dispatcher = &SEGUI_base::DispatchEntry;
    m_gui_struct.host_handle = host_handle;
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
            delete this;  // the module's destructor runs first, then ours
            return 1;
        case GOP_OPCODE2:
            OnOpcode2(index, ptr);
            return 0;
        case GOP_OPCODE3:
        case GOP_OPCODE4:
        case GOP_OPCODE5: {
            SEGuiIntPair pair = {index, value};
            if (opcode == GOP_OPCODE3) OnOpcode3(ptr, opt, &pair);
            if (opcode == GOP_OPCODE4) OnOpcode4(ptr, opt, &pair);
            if (opcode == GOP_OPCODE5) OnOpcode5(ptr, opt, &pair);
            return 0;
        }
        case GOP_OPCODE6:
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
    try {
        return static_cast<SEGUI_base*>(record->object)->Dispatch(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;  // no exception crosses into the host
    }
}

int32_t SEGUI_base::HostCall(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    // Without a callback the request cannot be made. Release builds answer 0
    // rather than end the user's host over it.
    if (!SE_CHECK(seaudioMaster, kSource)) return 0;
    return seaudioMaster(&m_gui_struct, opcode, index, value, ptr, opt);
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

SEGuiPinRef& SEGUI_base::GetPin(int32_t index) {
    g_shared_pin.index = index;
    g_shared_pin.module = this;
    return g_shared_pin;
}

// ---------------------------------------------------------------------------
// SEGuiPinRef

int32_t SEGuiPinRef::GetInt() {
    if (!module) return 0;
    int32_t buffer = 0;  // cleared, though the host writes all four bytes
    module->HostCall(GHR_GET_PIN_VALUE, index, 0, &buffer, 0.0f);
    return buffer;
}

float SEGuiPinRef::GetFloat() {
    if (!module) return 0.0f;
    float buffer = 0.0f;
    module->HostCall(GHR_GET_PIN_VALUE, index, 0, &buffer, 0.0f);
    return buffer;
}

void SEGuiPinRef::SetInt(int32_t new_value) {
    if (module) module->HostCall(GHR_SET_PIN_VALUE, index, new_value, nullptr, 0.0f);
}

void SEGuiPinRef::SetFloat(float new_value) {
    if (module) module->HostCall(GHR_SET_PIN_VALUE, index, 0, nullptr, new_value);
}
