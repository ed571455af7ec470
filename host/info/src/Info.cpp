/*
 * Collects what a module declares into a ModuleDescription and renders it as text or JSON.
 * DescribeModule does all the asking, first for the properties and then for the pins through a
 * short-lived instance; InfoText and InfoJson work from the finished description alone. ErrorJson
 * stands apart, for when there is no description to show.
 */
#include "semhost/info/Info.h"

#include <iomanip>
#include <sstream>

#include <nlohmann/json.hpp>

namespace semhost {
namespace {

// Building a std::string from a null pointer is undefined, so a string the module left null
// becomes empty.
std::string Text(const char* text) {
    return text ? text : "";
}

std::string Direction(int32_t direction) {
    return direction == DR_IN    ? "in"
           : direction == DR_OUT ? "out"
                                 : "direction " + std::to_string(direction);
}

// Undoes the joining done by FlagWords. In "private, ui-dual" the comma is at 7, so the next word
// starts at 9; for the last word the count is huge and substr stops at the end.
std::vector<std::string> FlagList(int32_t flags) {
    std::vector<std::string> list;
    std::string words = FlagWords(flags);
    if (words == "none") return list;
    for (size_t start = 0;;) {
        size_t comma = words.find(", ", start);
        list.push_back(words.substr(start, comma - start));
        if (comma == std::string::npos) return list;
        start = comma + 2;
    }
}

}  // namespace

// Pins and flags are appended, so the description should come in fresh. When no instance can be
// made, the properties are already filled in although the result is false.
bool DescribeModule(const ModuleLibrary& library, ModuleDescription* d, std::string* error) {
    SEModuleInfo info;
    if (!library.Properties(&info)) {
        *error = library.Label() + ": getModuleProperties(0) says there is no module";
        return false;
    }
    d->library = library.Label();
    d->name = Text(info.name);
    d->id = Text(info.id);
    d->about = Text(info.about);
    d->property_a = info.property_a;
    d->property_b = info.property_b;
    d->sdk_version = info.sdk_version;
    d->binding = library.BindingText();
    // Linked and NativeSeam count as rebound too, since the module then also runs on the virtual
    // clock.
    d->time_rebound = library.Binding() != TimeBinding::NotRebound;

    Host host(library);
    Instance* instance = host.NewInstance("info", error);
    if (!instance) return false;
    // Pins are copied while the instance is open; flags are read after Close, so anything flagged
    // during closing is included.
    for (const auto& pin : instance->Pins()) d->pins.push_back(pin.info);
    host.Close(*instance);
    for (const auto& flag : host.Flags()) d->flags.push_back(flag.message);
    return true;
}

std::string InfoText(const ModuleDescription& d) {
    std::ostringstream out;
    out << "library      " << d.library << '\n';
    out << "name         " << d.name << '\n';
    out << "id           " << d.id << '\n';
    out << "about        " << d.about << '\n';
    out << "property_a   " << d.property_a << '\n';
    out << "property_b   " << d.property_b << '\n';
    out << "sdk_version  " << d.sdk_version << '\n';
    out << "timing       " << d.binding << '\n';
    out << "pins         " << d.pins.size() << '\n';
    for (const auto& pin : d.pins) {
        // setw holds for one item but left and right persist, so the alignment is set back for the
        // next pin's index.
        out << "  " << std::setw(3) << pin.index << "  " << std::left << std::setw(4)
            << Direction(pin.direction) << "  " << std::setw(8) << DataTypeName(pin.datatype)
            << "  \"" << pin.name << "\"" << std::right
            << "\n       flags: " << FlagWords(pin.flags) << '\n';
        if (pin.has_enum_list) {
            out << "       enum:";
            const auto items = ParseEnumList(pin.enum_list);
            for (size_t i = 0; i < items.size(); ++i) {
                out << (i ? ", " : " ") << items[i].label << '=' << items[i].value;
            }
            // The raw list follows the parsed items, because the problems ParseEnumList finds are
            // not printed here.
            out << "   (\"" << pin.enum_list << "\")\n";
        }
    }
    for (const auto& flag : d.flags) out << "host flag    " << flag << '\n';
    return out.str();
}

std::string InfoJson(const ModuleDescription& d) {
    // The ordered type writes keys as they are inserted, so the order of these assignments is the
    // order of the output.
    nlohmann::ordered_json j;
    j["library"] = d.library;
    j["name"] = d.name;
    j["id"] = d.id;
    j["about"] = d.about;
    j["property_a"] = d.property_a;
    j["property_b"] = d.property_b;
    j["sdk_version"] = d.sdk_version;
    j["timing"] = d.binding;
    j["time_rebound"] = d.time_rebound;
    // Set explicitly so that a module without pins gives [] and not a missing key.
    j["pins"] = nlohmann::ordered_json::array();
    for (const auto& pin : d.pins) {
        nlohmann::ordered_json p;
        p["index"] = pin.index;
        p["name"] = pin.name;
        p["direction"] = Direction(pin.direction);
        p["datatype"] = DataTypeName(pin.datatype);
        p["flags"] = FlagList(pin.flags);
        // The raw number goes beside the words, so a reader need not rebuild it from them.
        p["flags_value"] = pin.flags;
        if (pin.has_enum_list) {
            p["enum_list"] = pin.enum_list;
            nlohmann::ordered_json items = nlohmann::ordered_json::array();
            for (const auto& item : ParseEnumList(pin.enum_list)) {
                items.push_back({{"label", item.label}, {"value", item.value}});
            }
            p["enum"] = items;
        }
        j["pins"].push_back(p);
    }
    j["host_flags"] = d.flags;
    // Module strings may hold invalid UTF-8, on which dump throws by default; replace writes
    // U+FFFD instead.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string ErrorJson(const std::string& library, const std::string& status,
                      const std::string& error) {
    // The keys in sorted order, as validate's reports have always had them.
    nlohmann::ordered_json doc;
    doc["error"] = error;
    doc["library"] = library;
    doc["status"] = status;
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace semhost
