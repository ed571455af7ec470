/*
 * Gives the checks their common tools: values rendered as text for failure messages, edge values
 * for pins, loops that drive an instance through its host, a private copy of the module to load,
 * and a recorded script for comparing two runs. The helpers that drive an instance announce a step
 * through the Context before they call the host, so the last step named tells where a run stopped.
 * ScriptSteps and StepDifference belong together: the first ends each request with a separator
 * that the second splits on.
 */
#include "CheckSupport.h"

#include <cstring>
#include <limits>

#include "ProcessProbe.h"
#include "semhost/core/Text.h"

namespace semhost::validate {
namespace {

const float kInf = std::numeric_limits<float>::infinity();

}  // namespace

bool TextOk(const char* text, std::string* shown) {
    if (!text) {
        *shown = "null";
        return false;
    }
    // strnlen stops after kMaxText bytes, so a text without a terminator is not read beyond them.
    // A result equal to the limit means no NUL was found: 4095 characters and a NUL pass, 4096
    // characters fail.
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
    // Bytes are filled, not fields: an int32 that nobody writes afterwards reads back as
    // 0xA5A5A5A5.
    std::memset(record, kFill, size);
}

std::string OpText(int32_t opcode, int32_t index, int32_t value, float opt) {
    return "opcode " + std::to_string(opcode) + " (index " + std::to_string(index) + ", value " +
           std::to_string(value) + ", opt " + FloatText(opt) + ")";
}

const float kFloatValues[8] = {
    std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 1e30f, -1e30f, -1.0f, 0.0f, -0.0f};
const char* const kFloatValuesText = "NaN, +-inf, +-1e30, -1, 0, -0";

std::vector<int32_t> IntValues(const PinInfo& pin) {
    std::vector<int32_t> values = {0, 1, 2, -1, INT32_MIN, INT32_MAX};
    if (pin.datatype == DT_ENUM) {
        for (const EnumItem& item : ParseEnumList(pin.enum_list)) {
            // The neighbours are computed in 64 bits, where +-1 cannot overflow, and the range
            // test drops what int32 cannot hold: an item of 2147483647 adds 2147483646 and itself.
            // Duplicates stay in the list, so an item of 1 adds 0, 1 and 2 again.
            for (int64_t v :
                 {int64_t{item.value} - 1, int64_t{item.value}, int64_t{item.value} + 1}) {
                if (v >= INT32_MIN && v <= INT32_MAX) values.push_back(static_cast<int32_t>(v));
            }
        }
    }
    return values;
}

const char* const kIntValuesText = "0, 1, 2, -1, INT_MIN, INT_MAX and each enum value +-1";

std::string ListText(std::span<const int32_t> numbers) {
    std::string text;
    for (int32_t number : numbers) {
        if (!text.empty()) text += ", ";
        text += std::to_string(number);
    }
    return text;
}

void SetEveryPin(Context& c, Session& s, Instance& instance, int32_t int_value, float float_value) {
    for (size_t i = 0; i < instance.Pins().size(); ++i) {
        auto index = static_cast<int32_t>(i);
        c.Step("set pin " + std::to_string(i) + " of instance " + instance.Name());
        if (instance.IsFloatPin(index))
            s.SessionHost().SetPinFloat(instance, index, float_value, true);
        else
            s.SessionHost().SetPinInt(instance, index, int_value, true);
    }
}

void SetBoolPins(Context& c, Session& s, Instance& instance, int32_t value) {
    for (size_t i = 0; i < instance.Pins().size(); ++i) {
        if (instance.Pins()[i].info.datatype != DT_BOOL) continue;
        c.Step("set bool pin " + std::to_string(i) + " of instance " + instance.Name() + " to " +
               std::to_string(value));
        s.SessionHost().SetPinInt(instance, static_cast<int32_t>(i), value, true);
    }
}

void Advance(Context& c, Session& s, uint32_t ms) {
    c.Step("advance " + std::to_string(ms) + " virtual ms from " +
           std::to_string(VirtualPlatform::Time()));
    s.SessionHost().Advance(ms);
}

void Rerun(Context& c, const ModuleLibrary& library, RerunSet set, const std::string& where) {
    for (const char* name : RerunNames(set)) {
        // Only failures and skips reach c; a warning inside a rerun check is dropped. The loop
        // goes on after a failure, so each flagged check gets its run.
        CheckResult result = RunCheck(library, name, c.Options(), c.StepOut());
        if (result.status == CheckStatus::Failed)
            c.FailRerun(where, name, result.message);
        else if (result.status == CheckStatus::Skipped)
            c.Warn(where + name + " not run: " + result.message);
    }
}

std::string LibraryFile(Context& c) {
    if (!c.Library().Handle()) {
        c.Skip("not run: the module is linked into this program, so there is no file to load");
        return "";
    }
    return c.Library().Label();
}

LoadedCopy::LoadedCopy(Context& c, const std::string& tag, const LoadOptions& options) {
    std::string file = LibraryFile(c);
    // LibraryFile has already skipped c. After this and the other early return get() stays null,
    // so callers must test it.
    if (file.empty()) return;
    std::string error;
    c.Step("copy " + file + " to a temporary path (" + tag + ")");
    m_path = CopyToTemp(file, tag, &error);
    if (m_path.empty()) {
        c.Fail(error);
        return;
    }
    c.Step("load " + m_path);
    m_library = ModuleLibrary::Load(m_path, &error, options);
    if (!m_library) c.Fail(error);
#if !defined(_WIN32)
    // A loaded shared object stays mapped without its file: removed now, the
    // copy is not left behind by a check that crashes.
    RemoveFile(m_path);
#endif
}

LoadedCopy::~LoadedCopy() {
    // Unloaded before the file is removed, since Windows refuses to delete a library that is still
    // mapped. Without the reset, m_library would outlive this body.
    m_library.reset();
    if (!m_path.empty()) RemoveFile(m_path);
}

void ScriptSteps(Context& c, Host& host, Instance& instance, int first, int count,
                 StepTexts* texts) {
    static const float kValues[] = {0.25f, -0.5f, 1.0f, 0.0f, 0.75f, -1.0f, 0.125f, 2.0f};
    for (int step = first; step < first + count; ++step) {
        // Marks the end of the log before the step's first call, so that requests sent during Open
        // and Initialise count towards step 0.
        size_t from = host.Log().size();
        c.Step("script step " + std::to_string(step) + " on instance " + instance.Name());
        if (step == 0) {
            host.Open(instance);
            host.Initialise(instance, 1);
        }
        host.SetClock(10 * step);
        for (size_t i = 0; i < instance.Pins().size(); ++i) {
            auto index = static_cast<int32_t>(i);
            // Values depend only on the step and the pin index, so two runs get the same input:
            // step 7 gives float pin 2 kValues[9 % 8], which is -0.5, and step 1 gives integer pin
            // 2 a 0, as 3 % 3 is 0.
            if (instance.IsFloatPin(index))
                host.SetPinFloat(instance, index, kValues[(static_cast<size_t>(step) + i) % 8],
                                 true);
            else
                host.SetPinInt(instance, index, (step + index) % 3 == 0 ? 0 : 1, true);
        }
        host.Process(instance, 2);
        host.Idle(instance, 1);
        std::string text;
        const auto& log = host.Log();
        for (size_t i = from; i < log.size(); ++i) {
            const LogEntry& e = log[i];
            if (e.kind != LogKind::Request || e.instance != instance.Id()) continue;
            uint32_t opt_bits;
            // The raw bits are recorded because a printed float could hide a difference, such as
            // between two NaNs.
            std::memcpy(&opt_bits, &e.opt, sizeof opt_bits);
            text += RequestLine(e);
            text += " opt ";
            text += Hex(opt_bits);
            text += "; ";
        }
        text += "pins";
        // Appended, not " " + ...: GCC 12 warns (-Wrestrict, wrongly) on that at -O3.
        for (uint32_t bits : instance.PinBits()) {
            text += ' ';
            text += Hex(bits);
        }
        texts->push_back(text);
    }
}

std::string StepDifference(const StepTexts& seen, const StepTexts& expected) {
    // Splits at "; " and keeps the tail, so "A; B; pins 0" gives A, B and pins 0, and the list is
    // never empty.
    auto items = [](const std::string& text) {
        std::vector<std::string> list;
        size_t start = 0;
        for (size_t end; (end = text.find("; ", start)) != std::string::npos; start = end + 2)
            list.push_back(text.substr(start, end - start));
        list.push_back(text.substr(start));
        return list;
    };
    const std::string none = "nothing";
    for (size_t i = 0; i < seen.size() || i < expected.size(); ++i) {
        const std::string& a = i < seen.size() ? seen[i] : none;
        const std::string& b = i < expected.size() ? expected[i] : none;
        if (a == b) continue;
        // The first item of the step that differs, not the whole step.
        std::vector<std::string> x = items(a), y = items(b);
        // Counts the leading items both sides share. With "A; pins 0" seen and "pins 0" expected,
        // k stays 0 and A is reported against pins 0.
        size_t k = 0;
        while (k < x.size() && k < y.size() && x[k] == y[k]) ++k;
        return "step " + std::to_string(i) + ": " + (k < x.size() ? x[k] : none) +
               " where the other gave " + (k < y.size() ? y[k] : none);
    }
    return "";
}

}  // namespace semhost::validate
