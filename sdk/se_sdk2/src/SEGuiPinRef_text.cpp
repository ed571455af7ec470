// The text operations of the pin handle, in an object file of their own: a
// module that uses no pin text then links none of the C++ runtime's string
// code, which is most of a small DLL's size.
#include <cstring>
#include <new>

#include "se_sdk2/SEGUI_base.h"
#include "se_sdk2/se_checks.h"

namespace {

#if !defined(__cpp_exceptions)
// Built without exceptions (every shipped module), a string the heap cannot
// give would end the host's process in the runtime's operator new. So the
// room is asked for first, without throwing: a text that does not fit is
// answered as an empty one and reported, as the check "room for the pin
// text" of "SEGUI_base". With exceptions the failure reaches the caller as
// std::length_error or std::bad_alloc instead.
template <typename String>
bool RoomForText(size_t length) {
    if (length <= String().max_size()) {
        void* room =
            ::operator new((length + 1) * sizeof(typename String::value_type), std::nothrow);
        if (room) {
            ::operator delete(room);
            return true;
        }
    }
    return SEReportCheck("room for the pin text", "SEGUI_base");
}
#endif

}  // namespace

void SEGuiPinRef::SetText(const std::string& text) {
    if (module) {
        module->HostCall(GHR_SET_PIN_TEXT, index, 0, const_cast<char*>(text.c_str()), 0.0f);
    }
}

std::string SEGuiPinRef::GetText() {
    if (!module) return std::string();
    const auto* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(
        static_cast<uint32_t>(module->HostCall(GHR_GET_PIN_TEXT, index, 0, nullptr, 0.0f))));
    if (!text) return std::string();
#if !defined(__cpp_exceptions)
    if (!RoomForText<std::string>(std::strlen(text))) return std::string();
#endif
    return std::string(text);
}

std::u16string SEGuiPinRef::GetWideText() {
    if (!module) return std::u16string();
    const int32_t length = module->HostCall(GHR_GET_PIN_WIDE_TEXT, index, 0, nullptr, 0.0f);
    if (length < 0) return std::u16string();
#if !defined(__cpp_exceptions)
    if (!RoomForText<std::u16string>(static_cast<size_t>(length))) return std::u16string();
#endif
    // n characters for the host to fill; the string's own terminator slot
    // stays beyond them, and the text ends at the first zero or at n.
    std::u16string buffer(static_cast<size_t>(length), u'\0');
    module->HostCall(GHR_GET_PIN_WIDE_TEXT, index, length, buffer.data(), 0.0f);
    size_t end = 0;
    while (end < buffer.size() && buffer[end] != u'\0') ++end;
    buffer.resize(end);
    return buffer;
}
