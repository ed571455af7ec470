// The validator's checks against se_testmodule linked into this program,
// against variants of it that each break one rule, and its isolation of a
// module that crashes or hangs (the .so files of tests/testmodule/faulty)
// as each check sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "AudioFaults.h"
#include "AudioModule.h"
#include "TestModule.h"
#include "se_sdk2/se_entry.h"
#include "semhost/core/ModuleLibrary.h"
#include "semhost/fpu/Fpu.h"
#include "semhost/isolate/Child.h"
#include "semhost/validate/Validate.h"
#include "setest/Linked.h"

namespace {

using semhost::CheckResult;
using semhost::CheckStatus;
using testmodule::GuiModule;
using testmodule::Module;

constexpr char kName[] = "validate_test";
// The entry points of the test module with these two classes in it.
template <typename A, typename G>
using Entry = setest::EntryPoints<kName, A, G>;
using Good = Entry<Module, GuiModule>;

SEMakeModuleFn const kGood = &Good::Make;

CheckResult RunLinked(const std::string& check, SEGetModulePropertiesFn properties,
                      SEMakeModuleFn make, uint32_t seed = 1) {
    auto library = semhost::ModuleLibrary::FromEntryPoints("linked", properties, make);
    semhost::ValidateOptions options;
    options.instances = 8;
    options.seed = seed;
    return semhost::RunCheck(*library, check, options, nullptr);
}

TEST(ValidateCatalogue, NamesAreUniqueAndDescribed) {
    std::set<std::string> names;
    for (const auto& info : semhost::ValidationChecks()) {
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        EXPECT_GT(std::string(info.description).size(), 10u) << info.name;
        EXPECT_TRUE(semhost::IsValidationCheck(info.name));
    }
    EXPECT_FALSE(semhost::IsValidationCheck("no.such.check"));
    CheckResult unknown = RunLinked("no.such.check", &Good::Properties, kGood);
    EXPECT_EQ(unknown.status, CheckStatus::Failed);
}

// Every row of the catalogue names its planted fault, and the fault table
// of tests/validate/CMakeLists.txt (SE_FAULT_TABLE, "check=module,...") runs
// that module for it: a new row without a fault that fails it is caught here.
TEST(ValidateCatalogue, EveryRowNamesThePlantedFaultTheFaultTableRuns) {
    std::map<std::string, std::string> table;
    std::stringstream rows(SE_FAULT_TABLE);
    for (std::string row; std::getline(rows, row, ',');) {
        size_t equals = row.find('=');
        ASSERT_NE(equals, std::string::npos) << row;
        table[row.substr(0, equals)] = row.substr(equals + 1);
    }
    for (const auto& info : semhost::ValidationChecks()) {
        ASSERT_TRUE(info.fault) << info.name;
        auto it = table.find(info.name);
        ASSERT_NE(it, table.end()) << info.name << " has no row in the fault table";
        EXPECT_EQ(it->second, info.fault) << info.name;
    }
    EXPECT_EQ(table.size(), semhost::ValidationChecks().size());
}

TEST(ValidateSummary, CountsWarningsAsPassedAndSkipsApart) {
    std::vector<semhost::CheckReport> reports = {
        {"a", {CheckStatus::Passed, ""}},
        {"b", {CheckStatus::Warning, "w"}},
        {"c", {CheckStatus::Skipped, "why"}},
        {"d", {CheckStatus::Failed, "what"}},
    };
    EXPECT_EQ(semhost::SummaryLine(reports),
              "2 passed, 1 failed, 0 crashed, 0 hung, 1 skipped, 0 not run");
    EXPECT_EQ(semhost::ReportLine(reports[0]), "PASS a");
    EXPECT_EQ(semhost::ReportLine(reports[2]), "SKIP c: why");
    EXPECT_EQ(semhost::ReportLine(reports[3]), "FAIL d: what");
    EXPECT_TRUE(semhost::AnyFailed(reports));
}

// Each status is counted apart, and the exit status is the gravest: a hang
// over a crash over a failure; a check not run is not a pass.
TEST(ValidateSummary, EveryStatusIsCountedAndRanked) {
    struct Case {
        std::vector<CheckStatus> statuses;
        int exit_status;
        const char* line_of_last;
    };
    const Case cases[] = {
        {{CheckStatus::Passed, CheckStatus::Skipped}, 0, "SKIP x: m"},
        {{CheckStatus::Passed, CheckStatus::NotRun}, 1, "NOTRUN x: m"},
        {{CheckStatus::Failed, CheckStatus::Crashed}, 3, "CRASH x: m"},
        {{CheckStatus::Crashed, CheckStatus::Hung}, 4, "HANG x: m"},
        {{CheckStatus::Failed, CheckStatus::ToolLimit}, 5, "LIMIT x: m"},
        {{CheckStatus::ToolLimit, CheckStatus::Crashed}, 3, "CRASH x: m"},
    };
    for (const Case& k : cases) {
        std::vector<semhost::CheckReport> reports;
        for (CheckStatus status : k.statuses) reports.push_back({"x", {status, "m"}});
        EXPECT_EQ(semhost::ExitStatus(reports), k.exit_status);
        EXPECT_EQ(semhost::ReportLine(reports.back()), k.line_of_last);
    }
    std::vector<semhost::CheckReport> all = {{"a", {CheckStatus::Crashed, ""}},
                                             {"b", {CheckStatus::Hung, ""}},
                                             {"c", {CheckStatus::NotRun, ""}},
                                             {"d", {CheckStatus::NotRun, ""}}};
    EXPECT_EQ(semhost::SummaryLine(all),
              "0 passed, 0 failed, 1 crashed, 1 hung, 0 skipped, 2 not run");
    all.push_back({"e", {CheckStatus::ToolLimit, ""}});
    EXPECT_EQ(semhost::SummaryLine(all),
              "0 passed, 0 failed, 1 crashed, 1 hung, 0 skipped, 2 not run, 1 at the tool's limit");
}

// The time bound grows with the instances asked for, only where they are made.
TEST(ValidateTimeLimit, GrowsWithInstancesForTheInstanceChecks) {
    semhost::ValidateOptions options;
    options.timeout_s = 10;
    options.instances = 10000;
    EXPECT_EQ(semhost::CheckTimeLimitMs("gui.opcodes", options), 10000);
    EXPECT_EQ(semhost::CheckTimeLimitMs("instances.many", options),
              10000 + 10000 * semhost::SE_VALIDATE_MS_PER_INSTANCE);
    EXPECT_EQ(semhost::CheckTimeLimitMs("instances.cycles", options),
              10000 + 2 * 10000 * semhost::SE_VALIDATE_MS_PER_INSTANCE);
    // The load/free cycles get time per load, whatever the instances: the
    // warm-up's and one for each cycle asked for.
    EXPECT_EQ(semhost::CheckTimeLimitMs("env.load_cycles", options),
              10000 + (10 + semhost::SE_VALIDATE_LOAD_CYCLES) * semhost::SE_VALIDATE_MS_PER_LOAD);
    options.load_cycles = 5000;
    EXPECT_EQ(semhost::CheckTimeLimitMs("env.load_cycles", options),
              10000 + 5010 * semhost::SE_VALIDATE_MS_PER_LOAD);
    EXPECT_EQ(semhost::CheckTimeLimitMs("instances.many", options),
              10000 + 10000 * semhost::SE_VALIDATE_MS_PER_INSTANCE);
}

TEST(ValidateFilters, GlobPatternsMatchWholeNames) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"pins.*", "pins.walk", true},
        {"pins.*", "pins", false},
        {"*.walk", "pins.walk", true},
        {"pins.walk", "pins.walkx", false},
        {"p?ns.walk", "pins.walk", true},
        {"pins.[uw]*", "pins.unbound", true},
        {"pins.[!uw]*", "pins.unbound", false},
        {"*a*b*", "xaxxbx", true},
        {"*a*b", "xaxxbx", false},
        {"", "", true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(semhost::NameMatches(k.pattern, k.name), k.matches)
            << k.pattern << " / " << k.name;
    EXPECT_TRUE(semhost::AnyCheckMatches("instances.*"));
    EXPECT_FALSE(semhost::AnyCheckMatches("no.such.*"));
}

