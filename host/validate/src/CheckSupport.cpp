#include "CheckSupport.h"

#include <cstring>
#include <limits>

#include "semhost/Text.h"

namespace semhost::validate {
namespace {

const float kInf = std::numeric_limits<float>::infinity();

}  // namespace

bool TextOk(const char* text, std::string* shown) {
    if (!text) {
        *shown = "null";
        return false;
    }
    size_t length = strnlen(text, kMaxText);
    if (length == kMaxText) {
        *shown = "not NUL-terminated within " + std::to_string(kMaxText) + " bytes";
        return false;
    }
    // Appended, not "\"" + ...: GCC 12 warns (-Wrestrict, wrongly) on that at -O3.
    shown->assign(1, '"');
    shown->append(text, length);
    shown->push_back('"');
    return true;
}

std::string Named(const char* prefix, int64_t number) {
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

void FillPattern(void* record, size_t size) {
    std::memset(record, kFill, size);
}

std::string OpText(int32_t opcode, int32_t index, int32_t value, float opt) {
    return "opcode " + std::to_string(opcode) + " (index " + std::to_string(index) + ", value " +
           std::to_string(value) + ", opt " + FloatText(opt) + ")";
}

const float kFloatValues[8] = {
    std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 1e30f, -1e30f, -1.0f, 0.0f, -0.0f};

std::vector<int32_t> IntValues(const PinInfo& pin) {
    std::vector<int32_t> values = {0, 1, 2, -1, INT32_MIN, INT32_MAX};
    if (pin.datatype == DT_ENUM) {
        for (const EnumItem& item : ParseEnumList(pin.enum_list)) {
            for (int64_t v :
                 {int64_t{item.value} - 1, int64_t{item.value}, int64_t{item.value} + 1}) {
                if (v >= INT32_MIN && v <= INT32_MAX) values.push_back(static_cast<int32_t>(v));
            }
        }
    }
    return values;
}

void SetEveryPin(Context& c, Session& s, Instance& instance, int32_t int_value, float float_value) {
    for (size_t i = 0; i < instance.Pins().size(); ++i) {
        auto index = static_cast<int32_t>(i);
        c.Step("set pin " + std::to_string(i) + " of instance " + instance.Name());
        if (instance.IsFloatPin(index))
            s.host().SetPinFloat(instance, index, float_value, true);
        else
            s.host().SetPinInt(instance, index, int_value, true);
    }
}

void SetBoolPins(Context& c, Session& s, Instance& instance, int32_t value) {
    for (size_t i = 0; i < instance.Pins().size(); ++i) {
        if (instance.Pins()[i].info.datatype != DT_BOOL) continue;
        c.Step("set bool pin " + std::to_string(i) + " of instance " + instance.Name() + " to " +
               std::to_string(value));
        s.host().SetPinInt(instance, static_cast<int32_t>(i), value, true);
    }
}

void Advance(Context& c, Session& s, uint32_t ms) {
    c.Step("advance " + std::to_string(ms) + " virtual ms from " +
           std::to_string(VirtualPlatform::Time()));
    s.host().Advance(ms);
}

}  // namespace semhost::validate
