// validate over one library or several (validate_batch.h). One library
// alone prints as it always has: a line per check as it ends, then the
// summary. Several print each library's block in the order of the command
// line, one after the other however many run at once: "== LIB", its lines
// (streamed while it is the first not yet printed, else kept until it is),
// "LIB: summary"; then a total line. With --repeat each run after the first
// prints only the checks whose status differs from the first run's, and its
// summary.
#include "validate_batch.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>

#include "junit_xml.h"
#include "output_paths.h"
#include "semhost/info/Info.h"
#include "semhost/isolate/Child.h"
#include "validate_output.h"

namespace semhost::tool {
namespace {

using Options = ValidateCommandOptions;

int Rank(int status) {
    switch (status) {
        case SE_EXIT_HUNG:
            return 5;
        case SE_EXIT_CRASHED:
            return 4;
        case SE_EXIT_TOOL_LIMIT:
            return 3;
        case SE_EXIT_UNUSABLE:
            return 2;
        case SE_EXIT_FAILED:
            return 1;
        default:
            return 0;
    }
}

int Worst(int a, int b) {
    return Rank(b) > Rank(a) ? b : a;
}

// A path as the Windows child's command line takes it: quoted, the
// backslashes before the closing quote doubled (a Windows path holds no '"').
std::string Quoted(const std::string& path) {
    size_t tail = path.size();
    while (tail > 0 && path[tail - 1] == '\\') --tail;
    return "\"" + path + path.substr(tail) + "\"";
}

// One run of the catalogue over one library.
struct Item {
    size_t index = 0;  // in the order of printing
    size_t library = 0;
    int run = 1;  // from 1
    ValidateOptions options;
    std::unique_ptr<FileValidation> validation;
    std::string kept;       // lines not printed yet
    bool surfaced = false;  // its header and kept lines are printed
    bool done = false;
    std::vector<CheckReport> reports;  // as --strict judges them
    std::string error;                 // the library could not be validated
    const char* error_word = "unusable";
    bool nothing_ran = false;  // no check ran, and that is a failure
    int status = SE_EXIT_OK;
};

class Batch {
public:
    Batch(const Options& o, const std::vector<std::string>& libraries);
    int Run();

private:
    CheckReport Judged(CheckReport report) const;
    const Item& FirstRun(const Item& item) const;
    void Start(Item& item);
    void Collect(Item& item);
    void Surface(Item& item);
    std::string Prefix(const Item& item) const;
    void PrintEnd(Item& item);
    void PrintLaterRun(const Item& item);
    void PrintRepeat(size_t library);
    bool PrintReady();
    int WriteReports() const;
    std::string TotalLine() const;