// Every check passes on the good module, but for those that cannot apply to
// a module linked into a native program, each skipped with its reason: the
// reserved opcodes (this Debug build asserts there), the checks that load
// the library's file again, and the Windows host's heap and stack.
class EveryCheck : public testing::TestWithParam<std::string> {};

TEST_P(EveryCheck, PassesOnTheTestModule) {
    const struct {
        const char* check;
        const char* reason;
    } skipped[] = {
        {"audio.reserved_opcodes", "--reserved"},
        {"env.foreign_runtimes", "linked into this program"},
        {"env.relocated", "position-independent"},
        {"env.load_cycles", "linked into this program"},
        {"env.two_copies", "linked into this program"},
        {"env.high_pointers", "Windows host's"},
        {"env.stack_alignment", "System V ABI"},
        {"block.sizes", "describes no audio pin"},
        {"block.sample_rates", "describes no audio pin"},
        {"block.invariance", "describes no audio pin"},
        {"block.input_values", "describes no audio pin"},
        {"block.denormal_time", "describes no audio pin"},
    };
    CheckResult result = RunLinked(GetParam(), &Good::Properties, kGood);
    for (const auto& skip : skipped) {
        if (GetParam() != skip.check) continue;
        EXPECT_EQ(result.status, CheckStatus::Skipped) << result.message;
        EXPECT_NE(result.message.find(skip.reason), std::string::npos) << result.message;
        return;
    }
    EXPECT_EQ(result.status, CheckStatus::Passed) << result.message;
}

