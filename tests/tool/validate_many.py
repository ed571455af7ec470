#!/usr/bin/python3
"""validate over several libraries, natively and under wine: one case a run.

  validate_many.py CASE WORKDIR LIBS_FILE -- SEMHOST...

LIBS_FILE holds NAME=PATH lines (the modules of this build: rot, hold,
null_make, garbage_make, rt_alloc, static_hang). SEMHOST is the command that
runs semhost (with wine-run.sh under wine). The JUnit files are read with
junitparser, a JUnit consumer of the distribution (python3-junitparser).
Each case exits 0 when it holds, else 1 with what did not.
"""
import json
import os
import re
import shutil
import subprocess
import sys

import junitparser

CHECKS = "exports,make.records,pins.walk,block.sizes,rt.audio_calls"
SUMMARY = r"\d+ passed, \d+ failed, \d+ crashed, \d+ hung, \d+ skipped, \d+ not run"


class Case:
    def __init__(self, workdir, libs, semhost):
        self.workdir, self.libs, self.semhost = workdir, libs, semhost
        self.suffix = os.path.splitext(libs["rot"])[1]
        self.problems = []

    def run(self, *args, env=None):
        done = subprocess.run(self.semhost + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, timeout=250)
        return done.returncode, done.stdout.decode("utf-8", "replace"), \
            done.stderr.decode("utf-8", "replace")

    def expect(self, condition, what):
        if not condition:
            self.problems.append(what)

    def expect_run(self, args, status, out_regex, err_regex="", env=None):
        code, out, err = self.run(*args, env=env)
        self.expect(code == status, f"{' '.join(args)}: exit status {code}, expected {status}")
        self.expect(re.fullmatch(out_regex, out, re.S),
                    f"{' '.join(args)}: stdout\n{out}\ndoes not match\n{out_regex}")
        self.expect(re.fullmatch(err_regex, err, re.S),
                    f"{' '.join(args)}: stderr\n{err}\ndoes not match\n{err_regex}")
        return out

    def catalogue(self):
        code, out, _ = self.run("validate", "--list", "--json", "-")
        self.expect(code == 0, "validate --list --json - failed")
        return json.loads(out)

    def folder(self, name, files):
        """A fresh folder of copies of the named libraries (and other files)."""
        path = os.path.join(self.workdir, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        for lib, as_name in files:
            if lib is None:
                open(os.path.join(path, as_name), "w").write("not a module\n")
            else:
                os.makedirs(os.path.dirname(os.path.join(path, as_name)), exist_ok=True)
                shutil.copy(self.libs[lib], os.path.join(path, as_name))
        return path


def block(lib, lines, summary):
    """A library's block of the several-library output, as a regex."""
    return "== " + re.escape(lib) + "\n" + "".join(l + "\n" for l in lines) + \
        re.escape(lib) + ": " + summary + "\n"


def case_several_in_order(c):
    """Blocks in the order of the command line however many run at once,
    options before, between and after the libraries."""
    rot, hold = c.libs["rot"], c.libs["hold"]
    lines = ["PASS exports", r"PASS pins\.walk"]
    one = r"2 passed, 0 failed, 0 crashed, 0 hung, 0 skipped, 0 not run"
    total = r"total: 2 libraries \(2 passed, 0 failed, 0 not validated\): " \
            r"4 passed, 0 failed, 0 crashed, 0 hung, 0 skipped, 0 not run\n"
    for args in (["validate", hold, rot, "-j", "2", "--only", "exports,pins.walk"],
                 ["validate", "-j", "2", hold, "--only", "exports,pins.walk", rot],
                 ["validate", "--only", "exports", hold, "--only", "pins.walk", rot, "-j", "1"]):
        c.expect_run(args, 0, block(hold, lines, one) + block(rot, lines, one) + total)


def case_folder_and_patterns(c):
    """A folder gives its module files sorted by name (not its subfolders',
    not other files); a quoted pattern is expanded by semhost, in any
    component of the path."""
    ext = c.suffix
    d = c.folder("modules", [("rot", "rv_Rotaflux" + ext), ("hold", "rv_Holdmeter" + ext),
                             (None, "notes.txt"), ("rot", "sub/inner" + ext)])
    one = r"1 passed, 0 failed, 0 crashed, 0 hung, 0 skipped, 0 not run"
    def expected(paths):
        return "".join(block(p, ["PASS exports"], one) for p in paths) + \
            rf"total: {len(paths)} libraries \({len(paths)} passed, 0 failed, 0 not validated\): " \
            rf"{len(paths)} passed, 0 failed, 0 crashed, 0 hung, 0 skipped, 0 not run\n"
    both = [d + "/rv_Holdmeter" + ext, d + "/rv_Rotaflux" + ext]
    c.expect_run(["validate", d, "--only", "exports", "-j", "2"], 0, expected(both))
    c.expect_run(["validate", "--only", "exports", d + "/rv_*" + ext], 0, expected(both))
    c.expect_run(["validate", "--only", "exports", d + "/s?b/*" + ext, d + "/rv_R*"], 0,
                 expected([d + "/sub/inner" + ext, d + "/rv_Rotaflux" + ext]))
    # --quiet: the blocks' headers and summaries, no passing line.
    out = c.expect_run(["validate", d, "--only", "exports", "--quiet"], 0, ".*")
    c.expect("PASS" not in out and out.count(": " + "1 passed") == 2, f"--quiet over a folder:\n{out}")
    # What names nothing is a usage error naming the input.
    c.expect_run(["validate", d + "/*.nothing"], 2, "",
                 re.escape(f"semhost validate: {d}/*.nothing: no file matches this pattern\n"))
    empty = c.folder("empty", [(None, "notes.txt")])
    c.expect_run(["validate", empty], 2, "", re.escape(
        f"semhost validate: {empty}: a folder with no module library (*{ext}) in it\n"))


def case_failing_and_hung(c):
    """A library that fails, one that hangs while loading and one that passes:
    each its block in order, the hang on stderr and as its summary; the exit
    status the worst (hung)."""
    null_make, hang, rot = c.libs["null_make"], c.libs["static_hang"], c.libs["rot"]
    out = block(null_make, ["PASS exports", "FAIL make.records: .*gave no record"],
                r"1 passed, 1 failed, 0 crashed, 0 hung, 0 skipped, 0 not run") + \
        "== " + re.escape(hang) + "\n" + re.escape(hang) + r": not validated \(hung\)\n" + \
        block(rot, ["PASS exports", r"PASS make\.records"],
              r"2 passed, 0 failed, 0 crashed, 0 hung, 0 skipped, 0 not run") + \
        r"total: 3 libraries \(1 passed, 1 failed, 1 not validated\): " \
        r"3 passed, 1 failed, 0 crashed, 0 hung, 0 skipped, 0 not run\n"
    err = "semhost: " + re.escape(hang) + r": hung: no result within 1 s \(killed\) in step " \
        r"\"load [^\n]*\"\n"
    c.expect_run(["validate", null_make, hang, rot, "--only", "exports,make.records",
                  "--timeout", "1", "-j", "3"], 4, out, err)
    # Failed alone: 1.
    c.expect_run(["validate", rot, null_make, "--only", "exports,make.records"], 1, ".*")


def case_ranges(c):
    """Numbers out of range are usage errors that state the range."""
    rot = c.libs["rot"]
    for args, text in ((["-j", "0"], "-j 0 is out of range: 1 to 64 libraries at once"),
                       (["-j", "65"], "-j 65 is out of range: 1 to 64 libraries at once"),
                       (["--repeat", "0"], "--repeat 0 is out of range: 1 to 1000 runs"),
                       (["--repeat", "1001"],
                        "--repeat 1001 is out of range: 1 to 1000 runs")):
        c.expect_run(["validate", rot] + args, 2, "", re.escape(f"semhost validate: {text}\n"))
    # The reports are outputs: none may be a library.
    c.expect_run(["validate", c.libs["hold"], rot, "--junit", rot], 2, "", re.escape(
        f"semhost validate: --junit {rot} is the library {rot}: writing it would overwrite an "
        "input\n"))


def case_styles(c):
    """--quiet, -v and --color=always; colour never when the output is no
    terminal (every other case compares the plain bytes)."""
    rot, null_make = c.libs["rot"], c.libs["null_make"]
    c.expect_run(["validate", null_make, "--only", "exports,make.records,pins.walk", "--quiet"],
                 1, r"FAIL make\.records: [^\n]+\nNOTRUN pins\.walk: not run: make\.records did "
                 r"not pass\n1 passed, 1 failed, 0 crashed, 0 hung, 0 skipped, 1 not run\n")
    c.expect_run(["validate", rot, "--only", "exports,pins.walk", "-v"], 0,
                 r"PASS exports \(\d+ ms\)\n    getModuleProperties and makeModule are exported"
                 r"[^\n]*\nPASS pins\.walk \(\d+ ms\)\n    OP_DESCRIBE_PIN 0, 1, [^\n]*\n"
                 r"2 passed, 0 failed, 0 crashed, 0 hung, 0 skipped, 0 not run\n")
    c.expect_run(["validate", null_make, "--only", "exports,make.records", "--color=always"], 1,
                 "\x1b\\[32mPASS\x1b\\[0m exports\n\x1b\\[31mFAIL\x1b\\[0m make\\.records: "
                 "[^\n]+\n\x1b\\[31m1 passed, 1 failed, [^\n]+\x1b\\[0m\n")
    c.expect_run(["validate", rot, "--only", "exports", "--color=never"], 0,
                 "PASS exports\n1 passed, 0 failed, 0 crashed, 0 hung, 0 skipped, 0 not run\n")


def case_terminal_colour(c):
    """On a terminal (a pty of script(1)) colour is on unless NO_COLOR is set."""
    rot = c.libs["rot"]
    command = " ".join(c.semhost + ["validate", rot, "--only", "exports"])
    for no_colour, coloured in ((None, True), ("1", False)):
        env = dict(os.environ)
        env.pop("NO_COLOR", None)
        if no_colour:
            env["NO_COLOR"] = no_colour
        done = subprocess.run(["script", "-qec", command, "/dev/null"], stdout=subprocess.PIPE,
                              env=env, timeout=120)
        out = done.stdout.decode("utf-8", "replace")
        c.expect(("\x1b[32mPASS\x1b[0m exports" in out) == coloured,
                 f"NO_COLOR={no_colour}: on a terminal {out!r}")


def case_repeat(c):
    """--repeat N: the first run in full, then each later run's summary."""
    rot = c.libs["rot"]
    one = "1 passed, 0 failed, 0 crashed, 0 hung, 0 skipped, 0 not run"
    c.expect_run(["validate", rot, "--only", "exports", "--repeat", "3"], 0,
                 re.escape(f"PASS exports\nrun 1: {one}\nrun 2: {one}\nrun 3: {one}\n"
                           "repeat: 3 runs, all alike\n"))
    null_make = c.libs["null_make"]
    c.expect_run(["validate", null_make, "--only", "exports,make.records", "--repeat", "2"], 1,
                 r"PASS exports\nFAIL make\.records: [^\n]+\nrun 1: 1 passed, 1 failed[^\n]+\n"
                 r"run 2: 1 passed, 1 failed[^\n]+\nrepeat: 2 runs, all alike\n")


def case_repeat_differs(c):
    """Runs that differ: each run in its own shuffled order, a module that
    crashes in several checks the same way crashes in another check first
    (the others are not run, naming it). The later run prints those lines,
    the repeat line names it, its JUnit suite has a failing `repeat`."""
    crash = c.libs["crash"]
    xml = os.path.join(c.workdir, "repeat.xml")
    out = c.expect_run(["validate", crash, "--shuffle", "--seed", "3", "--repeat", "2",
                        "--instances", "4", "--quiet", "--junit", xml], 3,
                       r"shuffle: seed 3 [^\n]*\n((CRASH|NOTRUN) [^\n]+\n)+run 1: " + SUMMARY +
                       r"\n(run 2: (CRASH|NOTRUN) [^\n]+\n)+run 2: " + SUMMARY +
                       r"\nrepeat: 2 runs, 1 differs from run 1 \(run 2\)\n")
    c.expect("run 2: CRASH " in out and "run 2: NOTRUN " in out, f"run 2's lines:\n{out}")
    suites = {s.name: s for s in junitparser.JUnitXml.fromfile(xml)}
    c.expect(sorted(suites) == [crash + " run 1", crash + " run 2"], f"suites {sorted(suites)}")
    kinds = {case.name: junit_kind(case) for case in suites.get(crash + " run 2", [])}
    c.expect(kinds.get("repeat") == "failure:failed" and "repeat" not in
             {case.name for case in suites.get(crash + " run 1", [])},
             f"run 2's suite: a failing testcase repeat, run 1's none: {kinds.get('repeat')}")


def case_shuffle(c):
    """--shuffle: the seed printed, the same seed the same order, every check
    after the one it depends on, and an order that is not the catalogue's."""
    rot = c.libs["rot"]
    depends = {row["name"]: row["depends"] for row in c.catalogue()}
    order = [row["name"] for row in c.catalogue()]
    args = ["validate", rot, "--shuffle", "--seed", "42", "--only", "exports,make.*,pins.*"]
    first = c.expect_run(args, 0, r"shuffle: seed 42 \(--shuffle --seed 42 replays this order\)"
                                  r"\n(PASS [a-z_.]+\n){10}" + SUMMARY + "\n")
    again = c.expect_run(args, 0, ".*")
    c.expect(first == again, f"--seed 42 gave two orders:\n{first}\n{again}")
    names = [line.split()[1] for line in first.splitlines()[1:-1]]
    for at, name in enumerate(names):
        dep = depends[name]
        c.expect(dep is None or dep in names[:at], f"{name} ran before {dep}: {names}")
    c.expect(names != [n for n in order if n in names], f"seed 42 kept the catalogue's order")
    other = c.expect_run(args[:4] + ["43"] + args[5:], 0, ".*")
    c.expect(other.splitlines()[1:] != first.splitlines()[1:], "seeds 42 and 43 gave one order")
    # Without --seed a seed is drawn and printed, and random.events (in the
    # child, on Windows a process of its own) draws its events from it too.
    c.expect_run(["validate", c.libs["fault_random"], "--shuffle", "--only", "exports,make.records,"
                  "random.events"], 1,
                 r"shuffle: seed (\d+) \(--shuffle --seed \1 replays this order\)\nPASS exports\n"
                 r"PASS make\.records\nFAIL random\.events: [^\n]*of seed \1[;:][^\n]*\n" +
                 SUMMARY + "\n")


def junit_kind(case):
    """passed, skipped, failure:TYPE or error:TYPE of a junitparser case."""
    if not case.result:
        return "passed"
    result = case.result[0]
    if isinstance(result, junitparser.Skipped):
        return "skipped"
    kind = "failure" if isinstance(result, junitparser.Failure) else "error"
    return f"{kind}:{result.type}"


JSON_KIND = {"passed": "passed", "warning": "passed", "skipped": "skipped",
             "failed": "failure:failed", "not run": "skipped",
             "tool limit": "error:tool limit", "crashed": "error:crashed", "hung": "error:hung"}


def check_suite_counts(c, suite):
    kinds = [junit_kind(case) for case in suite]
    c.expect(suite.tests == len(kinds), f"{suite.name}: tests={suite.tests}, {len(kinds)} cases")
    for attribute, prefix in (("failures", "failure"), ("errors", "error"),
                              ("skipped", "skipped")):
        n = sum(k.startswith(prefix) for k in kinds)
        c.expect(getattr(suite, attribute) == n, f"{suite.name}: {attribute}="
                 f"{getattr(suite, attribute)}, {n} such cases")


def case_junit_kinds(c):
    """Each status its JUnit kind, the counts in the attributes, the texts
    escaped (each message read back equals the JSON report's)."""
    libs = [c.libs[n] for n in ("null_make", "garbage_make", "rt_alloc", "rot", "static_hang")]
    bogus = os.path.join(c.folder("bogus", [(None, "notes" + c.suffix)]), "notes" + c.suffix)
    libs.append(bogus)
    xml, js = os.path.join(c.workdir, "kinds.xml"), os.path.join(c.workdir, "kinds.json")
    for strict in (False, True):
        code, _, _ = c.run("validate", *libs, "--only", CHECKS, "--timeout", "1", "-j", "5",
                           "--junit", xml, "--json", js, *(["--strict"] if strict else []))
        c.expect(code == 4, f"exit status {code}, expected 4 (a library hung; the gravest)")
        report = junitparser.JUnitXml.fromfile(xml)
        docs = json.load(open(js))
        suites = list(report)
        c.expect([s.name for s in suites] == libs, f"suites {[s.name for s in suites]}")
        for suite, doc in zip(suites, docs):
            check_suite_counts(c, suite)
            cases = {case.name: case for case in suite}
            for check in doc.get("checks", []):
                case = cases.get(check["name"])
                c.expect(case is not None and case.classname == suite.name,
                         f"{suite.name}: no testcase {check['name']}")
                if case is None:
                    continue
                c.expect(junit_kind(case) == JSON_KIND[check["status"]],
                         f"{suite.name} {case.name}: {junit_kind(case)} for {check['status']}")
                if case.result:
                    c.expect(case.result[0].message == check["message"],
                             f"{case.name}: message {case.result[0].message!r} is not "
                             f"{check['message']!r}")
        c.expect(report.tests == sum(s.tests for s in suites) and
                 report.failures == sum(s.failures for s in suites) and
                 report.errors == sum(s.errors for s in suites), "testsuites totals")
        kind = {(s.name, case.name): (junit_kind(case), case) for s in suites for case in s}
        null_make, garbage, rt_alloc, rot, hang, bogus = libs
        c.expect(kind[(bogus, "load")][0] == "error:unusable" and
                 bogus in kind[(bogus, "load")][1].result[0].message,
                 "a file that is no library: an error naming it")
        c.expect(kind[(null_make, "make.records")][0] == "failure:failed", "FAIL: a failure")
        c.expect(kind[(null_make, "pins.walk")][0] == "skipped" and
                 kind[(null_make, "pins.walk")][1].result[0].message ==
                 "not run: make.records did not pass", "NOTRUN: skipped, naming the check")
        c.expect(kind[(garbage, "make.records")][0] == "error:crashed", "CRASH: an error")
        c.expect(kind[(rot, "block.sizes")][0] == "skipped" and
                 "no audio pin" in kind[(rot, "block.sizes")][1].result[0].message,
                 "SKIP: skipped with its reason")
        c.expect(kind[(hang, "load")][0] == "error:hung" and
                 "hung: no result within 1 s" in kind[(hang, "load")][1].result[0].message,
                 "a library that hung while loading: an error")
        warn_kind, warn = kind[(rt_alloc, "rt.audio_calls")]
        if strict:
            c.expect(warn_kind == "failure:failed" and "malloc: 16 calls" in
                     warn.result[0].message, f"--strict: WARN a failure, got {warn_kind}")
        else:
            c.expect(warn_kind == "passed" and (warn.system_out or "").startswith("WARN malloc"),
                     f"WARN: passing with its text in system-out, got {warn_kind}")


def case_junit_dist(c):
    """`validate 'DIST/*SUFFIX' -j 4 --junit FILE` over the shipped modules:
    the file is read by junitparser, a suite per module with a case per
    check of the catalogue, its totals those of the text's total line."""
    ext = c.suffix
    dist = c.folder("dist", [("rot", "rv_Rotaflux" + ext), ("hold", "rv_Holdmeter" + ext),
                             ("probe", "se_probe" + ext)])
    xml = os.path.join(c.workdir, "dist.xml")
    code, out, err = c.run("validate", dist + "/*" + ext, "-j", "4", "--junit", xml)
    c.expect(code == 0, f"exit status {code}\n{out}\n{err}")
    report = junitparser.JUnitXml.fromfile(xml)
    suites = list(report)
    names = sorted(os.path.join(dist, f) for f in os.listdir(dist))
    c.expect([s.name for s in suites] == names, f"suites {[s.name for s in suites]}")
    checks = len(c.catalogue())
    for suite in suites:
        check_suite_counts(c, suite)
        c.expect(suite.tests == checks and suite.failures == 0 and suite.errors == 0,
                 f"{suite.name}: {suite.tests} tests, {suite.failures} failures, {suite.errors} errors")
    total = re.search(r"^total: 3 libraries \(3 passed, 0 failed, 0 not validated\): (\d+) "
                      r"passed, 0 failed, 0 crashed, 0 hung, (\d+) skipped, 0 not run$", out, re.M)
    c.expect(total is not None, f"no total line in\n{out}")
    if total:
        c.expect(int(total.group(1)) == report.tests - report.skipped and
                 int(total.group(2)) == report.skipped, "the total line and the JUnit totals")


def case_json_several(c):
    """--json over several libraries: an array of the one-library documents."""
    rot, hold = c.libs["rot"], c.libs["hold"]
    code, out, err = c.run("validate", rot, hold, "--only", "exports", "--json", "-")
    c.expect(code == 0, f"exit status {code}")
    docs = json.loads(out)
    c.expect([d["library"] for d in docs] == [rot, hold] and
             all(d["passed"] == 1 and d["checks"][0]["name"] == "exports" for d in docs),
             f"--json - over two libraries: {out}")
    c.expect(err.count("PASS exports") == 2, "with --json - the lines go to stderr")


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    case_name, workdir, libs_file = sys.argv[1:4]
    semhost = sys.argv[sys.argv.index("--") + 1:]
    libs = dict(line.strip().split("=", 1) for line in open(libs_file) if "=" in line)
    os.makedirs(workdir, exist_ok=True)
    os.environ["SE_PROBE_DIR"] = workdir  # se_probe's reports, out of the user's folders
    c = Case(workdir, libs, semhost)
    CASES[case_name](c)
    for problem in c.problems:
        print(problem)
    return 1 if c.problems else 0


if __name__ == "__main__":
    sys.exit(main())
