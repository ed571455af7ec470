// Checked reading of a JSON file written by another program (se_probe's
// reports): the parse stops building values past a nesting depth, and
// every field is read through Field, which names the field it refuses.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace semhost::tool {

// The deepest nesting a report may have (se_probe's reach 5 levels).
inline constexpr int kMaxReportDepth = 16;

// Thrown by Field for a field that is missing, of another JSON type or out
// of range: "field audio.block_sizes_set: expected an object, found a string".
struct FieldError {
    std::string message;
};

// Parses text; false with *error ("not JSON", or the field nested too deep)
// for what cannot be read. No value deeper than kMaxReportDepth is built.
bool ParseReportJson(const std::string& text, nlohmann::json* out, std::string* error);

// A field of a parsed document and its path from the root, for messages.
class Field {
public:
    Field(const nlohmann::json& value, std::string path)
        : m_value(&value), m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }
    const nlohmann::json& Raw() const { return *m_value; }
    bool Has(const char* key) const;                             // an object with that key
    Field operator[](const char* key) const;                     // this an object, key present
    std::vector<Field> Elements() const;                         // this an array
    std::vector<std::pair<std::string, Field>> Members() const;  // this an object
    int64_t Int(int64_t lo = 0, int64_t hi = std::numeric_limits<int64_t>::max()) const;
    double Number() const;
    // Strings, keys and texts come shown (semhost::ShownText): fit for one
    // line of output whatever bytes the file holds.
    std::string String() const;
    bool Bool() const;
    // A string as itself, any other value as JSON text (for table values).
    std::string Text() const;
    // A number as JSON writes it ("10.0" stays so).
    std::string NumberText() const;

private:
    [[noreturn]] void Fail(const std::string& what) const;
    void Expect(bool ok, const char* wanted) const;

    const nlohmann::json* m_value;
    std::string m_path;
};

}  // namespace semhost::tool