// The block checks drive the audio test module's sample pins and pass; each
// fails on the gain with its planted fault (AudioFaults.h) with its own text.
// block.denormal_time measures time, so only its fault row (tests/validate)
// runs it.
TEST(BlockChecks, PassOnTheAudioModuleAndFailOnEachFault) {
    using Audio = Entry<testmodule_audio::Module, testmodule_audio::GuiModule>;
    const struct {
        const char* check;
        SEMakeModuleFn fault;
        const char* text;
    } cases[] = {
        {"block.sizes", &Entry<audiofault::WrongPinModule, audiofault::GuiModule>::Make,
         "audio pin 2, but the module has 2 audio pin(s) (description 2 is audio pin 1 \"Out\""},
        {"block.sample_rates", &Entry<audiofault::RateLimitModule, audiofault::GuiModule>::Make,
         "at 22050 Hz: audio pin 1 \"Out\" is NaN at sample 0 for finite input"},
        {"block.invariance", &Entry<audiofault::BlockStepModule, audiofault::GuiModule>::Make,
         "audio pin 1 \"Out\" differs first at sample 1: "},
        {"block.input_values", &Entry<audiofault::DenormalInfModule, audiofault::GuiModule>::Make,
         "with denormals: audio pin 1 \"Out\" is +Inf at sample 0 for finite input"},
    };
    for (const auto& k : cases) {
        CheckResult good = RunLinked(k.check, &Good::Properties, &Audio::Make);
        EXPECT_EQ(good.status, CheckStatus::Passed) << k.check << ": " << good.message;
        CheckResult bad = RunLinked(k.check, &Good::Properties, k.fault);
        EXPECT_EQ(bad.status, CheckStatus::Failed) << k.check;
        EXPECT_NE(bad.message.find(k.text), std::string::npos) << k.check << ": " << bad.message;
    }
}

