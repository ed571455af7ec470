// The options of each subcommand (command_options.h).
#include "command_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "semhost/isolate/IsolationCli.h"
#include "validate_batch.h"

namespace semhost::tool {
namespace {

const char kLibHelp[] = "module library (.so natively, .sem on Windows)";
const char kInProcessHelp[] =
    "call the module in this process (for a debugger; a crash ends the tool, status 3)";

// A file option given an empty path is refused, not taken as "no file".
const CLI::Validator kPath(
    [](std::string& path) {
        // CLI11 takes a non-empty return as the reason to refuse the value and an empty one as
        // acceptance. With `--csv ""` refused here, an empty path in an options struct can only
        // mean that the option was not given.
        return path.empty() ? std::string("an empty path: name a file, or leave the option out")
                            : std::string();
    },
    "FILE");

// A whole number in lo..hi, said with the range when it is not one (CLI11
// would say only "Could not convert" of a value its type cannot hold). The
// command may refuse more of the range itself; `shown` is the range it takes.
CLI::Validator IntegerIn(int64_t lo, int64_t hi, const std::string& shown) {
    // CLI11 runs the check on the raw text, before it converts the value to the option's own type,
    // so the range message comes first. The lambda holds copies of lo, hi and shown because it is
    // called during parsing, long after this function has returned. `shown` must contain " to ":
    // the description replaces it with " - " (`1 to 8` becomes `INT in [1 - 8]`), and
    // string::replace throws when find has found nothing.
    return CLI::Validator(
        [lo, hi, shown](std::string& text) {
            // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE
            // from an earlier call would refuse a good value.
            errno = 0;
            char* end = nullptr;
            const long long value = std::strtoll(text.c_str(), &end, 10);
            // strtoll stops at the first character it cannot use, so `12x` and `1.5` leave end
            // short of the text's end. Empty text needs its own test, since end then equals the
            // text's end, and so does a leading space, which strtoll skips.
            if (text.empty() || end != text.c_str() + text.size() || text[0] == ' ')
                return "`" + text + "` is not a whole number (" + shown + ")";
            // On overflow strtoll returns the nearest long long limit, so errno, not the value,
            // tells that the number did not fit. For --seed, 4294967296 fits a long long but
            // exceeds hi, and gives `Value 4294967296 not in range 0 to 4294967295`.
            if (errno == ERANGE || value < lo || value > hi)
                return "Value " + text + " not in range " + shown;
            return std::string();
        },
        "INT in [" + std::string(shown).replace(shown.find(" to "), 4, " - ") + "]");
}

// The " to " between the numbers is what IntegerIn looks for when it builds its description, so
// the two have to change together.
std::string RangeText(int64_t lo, int64_t hi) {
    return std::to_string(lo) + " to " + std::to_string(hi);
}

// validate over many libraries and for CI: reports, runs, output. After the
// other options: --seed seeds --shuffle too.
void AddValidateManyOptions(CLI::App* cmd, ValidateCommandOptions& o) {
    // get_option throws when the name is not registered, so --seed has to be added to cmd before
    // this function is called.
    CLI::Option* seed = cmd->get_option("--seed");
    seed->description(seed->get_description() +
                      "; also of --shuffle's order, which draws one without --seed");
    // The seed's value cannot show whether it was typed, because `--seed 1` equals the default;
    // the option's count can. The lambda holds only a reference to o, which stays valid because
    // the callback AddValidateOptions sets shares ownership of the struct.
    cmd->parse_complete_callback([&o, seed] { o.seed_given = seed->count() > 0; });
    cmd->add_option("--junit", o.junit,
                    "also write the report as JUnit XML to FILE (a testsuite per library, a "
                    "testcase per check)")
        ->check(kPath);
    // No range check is attached here or to --repeat: parsing refuses only what an int32_t cannot
    // hold, so a 0 reaches RunValidateCommand as typed.
    cmd->add_option(
        "-j,--jobs", o.jobs,
        "validate N libraries at once (default 1; 1 to " + std::to_string(kMaxJobs) + ")");
    cmd->add_option("--repeat", o.repeat,
                    "run the checks N times, reporting each run that differs from the first "
                    "(default 1; 1 to " +
                        std::to_string(kMaxRepeat) + ")");
    cmd->add_flag("--shuffle", o.shuffle,
                  "run the checks in a random order, each after the one it depends on; the "
                  "seed is printed, --seed replays it");
    cmd->add_flag("-q,--quiet", o.quiet, "print only the checks that fail, and the summary");
    cmd->add_flag("-v,--verbose", o.verbose, "print each check's time and description too");
    cmd->add_option("--color", o.colour,
                    "colour the status words: auto (on a terminal, NO_COLOR unset), always, "
                    "never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    // An empty group name hides an option from the help while it is still parsed.
    cmd->add_option("--library", o.library, "internal: a child's library")->group("");
    // The delimiter lets one argument carry the whole order: `--order 3,0,2` fills the vector with
    // 3, 0 and 2.
    cmd->add_option("--order", o.order, "internal: a child's order")->group("")->delimiter(',');
}

}  // namespace

void AddInfoOptions(CLI::App* info, Action& action) {
    // The options bind to references into this struct and are written during parsing, after this
    // function has returned. The struct is therefore shared, and the callback's copy of the
    // pointer keeps it alive; a local struct would leave the references dangling.
    auto o = std::make_shared<InfoOptions>();
    info->add_option("LIB", o->lib, kLibHelp)->required();
    info->add_flag("--json", o->json, "print JSON instead of text");
    AddIsolationOptions(
        info, o->isolation,
        {.timeout = "seconds loading or describing the module may take, each (default 10)",
         .in_process = kInProcessHelp,
         .range_checked = true});
    // The callback runs only when this subcommand was chosen, and it stores the body instead of
    // running it. main calls action once parsing is over, so what the body throws does not land in
    // the handlers for parse errors. Action is held by reference and must outlive the parse.
    info->callback([&action, o] { action = [o] { return RunInfoCommand(*o); }; });
}

void AddRunOptions(CLI::App* run, Action& action) {
    auto o = std::make_shared<RunOptions>();
    // Set before parsing, so that the 60 s stand when the command line gives no timeout.
    o->isolation.timeout_s = kRunTimeoutS;
    run->add_option("LIB", o->lib, kLibHelp)->required();
    run->add_option("SCENARIO", o->scenario, "scenario script (docs/scenarios.md)")->required();
    run->add_option("--csv", o->csv, "write the pin trace as CSV to FILE")->check(kPath);
    run->add_option("--svg", o->svg, "write a plot of the pins over time as SVG to FILE")
        ->check(kPath);
    run->add_option("--wav", o->wav,
                    "write the audio outputs as a 32-bit float WAV to FILE, one channel each")
        ->check(kPath);
    run->add_option("--host-profile", o->host_profile,
                    "set the stand-in host up like the one a se_probe report measured")
        ->check(kPath);
    run->add_flag("--allow-empty", o->allow_empty,
                  "a script with no `expect` statement passes (by default it checked nothing: 1)");
    AddIsolationOptions(run, o->isolation,
                        {.timeout = "seconds each call into the module may take before the run is "
                                    "called hung (default 60; the run as a whole has no bound)",
                         .in_process = kInProcessHelp,
                         .range_checked = true});
    run->callback([&action, o] { action = [o] { return RunScenarioCommand(*o); }; });
}

void AddValidateOptions(CLI::App* cmd, Action& action) {
    // A Unix path given to the Windows build under wine starts with '/'.
    cmd->allow_windows_style_options(false);
    auto o = std::make_shared<ValidateCommandOptions>();
    o->isolation.timeout_s = semhost::SE_VALIDATE_DEFAULT_TIMEOUT_S;
    // Not marked as required, so `validate --list` parses without a LIB.
    cmd->add_option("LIB", o->inputs,
                    "module libraries (.so natively, .sem on Windows), folders of them, or "
                    "patterns (* ? [..], expanded by semhost)");
    cmd->add_option("--seed", o->validate.seed, "seed of the randomised check (default 1)")
        ->check(IntegerIn(0, UINT32_MAX, RangeText(0, UINT32_MAX)));
    // Values their types hold are checked by the command (and said in its
    // JSON report); beyond those, the option itself says the range.
    cmd->add_option("--instances", o->validate.instances,
                    "instances alive at once in instances.many (default 64)")
        ->check(IntegerIn(INT32_MIN, INT32_MAX, RangeText(1, semhost::SE_VALIDATE_MAX_INSTANCES)));
    // The accepted range is wider than the one shown. `--load-cycles 0` passes here and is left to
    // the command, while 3000000000 does not fit 32 bits and is refused here, with a message that
    // names the narrower range.
    cmd->add_option("--load-cycles", o->validate.load_cycles,
                    "measured load/free cycles of env.load_cycles (default " +
                        std::to_string(semhost::SE_VALIDATE_LOAD_CYCLES) + ", 1 to " +
                        std::to_string(semhost::SE_VALIDATE_MAX_LOAD_CYCLES) + ")")
        ->check(
            IntegerIn(INT32_MIN, INT32_MAX, RangeText(1, semhost::SE_VALIDATE_MAX_LOAD_CYCLES)));
    cmd->add_flag("--list", o->list, "list the checks and exit (with --json: as JSON)");
    // One pattern (or a comma list) each time, so LIB may come after them.
    cmd->add_option("--only", o->validate.only,
                    "run only the checks matching this pattern (* ? [..]; a comma list; "
                    "repeatable)")
        ->allow_extra_args(false)
        ->delimiter(',');
    // Without allow_extra_args(false) the vector option would also swallow the arguments after its
    // first. As it stands, `--skip a,b --skip c x.so` gives three patterns and leaves x.so to LIB.
    cmd->add_option("--skip", o->validate.skip,
                    "do not run the checks matching this pattern (a comma list; repeatable)")
        ->allow_extra_args(false)
        ->delimiter(',');
    // `-` is not an empty path, so kPath lets it through.
    cmd->add_option("--json", o->json, "also write the report as JSON to FILE (- for stdout)")
        ->check(kPath);
    cmd->add_flag("--allow-empty", o->allow_empty,
                  "a run in which no check ran passes (by default it validated nothing: 1)");
    // range_checked is false here, unlike for info and run, because this function attaches its own
    // check to --timeout below.
    AddIsolationOptions(
        cmd, o->isolation,
        {.timeout = "seconds a check may take before it is killed (default 10; "
                    "more for the instances checks, by --instances)",
         .in_process = "run every check in this process (a crash ends the run, status 3)",
         .range_checked = false});
    // AddIsolationOptions must have run by now, or get_option throws. As with --load-cycles, a 0
    // goes on to the command and only a value beyond 32 bits is refused here.
    cmd->get_option("--timeout")
        ->check(IntegerIn(INT32_MIN, INT32_MAX, RangeText(1, semhost::SE_ISOLATE_MAX_TIMEOUT_S)));
    cmd->add_flag("--reserved", o->validate.reserved,
                  "send the reserved audio opcodes 7 and 10 to a native module too");
    cmd->add_flag("--strict", o->strict,
                  "a warning (WARN) is a failure: reported as FAIL and in the exit status");
    // Has to follow the registration of --seed, which it looks up.
    AddValidateManyOptions(cmd, *o);
    cmd->add_option("--from", o->from, "internal: the first check a child runs")->group("");
    // This shared pointer keeps alive the struct that every option above writes into. Its
    // constness inside the lambda does not extend to the struct, so RunValidateCommand can take it
    // by non-const reference.
    cmd->callback([&action, o] { action = [o] { return RunValidateCommand(*o); }; });
}

void AddProbeReportOptions(CLI::App* command, Action& action) {
    auto file = std::make_shared<std::string>();
    command->add_option("FILE", *file, "se_probe-<module>-<process id>.json")->required();
    command->callback(
        [&action, file] { action = [file] { return RunProbeReportCommand(*file); }; });
}

}  // namespace semhost::tool