    const Options& m_o;
    const std::vector<std::string>& m_libraries;
    const bool m_multi;  // several libraries: blocks, library prefixes and a total
    LineStyle m_style;
    std::ostream& m_lines;  // stdout, or stderr with --json -
    std::vector<std::unique_ptr<Item>> m_items;
    size_t m_head = 0;  // the first item not printed to its end
    uint32_t m_seed;
};

Batch::Batch(const Options& o, const std::vector<std::string>& libraries)
    : m_o(o),
      m_libraries(libraries),
      m_multi(libraries.size() > 1),
      m_lines(o.json == "-" ? std::cerr : std::cout),
      m_seed(o.validate.seed) {
    m_style.quiet = o.quiet;
    m_style.verbose = o.verbose;
    const ColourMode mode = o.colour == "always"  ? ColourMode::Always
                            : o.colour == "never" ? ColourMode::Never
                                                  : ColourMode::Auto;
    m_style.colour = ColourWanted(mode, o.json == "-" ? 2 : 1);
    if (o.shuffle && !o.seed_given) m_seed = std::random_device{}();
    const bool named = libraries.size() == 1 && o.inputs.size() == 1 && o.inputs[0] == libraries[0];
    for (size_t l = 0; l < libraries.size(); ++l) {
        for (int run = 1; run <= o.repeat; ++run) {
            auto item = std::make_unique<Item>();
            item->index = m_items.size();
            item->library = l;
            item->run = run;
            item->options = o.validate;
            item->options.seed = m_seed;
            item->options.library_path = libraries[l];
            // Several at once: env.load_cycles in a child of its own only
            // where each running validation has two processors for its two.
            item->options.alongside =
                o.validate.alongside && (o.jobs <= 1 || ProcessorsAvailable() >= 2 * o.jobs);
            // The Windows child finds its library and order on its command line.
            if (!named) item->options.child_args = " --library " + Quoted(libraries[l]);
            // A seed drawn here is the child's too (for random.events).
            if (o.shuffle && !o.seed_given)
                item->options.child_args += " --seed " + std::to_string(m_seed);
            if (o.shuffle) {
                item->options.order = ShuffledOrder(m_seed, run - 1);
                std::string list;
                for (int32_t i : item->options.order)
                    list += (list.empty() ? "" : ",") + std::to_string(i);
                item->options.child_args += " --order " + list;
            }
            m_items.push_back(std::move(item));
        }
    }
}

CheckReport Batch::Judged(CheckReport report) const {
    if (m_o.strict && report.result.status == CheckStatus::Warning)
        report.result.status = CheckStatus::Failed;
    return report;
}

// The first run of the item's library: a library's runs are items in a row.
const Item& Batch::FirstRun(const Item& item) const {
    return *m_items[item.index - static_cast<size_t>(item.run - 1)];
}

void Batch::Start(Item& item) {
    Item* at = &item;
    item.validation =
        std::make_unique<FileValidation>(item.options, [this, at](const CheckReport& r) {
            if (at->run > 1) return;  // a later run prints what differs, at its end
            const std::string line = StyledLine(Judged(r), m_style);
            if (at->index != m_head) {
                at->kept += line;
                return;
            }
            Surface(*at);
            m_lines << line << std::flush;
        });
}

// A finished run: its reports as judged, and its status.
void Batch::Collect(Item& item) {
    ValidateRun& run = item.validation->Run();
    item.done = true;
    if (!run.error.empty()) {
        item.error = run.error;
        item.status = SE_EXIT_UNUSABLE;
        if (run.error_status == CheckStatus::Crashed) {
            item.status = SE_EXIT_CRASHED;
            item.error_word = "crashed";
        } else if (run.error_status == CheckStatus::Hung) {
            item.status = SE_EXIT_HUNG;
            item.error_word = "hung";
        }
    }
    for (const CheckReport& report : run.reports) item.reports.push_back(Judged(report));
    if (item.error.empty()) {
        item.status = ExitStatus(item.reports);
        bool ran = false;
        for (const CheckReport& report : item.reports)
            ran |= report.result.status != CheckStatus::Skipped &&
                   report.result.status != CheckStatus::NotRun;
        item.nothing_ran = item.status == SE_EXIT_OK && !ran && !m_o.allow_empty;
        if (item.nothing_ran) item.status = SE_EXIT_FAILED;
    }
    item.validation.reset();
}

// The item's header (one of several libraries) and the lines kept so far.
void Batch::Surface(Item& item) {
    if (item.surfaced || item.run > 1) return;
    item.surfaced = true;
    if (m_multi) m_lines << "== " << m_libraries[item.library] << '\n';
    m_lines << item.kept << std::flush;
    item.kept.clear();
}

// "LIB: " of one of several libraries, "run K: " of a repeated run.
std::string Batch::Prefix(const Item& item) const {
    return (m_multi ? m_libraries[item.library] + ": " : std::string()) +
           (m_o.repeat > 1 ? "run " + std::to_string(item.run) + ": " : std::string());
}

// The end of a run: its summary, or why the library could not be validated.
void Batch::PrintEnd(Item& item) {
    Surface(item);
    if (item.run > 1) PrintLaterRun(item);
    if (!item.error.empty()) {
        m_lines << std::flush;
        std::cerr << "semhost: " << item.error << '\n';
        if (m_multi || m_o.repeat > 1)
            m_lines << StyledSummary(Prefix(item) + "not validated (" + item.error_word + ")", true,
                                     m_style);
    } else {
        m_lines << StyledSummary(Prefix(item) + SummaryLine(item.reports),
                                 item.status != SE_EXIT_OK, m_style)
                << std::flush;
    }
    if (item.nothing_ran)
        std::cerr << "semhost: " << m_libraries[item.library]
                  << ": nothing validated: no check ran (--allow-empty takes that as passed)\n";
    if (item.run == m_o.repeat && m_o.repeat > 1) PrintRepeat(item.library);
    m_lines << std::flush;
}

CheckStatus StatusIn(const std::vector<CheckReport>& reports, const std::string& name,
                     bool* found) {
    for (const CheckReport& report : reports) {
        if (report.name != name) continue;
        *found = true;
        return report.result.status;
    }
    *found = false;
    return CheckStatus::Passed;
}

bool Differs(const Item& first, const Item& later) {
    if (first.error != later.error || first.reports.size() != later.reports.size()) return true;
    for (const CheckReport& report : later.reports) {
        bool found = false;
        if (StatusIn(first.reports, report.name, &found) != report.result.status || !found)
            return true;
    }
    return false;
}

// A later run's lines: the checks whose status differs from the first run's.
void Batch::PrintLaterRun(const Item& item) {
    const Item& first = FirstRun(item);
    LineStyle all = m_style;
    all.quiet = false;  // a difference is always shown
    for (const CheckReport& report : item.reports) {
        bool found = false;
        const CheckStatus before = StatusIn(first.reports, report.name, &found);
        if (found && before == report.result.status) continue;
        m_lines << Prefix(item) << StyledLine(report, all);
    }
}

// After a library's last run: which runs differ from its first.
void Batch::PrintRepeat(size_t library) {
    const size_t first = library * static_cast<size_t>(m_o.repeat);
    std::string runs;
    int count = 0;
    for (int run = 2; run <= m_o.repeat; ++run) {
        if (!Differs(*m_items[first], *m_items[first + static_cast<size_t>(run - 1)])) continue;
        runs += (runs.empty() ? "" : ", ") + std::to_string(run);
        ++count;
    }
    const std::string head = (m_multi ? m_libraries[library] + ": " : std::string()) +
                             "repeat: " + std::to_string(m_o.repeat) + " runs, ";
    if (count == 0)
        m_lines << StyledSummary(head + "all alike", false, m_style);
    else
        m_lines << StyledSummary(head + std::to_string(count) +
                                     (count > 1 ? " differ" : " differs") + " from run 1 (run" +
                                     (count > 1 ? "s " : " ") + runs + ")",
                                 true, m_style);
}

// Prints the items that can be, in order; true when one was.
bool Batch::PrintReady() {
    bool printed = false;
    while (m_head < m_items.size() && m_items[m_head]->done) {
        PrintEnd(*m_items[m_head]);
        ++m_head;
        printed = true;
        if (m_head < m_items.size() && m_items[m_head]->validation) Surface(*m_items[m_head]);
    }
    return printed;
}

std::string Batch::TotalLine() const {
    std::vector<CheckReport> all;
    size_t failed = 0, unusable = 0;
    for (size_t l = 0; l < m_libraries.size(); ++l) {
        int status = SE_EXIT_OK;
        bool error = false;
        for (const auto& item : m_items) {
            if (item->library != l) continue;
            status = Worst(status, item->status);
            error |= !item->error.empty();
            all.insert(all.end(), item->reports.begin(), item->reports.end());
        }
        failed += status != SE_EXIT_OK && !error;
        unusable += error;
    }
    const size_t libraries = m_libraries.size();
    return "total: " + std::to_string(libraries) + " libraries (" +
           std::to_string(libraries - failed - unusable) + " passed, " + std::to_string(failed) +
           " failed, " + std::to_string(unusable) + " not validated): " + SummaryLine(all);
}

// --json and --junit, once every run has ended.
int Batch::WriteReports() const {
    int status = SE_EXIT_OK;
    if (!m_o.json.empty()) {
        std::string text;
        for (const auto& item : m_items) {
            const std::string& library = m_libraries[item->library];
            const std::string doc = item->error.empty()
                                        ? ReportJson(item->reports, item->options)
                                        : ErrorJson(library, item->error_word, item->error);
            text += (text.empty() ? "" : ",\n") + doc.substr(0, doc.size() - 1);
        }
        // One library run once: its document; else an array of them.
        if (m_items.size() > 1) text = "[\n" + text + "\n]";
        status = Worst(status, WriteReport(m_o.json, text + "\n", "the JSON report"));
    }
    if (!m_o.junit.empty()) {
        std::vector<JUnitSuite> suites;
        for (const auto& item : m_items) {
            JUnitSuite suite;
            suite.library = m_libraries[item->library];
            suite.name = suite.library +
                         (m_o.repeat > 1 ? " run " + std::to_string(item->run) : std::string());
            suite.reports = item->reports;
            suite.error = item->error;
            suite.error_kind = item->error_word;
            if (item->nothing_ran)
                suite.run_failures.push_back(
                    {"nothing validated", "no check ran (--allow-empty takes that as passed)"});
            if (item->run > 1 && Differs(FirstRun(*item), *item))
                suite.run_failures.push_back({"repeat", "this run differs from run 1"});
            suites.push_back(std::move(suite));
        }
        status = Worst(status, WriteReport(m_o.junit, JUnitXml(suites), "the JUnit report"));
    }
    return status;
}

int Batch::Run() {
    if (m_o.shuffle)
        m_lines << "shuffle: seed " << m_seed << " (--shuffle --seed " << m_seed
                << " replays this order)" << std::endl;
    size_t next = 0, running = 0;
    while (m_head < m_items.size()) {
        while (running < static_cast<size_t>(m_o.jobs) && next < m_items.size()) {
            Start(*m_items[next++]);
            ++running;
        }
        bool moved = false;
        for (auto& item : m_items) {
            if (!item->validation) continue;
            moved |= item->validation->Poll();
            if (!item->validation->Done()) continue;
            Collect(*item);
            --running;
            moved = true;
        }
        moved |= PrintReady();
        if (!moved) PauseBeforeNextPoll();
    }
    int status = SE_EXIT_OK;
    for (const auto& item : m_items) {
        status = Worst(status, item->status);
        if (item->run > 1 && Differs(FirstRun(*item), *item))
            status = Worst(status, SE_EXIT_FAILED);
    }
    if (m_multi) m_lines << StyledSummary(TotalLine(), status != SE_EXIT_OK, m_style);
    m_lines << std::flush;
    const int written = WriteReports();
    if (written != SE_EXIT_OK) return written;
    return FlushedStdout(status);
}

}  // namespace

int WriteReport(const std::string& path, const std::string& text, const char* what) {
    // Each write and the close are checked: a full disk loses no report
    // unsaid.
    if (path == "-") {
        std::cout << text << std::flush;
        if (std::cout) return SE_EXIT_OK;
        std::cerr << "semhost: stdout: cannot write " << what << '\n';
        return SE_EXIT_UNUSABLE;
    }
    errno = 0;
    std::ofstream out(path, std::ios::binary);
    if (out) out << text;
    if (out) out.close();
    if (!out) {
        std::cerr << "semhost: " << path << ": cannot write " << what
                  << (errno ? std::string(": ") + std::strerror(errno) : std::string()) << '\n';
        return SE_EXIT_UNUSABLE;
    }
    return SE_EXIT_OK;
}

int RunValidateBatch(const ValidateCommandOptions& o, const std::vector<std::string>& libraries) {
    return Batch(o, libraries).Run();
}

}  // namespace semhost::tool