std::vector<std::string> CheckNames() {
    std::vector<std::string> names;
    for (const auto& info : semhost::ValidationChecks()) names.push_back(info.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Validate, EveryCheck, testing::ValuesIn(CheckNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------
// Variants that break one rule each.

int32_t SE_CDECL PropertiesWrongA(int32_t index, SEModuleInfo* info) {
    int32_t result = Good::Properties(index, info);
    if (index == 0) info->property_a = 511;
    return result;
}

int32_t SE_CDECL PropertiesWriteName(int32_t index, SEModuleInfo* info) {
    int32_t result = Good::Properties(index, info);
    if (index != 0) info->name = "stray";
    return result;
}

void* SE_CDECL MakeAcceptsType3(int32_t index, int32_t type, SEHostCallback callback, void* h) {
    static SEAudioStruct stray{};
    return type == 3 ? &stray : kGood(index, type, callback, h);
}

void* SE_CDECL MakeReservedWord(int32_t index, int32_t type, SEHostCallback callback, void* h) {
    void* record = kGood(index, type, callback, h);
    if (record && type == MT_AUDIO) static_cast<SEAudioStruct*>(record)->reserved1[2] = 7;
    return record;
}

class BadEnumModule : public Module {
public:
    using Module::Module;
    bool DescribePin(int32_t index, SEPinProperties* properties) override {
        bool described = Module::DescribePin(index, properties);
        if (index == testmodule::PIN_CHOICE) properties->enum_list = "Off,Slow=1";
        return described;
    }
};

// Asks about a pin no description gives it, once it is open.
class AskingModule : public Module {
public:
    using Module::Module;
    void Open() override {
        Module::Open();
        HostCall(HR_PIN_QUERY, 2);
    }
};

// Leaves rounding toward zero behind on every idle call.
class FpuGui : public GuiModule {
public:
    using GuiModule::GuiModule;
    bool OnIdle() override {
        semhost::fpu::SetX87ControlWord(static_cast<uint16_t>(semhost::fpu::X87ControlWord() |
                                                              semhost::fpu::kX87RoundTowardZero));
        return GuiModule::OnIdle();
    }
};

// Sends a request code no host knows on every idle call.
class NoisyGui : public GuiModule {
public:
    using GuiModule::GuiModule;
    bool OnIdle() override {
        HostCall(99);
        return GuiModule::OnIdle();
    }
};

// Answers GUI opcode 13 with 5.
class LoudGui : public GuiModule {
public:
    using GuiModule::GuiModule;
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override {
        return opcode == 13 ? 5 : GuiModule::Dispatch(opcode, index, value, ptr, opt);
    }
};

struct FaultCase {
    const char* check;
    SEGetModulePropertiesFn properties;
    SEMakeModuleFn make;
    const char* expected;  // a piece of the failure message
};

class PlantedFault : public testing::TestWithParam<FaultCase> {};

TEST_P(PlantedFault, FailsItsCheck) {
    const FaultCase& k = GetParam();
    CheckResult result = RunLinked(k.check, k.properties, k.make);
    EXPECT_EQ(result.status, CheckStatus::Failed) << k.check;
    EXPECT_NE(result.message.find(k.expected), std::string::npos) << result.message;
}

INSTANTIATE_TEST_SUITE_P(
    Validate, PlantedFault,
    testing::Values(
        FaultCase{"properties.index0", &PropertiesWrongA, kGood,
                  "property_a (offset 12) is 511 (0x1ff), expected 512"},
        FaultCase{"properties.other_index", &PropertiesWriteName, kGood,
                  "getModuleProperties(1, info) wrote offsets 0..19"},
        FaultCase{"make.unknown_type", &Good::Properties, &MakeAcceptsType3,
                  "makeModule(0, 3, callback, handle) returned 0x"},
        FaultCase{"records.audio", &Good::Properties, &MakeReservedWord,
                  "reserved word at offset 40 is 0x7"},
        FaultCase{"pins.enum_lists", &Good::Properties, &Entry<BadEnumModule, GuiModule>::Make,
                  "pin 6 \"Choice\" (DT_ENUM): enum_list \"Off,Slow=1\": item \"Off\" has no"},
        FaultCase{"pins.unbound", &Good::Properties, &Entry<AskingModule, GuiModule>::Make,
                  "HR_PIN_QUERY(index 2, value 0) for a pin that has no description"},
        FaultCase{"fpu.control_words", &Good::Properties, &Entry<Module, FpuGui>::Make,
                  "GUI opcode 10 to instance 1 (index 0, value 0, ptr null, opt 0) at 10 ms "
                  "changed the x87 control word"},
        FaultCase{"life.gui", &Good::Properties, &Entry<Module, NoisyGui>::Make,
                  "host flagged: instance a (GUI): unknown request 99"},
        FaultCase{"gui.opcodes", &Good::Properties, &Entry<Module, LoudGui>::Make,
                  "GUI opcode 13 (index 0, value 0, opt 0) answered 5, expected 0"}),
    [](const testing::TestParamInfo<FaultCase>& info) {
        std::string name = info.param.check;
        for (char& c : name)
            if (c == '.') c = '_';
        return name;
    });

// A module that breaks the same rule on every call fails its check once, with
// the count: the reason line names the fault, not the fault a hundred times.
TEST(PlantedFaultReason, ARepeatedFailureIsCountedNotRepeated) {
    CheckResult result = RunLinked("life.gui", &Good::Properties, &Entry<Module, NoisyGui>::Make);
    ASSERT_EQ(result.status, CheckStatus::Failed);
    const std::string text = "host flagged: instance a (GUI): unknown request 99";
    const size_t first = result.message.find(text);
    ASSERT_NE(first, std::string::npos) << result.message;
    EXPECT_EQ(result.message.find(text, first + 1), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(" times)", first), std::string::npos) << result.message;
}

TEST(ValidateRandom, NamesTheSeedAndReplaysTheSame) {
    CheckResult first =
        RunLinked("random.events", &Good::Properties, &Entry<Module, NoisyGui>::Make, 7);
    CheckResult again =
        RunLinked("random.events", &Good::Properties, &Entry<Module, NoisyGui>::Make, 7);
    ASSERT_EQ(first.status, CheckStatus::Failed);
    EXPECT_NE(first.message.find("replay with --seed 7"), std::string::npos) << first.message;
    EXPECT_NE(first.message.find("of seed 7: "), std::string::npos) << first.message;
    EXPECT_EQ(first.message, again.message);
}

// ---------------------------------------------------------------------------
// Isolation: the faulty libraries, each check in a forked child.

std::vector<semhost::CheckReport> ValidateFile(const char* path, semhost::ValidateOptions options) {
    options.library_path = path;
    semhost::ValidateRun run = semhost::ValidateFile(options);
    EXPECT_EQ(run.error, "");
    return run.reports;
}

const semhost::CheckReport* Find(const std::vector<semhost::CheckReport>& reports,
                                 const std::string& name) {
    for (const auto& r : reports)
        if (r.name == name) return &r;
    return nullptr;
}

TEST(ValidateIsolation, ACrashFailsItsCheckNamingTheStepAndTheRestRun) {
    semhost::ValidateOptions options;
    options.instances = 4;
    auto reports = ValidateFile(SE_CRASH_SO, options);
    ASSERT_EQ(reports.size(), semhost::ValidationChecks().size());
    const auto* gui = Find(reports, "gui.opcodes");
    ASSERT_TRUE(gui);
    EXPECT_EQ(gui->result.status, CheckStatus::Crashed);
    EXPECT_NE(gui->result.message.find("crashed"), std::string::npos) << gui->result.message;
    EXPECT_NE(gui->result.message.find("GUI opcode 7 to instance 1 (index 1"), std::string::npos)
        << gui->result.message;
    for (const char* name : {"properties.index0", "records.gui", "values.int", "instances.many"}) {
        const auto* r = Find(reports, name);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->result.status, CheckStatus::Passed) << name << ": " << r->result.message;
    }
}

// A message without what differs from one run to the next: addresses and the
// sanitizer's process ids.
std::string Normalised(const std::string& message) {
    return std::regex_replace(std::regex_replace(message, std::regex("0x[0-9a-f]+"), "0x?"),
                              std::regex("==[0-9]+=="), "==?==");
}

// env.load_cycles in a child of its own alongside the one of the other checks
// reports what one child running every check reports, in the same order (the
// catalogue's or a shuffled one, wherever env.load_cycles falls in it), with
// the time of each check that ran: on se_testmodule_crash the crashes around
// it are compared with each other across it, on se_testmodule_uncounted it
// crashes in its own child the way pins.unbound crashed in the other and is
// not run for it. (On a single processor both runs take one child.)
TEST(ValidateIsolation, LoadCyclesAlongsideReportAsInOneChild) {
    const std::vector<std::vector<int32_t>> orders = {
        {}, semhost::ShuffledOrder(7, 0), semhost::ShuffledOrder(11, 2)};
    const auto ran = [](CheckStatus s) {
        return s == CheckStatus::Passed || s == CheckStatus::Warning || s == CheckStatus::Failed;
    };
    for (const char* path : {SE_CRASH_SO, SE_UNCOUNTED_SO}) {
        for (const auto& order : orders) {
            semhost::ValidateOptions options;
            options.instances = 4;
            options.order = order;
            const auto alongside = ValidateFile(path, options);
            options.alongside = false;
            const auto one_child = ValidateFile(path, options);
            ASSERT_EQ(alongside.size(), semhost::ValidationChecks().size()) << path;
            ASSERT_EQ(one_child.size(), alongside.size()) << path;
            for (size_t i = 0; i < alongside.size(); ++i) {
                const std::string& name = alongside[i].name;
                const size_t at = order.empty() ? i : static_cast<size_t>(order[i]);
                EXPECT_EQ(name, semhost::ValidationChecks()[at].name) << path;
                EXPECT_EQ(one_child[i].name, name) << path;
                EXPECT_EQ(alongside[i].result.status, one_child[i].result.status)
                    << path << " " << name << " order of " << order.size();
                EXPECT_EQ(Normalised(alongside[i].result.message),
                          Normalised(one_child[i].result.message))
                    << path << " " << name << " order of " << order.size();
                if (ran(alongside[i].result.status)) {
                    EXPECT_GE(alongside[i].ms, 0) << name;
                }
            }
        }
    }
    const auto reports = ValidateFile(SE_UNCOUNTED_SO, semhost::ValidateOptions{});
    const auto* cycles = Find(reports, "env.load_cycles");
    ASSERT_TRUE(cycles);
    EXPECT_EQ(cycles->result.status, CheckStatus::NotRun);
    EXPECT_NE(cycles->result.message.find(
                  "pins.unbound did not pass, and this check crashed the same way"),
              std::string::npos)
        << cycles->result.message;
}

TEST(ValidateIsolation, AHangIsKilledAfterTheTimeout) {
    semhost::ValidateOptions options;
    options.timeout_s = 1;
    options.only = {"records.audio", "life.gui"};
    auto reports = ValidateFile(SE_HANG_SO, options);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].name, "records.audio");
    EXPECT_EQ(reports[0].result.status, CheckStatus::Passed);
    EXPECT_EQ(reports[1].result.status, CheckStatus::Hung);
    EXPECT_NE(reports[1].result.message.find("hung: no result within 1 s (killed)"),
              std::string::npos)
        << reports[1].result.message;
    EXPECT_NE(reports[1].result.message.find("GUI opcode 10"), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------------------
// Run orders (--shuffle) and validations watched side by side (-j).

TEST(ValidateOrder, AShuffledOrderIsEveryCheckOnceEachAfterItsDependency) {
    const auto& checks = semhost::ValidationChecks();
    std::vector<int32_t> catalogue_order;
    for (size_t i = 0; i < checks.size(); ++i) catalogue_order.push_back(static_cast<int32_t>(i));
    for (uint64_t seed : {uint64_t{1}, uint64_t{42}, uint64_t{4294967295u}}) {
        for (int run : {0, 1, 2}) {
            const std::vector<int32_t> order = semhost::ShuffledOrder(seed, run);
            EXPECT_EQ(order, semhost::ShuffledOrder(seed, run)) << "seed and run replay it";
            EXPECT_NE(order, catalogue_order) << seed << " run " << run;
            std::vector<int32_t> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(sorted, catalogue_order) << "each check once";
            std::set<std::string> placed;
            for (int32_t i : order) {
                const char* depends = checks[static_cast<size_t>(i)].depends;
                EXPECT_TRUE(!depends || placed.count(depends))
                    << checks[static_cast<size_t>(i)].name << " before " << depends;
                placed.insert(checks[static_cast<size_t>(i)].name);
            }
        }
        EXPECT_NE(semhost::ShuffledOrder(seed, 0), semhost::ShuffledOrder(seed, 1));
    }
}

std::map<std::string, CheckStatus> Statuses(const std::vector<semhost::CheckReport>& reports) {
    std::map<std::string, CheckStatus> statuses;
    for (const auto& r : reports) statuses[r.name] = r.result.status;
    return statuses;
}

// After a crash a fresh child goes on from the next check of the run order,
// not of the catalogue: every check is reported once, in that order, and
// ends as in the catalogue's order, save which of the checks that crash the
// same way is reported as the crash (the first to run) and which as not run.
TEST(ValidateOrder, ACrashInAShuffledRunEndsOnlyItsCheck) {
    semhost::ValidateOptions options;
    options.instances = 4;
    auto in_catalogue_order = Statuses(ValidateFile(SE_CRASH_SO, options));
    options.order = semhost::ShuffledOrder(7, 0);
    const auto shuffled = ValidateFile(SE_CRASH_SO, options);
    std::vector<std::string> expected_names;
    for (int32_t i : options.order)
        expected_names.push_back(semhost::ValidationChecks()[static_cast<size_t>(i)].name);
    std::vector<std::string> names;
    for (const auto& r : shuffled) names.push_back(r.name);
    EXPECT_EQ(names, expected_names);
    const auto crash_or_not_run = [](CheckStatus s) {
        return s == CheckStatus::Crashed || s == CheckStatus::NotRun;
    };
    bool first_crash = true;
    for (const auto& r : shuffled) {
        const CheckStatus before = in_catalogue_order[r.name];
        if (crash_or_not_run(before) && crash_or_not_run(r.result.status)) {
            // The first of them to run is the crash; the others name it.
            EXPECT_EQ(r.result.status, first_crash ? CheckStatus::Crashed : CheckStatus::NotRun)
                << r.name << ": " << r.result.message;
            first_crash = false;
        } else {
            EXPECT_EQ(r.result.status, before) << r.name << ": " << r.result.message;
        }
    }
    EXPECT_FALSE(first_crash) << "the module crashed in no check";
}

// Two validations polled in one loop, as `validate -j 2` does: each has its
// own child and block, and ends as it does alone.
TEST(ValidateOrder, ValidationsPolledSideBySideEndAsAlone) {
    semhost::ValidateOptions crash;
    crash.instances = 4;
    crash.library_path = SE_CRASH_SO;
    semhost::ValidateOptions hang;
    hang.timeout_s = 1;
    hang.only = {"records.audio", "life.gui"};
    hang.library_path = SE_HANG_SO;
    std::vector<std::string> heard;
    semhost::FileValidation a(crash,
                              [&](const semhost::CheckReport& r) { heard.push_back(r.name); });
    semhost::FileValidation b(hang);
    while (!a.Done() || !b.Done()) {
        const bool moved = a.Poll() | b.Poll();
        if (!moved) semhost::PauseBeforeNextPoll();
    }
    EXPECT_EQ(a.Run().error, "");
    EXPECT_EQ(Statuses(a.Run().reports), Statuses(ValidateFile(SE_CRASH_SO, crash)));
    std::vector<std::string> reported;
    for (const auto& r : a.Run().reports) reported.push_back(r.name);
    EXPECT_EQ(reported.size(), semhost::ValidationChecks().size());
    EXPECT_EQ(heard, reported) << "each report heard once, as it was made";
    ASSERT_EQ(b.Run().reports.size(), 2u);
    EXPECT_EQ(b.Run().reports[0].result.status, CheckStatus::Passed);
    EXPECT_EQ(b.Run().reports[1].result.status, CheckStatus::Hung);
}
