#include "report_json.h"

#include "semhost/core/Text.h"

namespace semhost::tool {
namespace {

using nlohmann::json;

// The longest text of a report printed whole (a break's detail is shorter).
constexpr size_t kShownLimit = 200;

// "an object", "a string", ...: the JSON type a value has, for messages.
std::string TypeOf(const json& value) {
    switch (value.type()) {
        case json::value_t::object:
            return "an object";
        case json::value_t::array:
            return "an array";
        case json::value_t::string:
            return "a string";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "the integer " + value.dump();
        case json::value_t::number_float:
            return "the number " + value.dump();
        case json::value_t::null:
            return "null";
        default:
            return "no value";
    }
}

// Where the parse is: one entry per open object or array, with the key or
// index of the element being read in it.
struct Level {
    bool array = false;
    std::string key;
    int64_t index = -1;
};

std::string PathOf(const std::vector<Level>& levels) {
    std::string path;
    for (const Level& level : levels) {
        if (level.array) {
            if (level.index >= 0) path += "[" + std::to_string(level.index) + "]";
        } else if (!level.key.empty()) {
            path += (path.empty() ? "" : ".") + ShownText(level.key);
        }
    }
    return path.empty() ? "(the top level)" : path;
}

}  // namespace

bool ParseReportJson(const std::string& text, json* out, std::string* error) {
    std::vector<Level> levels;
    std::string too_deep;  // the path of the first field nested too deep
    // Builds no value below the limit (the library's depth is that of the
    // container the event is in), so no later copy or destruction recurses
    // deeper; the library's parser itself keeps its levels in a vector.
    auto callback = [&](int depth, json::parse_event_t event, json& parsed) {
        using E = json::parse_event_t;
        if (!too_deep.empty()) return false;
        const bool starts = event == E::object_start || event == E::array_start;
        if ((starts || event == E::value) && !levels.empty() && levels.back().array)
            ++levels.back().index;
        if (event == E::key && !levels.empty()) levels.back().key = parsed.get<std::string>();
        if (starts) {
            if (depth >= kMaxReportDepth) {
                too_deep = PathOf(levels);
                return false;
            }
            levels.push_back({event == E::array_start, "", -1});
        }
        if ((event == E::object_end || event == E::array_end) && !levels.empty()) levels.pop_back();
        return true;
    };
    *out = json::parse(text, callback, /*allow_exceptions=*/false);
    if (out->is_discarded() && too_deep.empty()) {
        *error = "not JSON";
        return false;
    }
    if (!too_deep.empty()) {
        *out = json();
        *error = "field " + too_deep + ": nested deeper than " + std::to_string(kMaxReportDepth) +
                 " levels";
        return false;
    }
    return true;
}

void Field::Fail(const std::string& what) const {
    throw FieldError{"field " + m_path + ": " + what};
}

void Field::Expect(bool ok, const char* wanted) const {
    if (!ok) Fail(std::string("expected ") + wanted + ", found " + TypeOf(*m_value));
}

bool Field::Has(const char* key) const {
    return m_value->is_object() && m_value->contains(key);
}

Field Field::operator[](const char* key) const {
    Expect(m_value->is_object(), "an object");
    const std::string path = m_path.empty() ? key : m_path + "." + key;
    auto it = m_value->find(key);
    if (it == m_value->end()) throw FieldError{"field " + path + ": missing"};
    return Field(*it, path);
}

std::vector<Field> Field::Elements() const {
    Expect(m_value->is_array(), "an array");
    std::vector<Field> elements;
    for (size_t i = 0; i < m_value->size(); ++i)
        elements.emplace_back((*m_value)[i], m_path + "[" + std::to_string(i) + "]");
    return elements;
}

std::vector<std::pair<std::string, Field>> Field::Members() const {
    Expect(m_value->is_object(), "an object");
    std::vector<std::pair<std::string, Field>> members;
    for (auto it = m_value->begin(); it != m_value->end(); ++it) {
        const std::string key = ShownText(it.key());
        members.emplace_back(key, Field(it.value(), m_path + "." + key));
    }
    return members;
}

int64_t Field::Int(int64_t lo, int64_t hi) const {
    Expect(m_value->is_number_integer(), "an integer");
    // An unsigned value beyond int64_t is out of range, never converted.
    const bool fits =
        !m_value->is_number_unsigned() || m_value->get<uint64_t>() <= static_cast<uint64_t>(hi);
    const int64_t v = fits ? m_value->get<int64_t>() : hi;
    if (!fits || v < lo || v > hi) {
        Fail(m_value->dump() + " is out of range (" + std::to_string(lo) + ".." +
             std::to_string(hi) + ")");
    }
    return v;
}

double Field::Number() const {
    Expect(m_value->is_number(), "a number");
    return m_value->get<double>();
}

std::string Field::String() const {
    Expect(m_value->is_string(), "a string");
    return ShownText(m_value->get<std::string>(), kShownLimit);
}

bool Field::Bool() const {
    Expect(m_value->is_boolean(), "a boolean");
    return m_value->get<bool>();
}

std::string Field::NumberText() const {
    Number();
    return m_value->dump();
}

std::string Field::Text() const {
    return ShownText(m_value->is_string() ? m_value->get<std::string>() : m_value->dump(),
                     kShownLimit);
}

}  // namespace semhost::tool
