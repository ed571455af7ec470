// pins.*: the pin descriptions.
#include <algorithm>
#include <climits>
#include <cstring>

#include "semhost/core/Names.h"

#include "CheckSupport.h"
#include "Checks.h"
#include "semhost/core/Text.h"

namespace semhost::validate {
namespace {

// Asks a module for its pin descriptions and checks them: the walk itself, names, enumeration
// lists, flags, indices that have no description, and host pin counts that do not match. Most
// checks start from WalkPins, which asks for index 0 upwards and collects the records in a Walk,
// so a position in pins is also the pin's index. Each check makes its own Session and instance and
// walks afresh, sharing no results with the others.
struct Walk {
    std::vector<SEPinProperties> pins;  // the descriptions answered 1
    bool ended = false;                 // an index was answered 0 within the bound
    SEPinProperties stop{};             // the record as the refused index left it
    int32_t stop_answer = 0;
};

// Compares raw bytes, so a single byte written anywhere in the record makes it count as filled.
bool IsZero(const SEPinProperties& p) {
    static const SEPinProperties zero{};
    return std::memcmp(&p, &zero, sizeof p) == 0;
}

// Stops at the first answer 0 and keeps that record too, or gives up after kMaxDescriptions
// indices with ended still false. Callers that need the true number of pins must look at ended
// first.
Walk WalkPins(Context& c, Session& session, Instance& instance) {
    Walk walk;
    for (int32_t i = 0; i < kMaxDescriptions; ++i) {
        SEPinProperties p;
        // Zeroed for each index, so whatever is set afterwards was written by this call and is not
        // left from the previous pin.
        std::memset(&p, 0, sizeof p);
        c.Step("OP_DESCRIBE_PIN " + std::to_string(i) + " (zeroed record)");
        int32_t answer = session.SessionHost().AudioCall(instance, OP_DESCRIBE_PIN, i, 0, &p, 0.0f);
        if (answer == 0) {
            walk.ended = true;
            walk.stop = p;
            return walk;
        }
        // A wrong non-zero answer fails the check, but the record is still kept and the walk goes
        // on, so positions and indices stay in step.
        if (answer != 1)
            c.Fail("OP_DESCRIBE_PIN " + std::to_string(i) + " answered " + std::to_string(answer) +
                   ", expected 1 (described) or 0");
        walk.pins.push_back(p);
    }
    return walk;
}

bool KnownDatatype(int32_t t) {
    return t == DT_ENUM || t == DT_BOOL || t == DT_FSAMPLE || t == DT_FLOAT || t == DT_INT;
}

// TextOk gives readable text in quotes and otherwise a description of the problem, so the leading
// quote decides whether the name is shown. Pin 3 named Gain becomes pin 3 "Gain"; with an
// unreadable name it is just pin 3.
std::string PinLabel(size_t i, const SEPinProperties& p) {
    std::string shown;
    TextOk(p.name, &shown);
    return "pin " + std::to_string(i) + (p.name && shown[0] == '"' ? " " + shown : "");
}

// "" when every item is "label=int", else why not (the first item that is not).
std::string EnumListProblem(const std::string& list) {
    // An empty list is refused here, before the loop, which might find no item to object to.
    if (list.empty()) return "the list is empty";
    for (const EnumItem& item : ParseEnumList(list)) {
        if (!item.given) return "item \"" + item.text + "\" has no \"=value\"";
        if (!item.problem.empty()) return item.problem;
    }
    return "";
}

}  // namespace

void CheckPinWalk(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    Walk walk = WalkPins(c, session, *instance);
    if (!walk.ended)
        c.Fail("OP_DESCRIBE_PIN answered 1 for every index 0.." +
               std::to_string(kMaxDescriptions - 1) +
               "; the walk must end with an index answered 0");
    // The descriptions collected are checked even if the walk did not end.
    for (size_t i = 0; i < walk.pins.size(); ++i) {
        const SEPinProperties& p = walk.pins[i];
        if (p.direction != DR_IN && p.direction != DR_OUT)
            c.Fail(PinLabel(i, p) + ": direction " + std::to_string(p.direction) +
                   ", expected 0 or 1");
        if (!KnownDatatype(p.datatype))
            c.Fail(PinLabel(i, p) + ": datatype " + std::to_string(p.datatype) +
                   " is not a DT_ code");
        if (p.reserved0 != 0 || p.reserved1 != 0)
            c.Fail(PinLabel(i, p) + ": a reserved word (offset 16 or 28) was written");
    }
}

// Messages give only the pin's number, since the name is the thing under test.
void CheckPinNames(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    Walk walk = WalkPins(c, session, *instance);
    for (size_t i = 0; i < walk.pins.size(); ++i) {
        std::string shown;
        c.Step("read the name of pin " + std::to_string(i));
        if (!TextOk(walk.pins[i].name, &shown))
            c.Fail("pin " + std::to_string(i) + ": name is " + shown);
        else if (shown == "\"\"")
            c.Fail("pin " + std::to_string(i) + ": name is empty");
    }
}

void CheckEnumLists(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    Walk walk = WalkPins(c, session, *instance);
    for (size_t i = 0; i < walk.pins.size(); ++i) {
        const SEPinProperties& p = walk.pins[i];
        c.Step("read the enumeration list of pin " + std::to_string(i));
        // A list on a pin of another type is only a warning, and its text is not read.
        if (p.datatype != DT_ENUM) {
            if (p.enum_list) c.Warn(PinLabel(i, p) + " is not DT_ENUM but sets enum_list");
            continue;
        }
        std::string shown;
        // Must pass before EnumListProblem is called: that call builds a std::string from the
        // pointer, which needs a valid, terminated text.
        if (!TextOk(p.enum_list, &shown)) {
            c.Fail(PinLabel(i, p) + " (DT_ENUM): enum_list is " + shown);
            continue;
        }
        std::string problem = EnumListProblem(p.enum_list);
        if (!problem.empty())
            c.Fail(PinLabel(i, p) + " (DT_ENUM): enum_list " + shown + ": " + problem);
    }
}

void CheckPatchStore(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    Walk walk = WalkPins(c, session, *instance);
    // The note lets the same rule serve described pins and the refused record.
    auto rule = [&](size_t i, const SEPinProperties& p, const std::string& note) {
        if (!SEPatchStoreAllowed(p.flags, p.direction))
            c.Fail(PinLabel(i, p) + ": flags " + Hex(static_cast<uint32_t>(p.flags)) + " (" +
                   FlagWords(p.flags) + ") on an input: a patch-stored pin must be private, an " +
                   "output or a GUI pin" + note);
    };
    for (size_t i = 0; i < walk.pins.size(); ++i) rule(i, walk.pins[i], "");
    // A Release build of the framework refuses such a description with 0
    // after filling the record; the record shows what it would have been.
    if (walk.ended && !IsZero(walk.stop))
        rule(walk.pins.size(), walk.stop, " (answered 0, but the record was filled)");
}

void CheckUndescribed(Context& c) {
    Session session(c, false);
    Instance* instance = session.New("a");
    if (!instance) return;
    Walk walk = WalkPins(c, session, *instance);
    // Without an end, the count is only the walk's bound, and n might well be a described pin.
    if (!walk.ended) {
        c.Skip("the pin walk does not end (see pins.walk)");
        return;
    }
    int32_t n = static_cast<int32_t>(walk.pins.size());
    // With 5 pins this tries -1, 5, 6, the far index and both ends of the int32_t range. The
    // braces give kFarPinIndex the same type as the others, which the list needs.
    for (int32_t index : {-1, n, n + 1, int32_t{kFarPinIndex}, INT32_MIN, INT32_MAX}) {
        SEPinProperties p, before;
        // A pattern instead of zeros, so that writing zeros into the record also shows as a
        // change.
        FillPattern(&p, sizeof p);
        std::memcpy(&before, &p, sizeof p);
        std::string call =
            "OP_DESCRIBE_PIN " + std::to_string(index) + " (record filled with 0xA5)";
        c.Step(call);
        int32_t answer =
            session.SessionHost().AudioCall(*instance, OP_DESCRIBE_PIN, index, 0, &p, 0.0f);
        if (answer != 0) c.Fail(call + " answered " + std::to_string(answer) + ", expected 0");
        if (std::memcmp(&p, &before, sizeof p) != 0)
            c.Fail(call + " changed the record; an index not described must leave it as it was");
    }
}

// Opens and processes instances under host pin counts that disagree with the descriptions, and
// fails on pin requests for an index beyond those that both sides know.
void CheckUnboundPins(Context& c) {
    Session session(c, false);
    Instance* probe = session.New("probe");
    if (!probe) return;
    Walk walk = WalkPins(c, session, *probe);
    session.Close(*probe);
    int32_t audio_side = 0;
    for (const auto& p : walk.pins) audio_side += SEBelongsOnAudioSide(p) ? 1 : 0;
    // Repetition counts only if the very last description is an audio-side pin with
    // IO_AUTO_REPEAT.
    bool repeat = !walk.pins.empty() && SEBelongsOnAudioSide(walk.pins.back()) &&
                  (walk.pins.back().flags & IO_AUTO_REPEAT) != 0;
    // Host pin counts: none, a negative one, and more than the descriptions.
    for (int32_t count : {0, -1, audio_side + 3}) {
        // Set before the instance is made, so it is already in force during creation.
        session.SessionHost().SetPinCount(count);
        Instance* instance = session.New(Named("count", count));
        if (!instance) return;
        size_t from = session.SessionHost().Log().size();
        c.Step("OP_OPEN with a host pin count of " + std::to_string(count));
        session.SessionHost().Open(*instance);
        c.Step("process 4 blocks with a host pin count of " + std::to_string(count));
        session.SessionHost().Process(*instance, 4);
        // With 4 audio-side descriptions the last count is 7: the bound is 4, or 7 when the last
        // pin repeats. For counts 0 and -1 it is 0, so a request for any pin from 0 up is a
        // failure.
        int32_t bound = count <= 0 ? 0 : (repeat ? count : std::min(count, audio_side));
        const auto& log = session.SessionHost().Log();
        for (size_t i = from; i < log.size(); ++i) {
            const LogEntry& e = log[i];
            if (e.kind != LogKind::Request || e.instance != instance->Id()) continue;
            bool pin_request = e.opcode == HR_PIN_DATA || e.opcode == HR_PIN_QUERY ||
                               e.opcode == HR_TRANSMIT_PIN_STATUS ||
                               e.opcode == HR_GET_PIN_BUFFER || e.opcode == HR_GET_BUFFER_CLOCK;
            // Negative indices are left out: they name no pin.
            if (pin_request && e.index >= bound && e.index >= 0)
                c.Fail("host pin count " + std::to_string(count) + ", " +
                       std::to_string(audio_side) + " audio-side description(s)" +
                       (repeat ? " with IO_AUTO_REPEAT" : "") + ": " + RequestLine(e) +
                       " for a pin that has no description");
        }
        session.Close(*instance);
    }
}

}  // namespace semhost::validate
