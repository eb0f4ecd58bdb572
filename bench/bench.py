#!/usr/bin/python3
"""quadmine's benchmark: a table of cases over the four programs.

    /usr/bin/python3 bench/bench.py [--quick] [--only NAME,...] [--repeat N]
                                    [--build DIR] [--vs DIR] [--data DIR]
                                    [--work DIR] [--timeout S] [--threads N]
                                    [--readme] [--list]

Runs each selected case REPEAT times and reports, per command, the median
(and the range) of the CPU (user + system) and wall seconds and the peak
resident memory of the process itself, all from os.wait4; the stage times
the timed drivers write to their side channel (QUADMINE_BENCH_TIMES, see
bench/stage_times.h); ratios of two commands run in turn (the miner against
the literal reference, quadmine-prepare against `sort -u`, 8 shards against
one run, and with --vs every command against the same command of another
build); and the growth exponent over generated bases of growing size. It
checks that the miner and the reference give the same result file wherever
both run, and that the timed driver reproduces the programs.

Nothing is built or installed: the programs must already be in the build
directory (see bench/README.md). Everything written goes under the work
directory; the real bases are read in place. --readme replaces the results
between the markers of bench/README.md.
"""

import argparse
import dataclasses
import hashlib
import json
import math
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
README = ROOT / "bench" / "README.md"
BEGIN_MARKER = "<!-- bench.py results: begin -->"
END_MARKER = "<!-- bench.py results: end -->"


class BenchError(Exception):
    """A problem the user can mend (a missing build or base, a bad option):
    printed as one message, exit status 1."""


# ------------------------------------------------------------ pure parts

def spread(values):
    """(median, min, max) of a non-empty list of numbers."""
    if not values:
        raise ValueError("no values")
    return statistics.median(values), min(values), max(values)


def growth_exponent(points):
    """Least-squares slope k of log(time) on log(size) over (size, time)
    points, so that time ~ size^k; None when fewer than two distinct sizes
    have a positive time."""
    usable = [(math.log(s), math.log(t)) for s, t in points if s > 0 and t is not None and t > 0]
    if len({x for x, _ in usable}) < 2:
        return None
    n = len(usable)
    mean_x = sum(x for x, _ in usable) / n
    mean_y = sum(y for _, y in usable) / n
    sxx = sum((x - mean_x) ** 2 for x, _ in usable)
    sxy = sum((x - mean_x) * (y - mean_y) for x, y in usable)
    return sxy / sxx


def replace_between_markers(text, block, begin=BEGIN_MARKER, end=END_MARKER):
    """`text` with everything between the lines `begin` and `end` replaced by
    `block`; the markers and all prose around them stay. Raises BenchError
    when either marker is missing, repeated or out of order."""
    if text.count(begin) != 1 or text.count(end) != 1:
        raise BenchError(f"bench/README.md must hold the lines {begin!r} and {end!r} once each")
    if text.index(end) < text.index(begin):
        raise BenchError(f"bench/README.md: {end!r} comes before {begin!r}")
    head, rest = text.split(begin, 1)
    tail = rest.split(end, 1)[1]
    return head + begin + "\n" + block.strip("\n") + "\n" + end + tail


def select(cases, only, quick):
    """The cases to run, in table order: those named or in a group named in
    `only` (all when empty), but for the group `slow`, which runs only when
    it or the case is named; cut to the quick ones when `quick`. Raises BenchError on a name that is neither a case nor a
    group, or when nothing is left."""
    known = {c.name for c in cases} | {g for c in cases for g in c.groups}
    unknown = [w for w in only if w not in known]
    if unknown:
        raise BenchError(f"unknown case or group {', '.join(unknown)} (--list shows them)")
    def wanted(case):
        if case.name in only:
            return True
        if "slow" in case.groups and "slow" not in only:
            return False
        return not only or bool(set(case.groups) & set(only))
    chosen = [c for c in cases if wanted(c)]
    if quick:
        chosen = [c for c in chosen if "quick" in c.groups]
    if not chosen:
        raise BenchError("no case selected")
    return chosen


def peak_cell(runs):
    """The largest peak over the runs, in MiB; `<F` when it is no more than
    the floor F of the measure (the program's own peak is below it)."""
    highest = max(runs, key=lambda r: r.rss_mib)
    if highest.rss_mib <= highest.rss_floor + 0.5:
        return f"<{math.ceil(highest.rss_floor)}"
    return f"{highest.rss_mib:.0f}"


def seconds(value):
    """Seconds as a table cell: three decimals below 10 s, one above."""
    if value is None:
        return "-"
    return f"{value:.3f}" if value < 10 else f"{value:.1f}"


def figure(values):
    """Median and range of a list of seconds, as one table cell."""
    if not values:
        return "-"
    middle, low, high = spread(values)
    if len(values) == 1:
        return seconds(middle)
    return f"{seconds(middle)} ({seconds(low)}-{seconds(high)})"


def markdown_table(header, rows):
    """A Markdown table; columns of figures are right-aligned."""
    out = ["| " + " | ".join(header) + " |",
           "|" + "|".join("---:" if h.endswith((" s", "MiB", "runs", "concepts", "ratio")) else "---"
                          for h in header) + "|"]
    out += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(out)


# ------------------------------------------------------------ one process

@dataclasses.dataclass
class Measure:
    """One run of one command."""
    status: str                 # ok, timeout, exit N, signal N
    cpu: float                  # user + system seconds of the process
    wall: float
    rss_mib: float              # peak resident set
    rss_floor: float            # what rss_mib cannot go below (see spawn_floor)
    stages: dict                # name -> {"cpu": s, "wall": s} from the side channel
    counts: dict                # from the side channel


def spawn_floor():
    """The least peak memory (MiB) wait4 can report for a child started now.

    At exec the kernel records the high-water mark of the memory the child
    leaves into the child's own peak; that memory is this interpreter's
    (vfork shares it), so a program smaller than the interpreter shows the
    interpreter's size. The mark is first brought down to the current size
    (/proc/self/clear_refs), which is then the floor."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def run_once(argv, directory, timeout, stdout_name="stdout.txt"):
    """Runs argv in `directory` (created fresh) with standard input from
    /dev/null, killed with its process group after `timeout` seconds, and
    measures it with wait4."""
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    times_path = directory / "stage-times.json"
    env = dict(os.environ, QUADMINE_BENCH_TIMES=str(times_path))
    lock = threading.Lock()
    state = {"done": False, "killed": False}
    with open(directory / stdout_name, "wb") as out, open(directory / "stderr.txt", "wb") as err:
        floor = spawn_floor()
        start = time.monotonic()
        try:
            process = subprocess.Popen([str(a) for a in argv], cwd=directory, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, env=env, start_new_session=True)
        except OSError as error:
            raise BenchError(f"cannot run {argv[0]}: {error.strerror}") from None

        def kill():
            with lock:
                if not state["done"]:
                    state["killed"] = True
                    os.killpg(process.pid, signal.SIGKILL)
        timer = threading.Timer(timeout, kill)
        timer.start()
        _, wait_status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
        with lock:
            state["done"] = True
        timer.cancel()
    process.returncode = os.waitstatus_to_exitcode(wait_status)
    if state["killed"]:
        status = "timeout"
    elif process.returncode < 0:
        status = f"signal {-process.returncode}"
    else:
        status = "ok" if process.returncode == 0 else f"exit {process.returncode}"
    stages, counts = {}, {}
    try:
        channel = json.loads(times_path.read_text())
        stages, counts = channel.get("stages", {}), channel.get("counts", {})
    except (OSError, ValueError):
        pass
    return Measure(status, usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss / 1024, floor, stages, counts)


def result_facts(path):
    """(records, sha256) of a result file, or (None, None) when absent."""
    try:
        data = Path(path).read_bytes()
    except OSError:
        return None, None
    return data.count(b"\nU = "), hashlib.sha256(data).hexdigest()


# ------------------------------------------------------------ settings

class Context:
    """The run's settings and what the cases report into."""
    def __init__(self, args):
        self.build = Path(args.build).resolve()
        self.vs = Path(args.vs).resolve() if args.vs else None
        self.data = Path(args.data).resolve()
        self.work = Path(args.work).resolve()
        self.repeat = args.repeat
        self.timeout = args.timeout
        self.threads = args.threads
        self.notes = []
        self.rows = []
        self.growth = {}        # (series, command) -> [(size, CPU median)]

    def program(self, name, build=None):
        """The executable of target `name` in the build directory (looked
        for at its top, then anywhere below, as targets may move)."""
        build = build or self.build
        path = build / name
        if not (path.is_file() and os.access(path, os.X_OK)):
            found = sorted(p for p in build.rglob(name) if p.is_file() and os.access(p, os.X_OK))
            if not found:
                raise BenchError(f"{name} not found in {build}: build it first "
                                 f"(cmake --build {build} --target {name})")
            path = found[0]
        return path

    def real(self, name):
        """A real base or dictionary of the data folder; BenchError when absent."""
        path = self.data / name
        if not path.is_file():
            raise BenchError(f"real base {path} not found (--data DIR names the folder of curl-quads*.txt)")
        return path

    def log(self, text):
        """Progress on standard error; standard output gets the report."""
        print(text, file=sys.stderr, flush=True)


# ------------------------------------------------------------ bases

def generated(ctx, name, tool, *args, transform=None):
    """A base made by a generator of the build, kept in the work directory
    while the generator is older than it (the same arguments give the same
    bytes)."""
    generator = ctx.program(tool)
    path = ctx.work / "bases" / name
    if path.is_file() and path.stat().st_mtime >= generator.stat().st_mtime:
        return path
    path.parent.mkdir(parents=True, exist_ok=True)
    ctx.log(f"bench: generating {name}")
    partial = path.with_suffix(".partial")
    with open(partial, "wb") as out:
        if subprocess.run([str(generator), *map(str, args)], stdout=out).returncode != 0:
            raise BenchError(f"{tool} {' '.join(map(str, args))} failed")
    if transform:
        transform(partial)
    partial.replace(path)
    return path


def four_timestamps(path):
    """The label tables' worst case: the raw records' timestamp column in
    all four places."""
    lines = path.read_bytes().split(b"\n")
    text = b"\n".join(b"\t".join([line.split(b"\t")[3]] * 4) for line in lines if line)
    path.write_bytes(text + b"\n")


def made(ctx, name, lines):
    """A small base written from `lines` (tuples of four ints, made
    deterministically), rewritten only when its bytes would change."""
    path = ctx.work / "bases" / name
    text = "".join(f"{u} {t} {r} {d}\n" for u, t, r, d in lines).encode()
    if not (path.is_file() and path.read_bytes() == text):
        path.parent.mkdir(parents=True, exist_ok=True)
        ctx.log(f"bench: writing {name}")
        partial = path.with_suffix(".partial")
        partial.write_bytes(text)
        partial.replace(path)
    return path


def grid_without_diagonal(n):
    """The full n^4 grid less its n diagonal tuples (x, x, x, x): 4^n - 4
    concepts at 1 1 1 1, each x in exactly three of their sets."""
    return [(u, t, r, d) for u in range(n) for t in range(n) for r in range(n) for d in range(n)
            if not u == t == r == d]


def random_cells(sizes, density, seed):
    """Each cell of the grid of `sizes` present with probability `density`,
    drawn in order from Python's generator seeded with `seed`."""
    draw = __import__("random").Random(seed).random
    return [(u, t, r, d) for u in range(sizes[0]) for t in range(sizes[1]) for r in range(sizes[2])
            for d in range(sizes[3]) if draw() < density]


BASES = {
    "curl-small": lambda ctx: ctx.real("curl-quads-small.txt"),
    "curl": lambda ctx: ctx.real("curl-quads.txt"),
    "block-40000": lambda ctx: generated(ctx, "block-40000.txt", "generate_base", "--block", 40000, 1),
    "flat-5000000": lambda ctx: generated(ctx, "flat-5000000.txt", "generate_base", "--flat", 5000000),
    "raw-120000": lambda ctx: generated(ctx, "raw-120000.tsv", "generate_raw", 120000, 1),
    "raw-1200000": lambda ctx: generated(ctx, "raw-1200000.tsv", "generate_raw", 1200000, 1),
    "four-1200000": lambda ctx: generated(ctx, "four-1200000.tsv", "generate_raw", 1200000, 1,
                                          transform=four_timestamps),
    "words-15000": lambda ctx: generated(ctx, "words-15000.txt", "generate_base", "--words", 15000, 1),
}
for _n in range(8, 13):
    BASES[f"grid-{_n}"] = (lambda n: lambda ctx: made(ctx, f"grid-{n}.txt", grid_without_diagonal(n)))(_n)
BASES["random-12-70"] = lambda ctx: made(ctx, "random-12-70.txt", random_cells((12, 12, 12, 12), 0.7, 7))
BASES["noisy-9998-80"] = lambda ctx: made(ctx, "noisy-9998-80.txt", random_cells((9, 9, 9, 8), 0.8, 9))
for _n in (10000, 100000, 1000000, 10000000):
    BASES[f"gen-{_n}"] = (lambda n: lambda ctx: generated(ctx, f"gen-{n}.txt", "generate_base", n, 1))(_n)


def base_size(base):
    """Lines of a generated base from its name (gen-N), for growth fits."""
    return int(base.split("-")[1]) if base.startswith("gen-") else None


# ------------------------------------------------------------ measuring

def measure(ctx, label, commands, directory, most=0, cap=0):
    """Runs each command of `commands` ({name: argv}) REPEAT times (at most
    `most` when not 0), in turn (A B A B ...), so that a change in the
    machine's load falls on all, each run stopped after --timeout seconds
    (or `cap`, when not 0 and less); returns {name: [Measure]}."""
    results = {name: [] for name in commands}
    active = list(commands)
    timeout = min(ctx.timeout, cap) if cap else ctx.timeout
    for i in range(min(ctx.repeat, most or ctx.repeat)):
        for name in list(active):
            run_directory = directory / name.replace(" ", "_") / str(i)
            run = run_once(commands[name], run_directory, timeout)
            results[name].append(run)
            ctx.log(f"  {label} / {name}: {run.status}, CPU {run.cpu:.3f} s, wall {run.wall:.3f} s, "
                    f"{run.rss_mib:.0f} MiB")
            if run.status != "ok":
                # A failed or cut-short command is not run again; the others go on.
                active.remove(name)
                err = (run_directory / "stderr.txt").read_text(errors="replace").strip()
                ctx.notes.append(f"{label}, {name}: {run.status} after {run.cpu:.1f} s CPU"
                                 + (f" ({err.splitlines()[-1]})" if err else ""))
    return results


def stage_cell(runs):
    """Median of each stage over the completed runs: CPU where the driver
    measured it, wall otherwise."""
    done = [r for r in runs if r.status == "ok" and r.stages]
    if not done:
        return "-"
    parts = []
    for name in done[0].stages:
        values = [r.stages[name].get("cpu", r.stages[name]["wall"]) for r in done if name in r.stages]
        parts.append(f"{name} {seconds(statistics.median(values))}")
    return ", ".join(parts)


def cpu_of(runs):
    """Median CPU of the completed runs, None when none completed."""
    ok = [r.cpu for r in runs if r.status == "ok"]
    return statistics.median(ok) if ok else None


def reading_of(runs):
    """Median seconds of the stages `read` and `reduce` (reading the base
    and preparing it, which every part of a sharded run repeats) over the
    completed runs, None when no run has them."""
    ok = [r.stages for r in runs if r.status == "ok" and "read" in r.stages and "reduce" in r.stages]
    if not ok:
        return None
    return statistics.median(sum(st[name].get("cpu", st[name]["wall"]) for name in ("read", "reduce")) for st in ok)


def add_row(ctx, case, command, runs, concepts="-", ratio="-", check="-", stages=None):
    """One table row for `command` of `case` from its runs."""
    ok = [r for r in runs if r.status == "ok"]
    status = "" if ok else (runs[-1].status if runs else "not run")
    ctx.rows.append([case.name, command, case.base, " ".join(map(str, case.minsupp)) or "-",
                     len(ok), figure([r.cpu for r in ok]) if ok else status,
                     figure([r.wall for r in ok]) if ok else "-",
                     peak_cell(ok) if ok else "-",
                     stages if stages is not None else stage_cell(runs), concepts, ratio, check])


def ratio_cell(numerator, denominator, note):
    """numerator / denominator as a cell, `-` when either is missing."""
    if numerator is None or denominator is None or denominator <= 0:
        return "-"
    return f"{numerator / denominator:.2f} {note}"


def with_vs(ctx, commands, argv_of):
    """`commands` plus, with --vs, the subject command of the other build."""
    if ctx.vs:
        commands["vs"] = argv_of(ctx.vs)
    return commands


def vs_ratio(ctx, results, subject):
    """The CPU ratio of `subject` to the --vs build's, None without --vs."""
    if not ctx.vs:
        return None
    return ratio_cell(cpu_of(results[subject]), cpu_of(results["vs"]), "of --vs")


# ------------------------------------------------------------ cases

@dataclasses.dataclass
class Case:
    """A row group of the table: `run` measures it and adds its rows."""
    name: str
    groups: tuple
    base: str
    minsupp: tuple = ()
    most: int = 0           # at most this many runs (0: --repeat): the heavy cases
    cap: float = 0          # seconds a run may take (0: --timeout), for cases known not to finish

    def run(self, ctx):
        raise NotImplementedError


@dataclasses.dataclass
class DefaultRun(Case):
    """The default run (quadmine_timed --miner, stage times from its side
    channel) beside its literal reference (--reference) when `reference`:
    same result file byte for byte, and the CPU ratio."""
    reference: bool = True

    def run(self, ctx):
        base = BASES[self.base](ctx)
        threads = ["--threads", ctx.threads] if ctx.threads else []
        miner = lambda build: [ctx.program("quadmine_timed", build), *threads, "--miner", base, *self.minsupp]
        commands = with_vs(ctx, {"quadmine": miner(ctx.build)}, miner)
        if self.reference:
            commands["reference"] = [ctx.program("quadmine_timed"), *threads, "--reference", base, *self.minsupp]
        directory = ctx.work / "runs" / self.name
        results = measure(ctx, self.name, commands, directory, self.most)
        facts = {name: result_facts(directory / name / "0" / "quadri_concepts.txt")
                 if runs and runs[0].status == "ok" else (None, None) for name, runs in results.items()}
        check = "-"
        if "reference" in results and facts["reference"][1] and facts["quadmine"][1]:
            check = "same as reference" if facts["reference"][1] == facts["quadmine"][1] else "DIFFERS"
            if check == "DIFFERS":
                ctx.notes.append(f"{self.name}: the miner's result file differs from the reference's")
        ratio = "-"
        if "reference" in results:
            ratio = ratio_cell(cpu_of(results["reference"]), cpu_of(results["quadmine"]), "reference/miner")
        if ctx.vs:
            ratio = "; ".join(r for r in (ratio, vs_ratio(ctx, results, "quadmine")) if r != "-") or "-"
        add_row(ctx, self, "quadmine (default run)", results["quadmine"], count(facts["quadmine"][0]), ratio, check)
        if ctx.vs:
            add_row(ctx, self, "quadmine, --vs build", results["vs"], count(facts["vs"][0]))
        if "reference" in results:
            add_row(ctx, self, "reference", results["reference"], count(facts["reference"][0]))
        series = "gen" if base_size(self.base) else None
        if series:
            for name in ("quadmine", "reference"):
                cpu = cpu_of(results.get(name, []))
                if cpu is not None:
                    ctx.growth.setdefault((f"default run {' '.join(map(str, self.minsupp))}", name), []) \
                        .append((base_size(self.base), cpu))
        loads = [r.stages["load"]["cpu"] for r in results["quadmine"] if r.status == "ok" and "load" in r.stages]
        # Small bases measure the process start more than the reading.
        if loads and statistics.median(loads) > 0 and base.stat().st_size >= 5e6:
            megabytes = base.stat().st_size / 1e6
            ctx.notes.append(f"{self.name}: reading {megabytes:.1f} MB in {statistics.median(loads):.3f} s "
                             f"CPU (load stage, process start included): "
                             f"{megabytes / statistics.median(loads):.0f} MB/s")


@dataclasses.dataclass
class DriverCheck(Case):
    """The timed driver is the programs themselves: its result file and its
    standard output (but for the lines that carry times) equal those of
    quadmine and of quadmine_reference."""

    def run(self, ctx):
        base = BASES[self.base](ctx)
        directory = ctx.work / "runs" / self.name
        verdicts = []
        for mode, target in (("miner", "quadmine"), ("reference", "quadmine_reference")):
            program = run_once([ctx.program(target), base, *self.minsupp], directory / target, ctx.timeout)
            timed = run_once([ctx.program("quadmine_timed"), f"--{mode}", base, *self.minsupp],
                             directory / f"timed-{mode}", ctx.timeout)
            same = program.status == timed.status == "ok" and \
                result_facts(directory / target / "quadri_concepts.txt") == \
                result_facts(directory / f"timed-{mode}" / "quadri_concepts.txt") and \
                untimed(directory / target / "stdout.txt") == untimed(directory / f"timed-{mode}" / "stdout.txt")
            verdicts.append(f"--{mode} {'reproduces' if same else 'DIFFERS FROM'} {target}")
            if not same:
                ctx.notes.append(f"quadmine_timed --{mode} does not reproduce {target}: "
                                 "the default-run rows may not describe the programs")
        ctx.rows.append([self.name, "quadmine_timed against the programs", self.base, " ".join(map(str, self.minsupp)),
                         1, "-", "-", "-", "-", "-", "-", "; ".join(verdicts)])


def untimed(path):
    """Standard output without its time lines, which differ from run to run."""
    return [line for line in Path(path).read_bytes().split(b"\n")
            if b"secondes" not in line and b"Time" not in line]


@dataclasses.dataclass
class ExactCore(Case):
    """The exact mode's core (closed_timed --threads 1, stage times and
    counts from its side channel); with `shards`, also the N parts
    (--shard K/N), whose counts must add up to the whole run's. With
    `options` (--max-sizes, --min-area, --top), also the same run without
    them, in turn: the CPU ratio shows what the options cost or save."""
    shards: int = 0
    options: tuple = ()

    def run(self, ctx):
        base = BASES[self.base](ctx)
        plain = lambda build: [ctx.program("closed_timed", build), base, *self.minsupp, "--threads", ctx.threads or 1]
        core = lambda build: [*plain(build), *map(str, self.options)]
        commands = with_vs(ctx, {"closed_timed": core(ctx.build)}, core)
        if self.options:
            commands["without options"] = plain(ctx.build)
        for k in range(1, self.shards + 1):
            commands[f"shard {k}"] = [*core(ctx.build), "--shard", f"{k}/{self.shards}"]
        results = measure(ctx, self.name, commands, ctx.work / "runs" / self.name, self.most, self.cap)
        whole = results["closed_timed"]
        concepts = concepts_of(whole)
        ratio = vs_ratio(ctx, results, "closed_timed")
        if self.options:
            ratio = ratio_cell(cpu_of(whole), cpu_of(results["without options"]), "of without")
        label = " ".join(["closed_timed --threads " + str(ctx.threads or 1), *map(str, self.options)])
        add_row(ctx, self, label, whole, count(concepts), ratio or "-")
        if self.options:
            add_row(ctx, self, "the same without options", results["without options"],
                    count(concepts_of(results["without options"])))
        if ctx.vs:
            add_row(ctx, self, "closed_timed, --vs build", results["vs"], count(concepts_of(results["vs"])))
        if self.name_series() and cpu_of(whole) is not None:
            ctx.growth.setdefault((f"exact {' '.join(map(str, self.minsupp))}", "closed_timed"), []) \
                .append((base_size(self.base), cpu_of(whole)))
        if self.shards:
            parts = [results[f"shard {k}"] for k in range(1, self.shards + 1)]
            if not all(p and all(r.status == "ok" for r in p) for p in parts):
                add_row(ctx, self, f"{self.shards} shards", [], "-", "-", "not all parts completed", "-")
                return
            per_part = [statistics.median(r.cpu for r in p) for p in parts]
            together = sum(per_part)
            part_concepts = sum(concepts_of(p) or 0 for p in parts)
            check = "parts add up" if part_concepts == concepts else f"DIFFERS ({part_concepts} in the parts)"
            if part_concepts != concepts:
                ctx.notes.append(f"{self.name}: the {self.shards} shards hold {part_concepts} concepts, "
                                 f"the whole run {concepts}")
            one = cpu_of(whole)
            ratio = ratio_cell(together, one, "of one run")
            readings = [reading_of(p) for p in parts]
            if ratio != "-" and reading_of(whole) is not None and None not in readings:
                aside = ratio_cell(together - sum(readings), one - reading_of(whole), "reading aside")
                ratio = f"{ratio}; {aside}"
            ctx.rows.append([self.name, f"{self.shards} shards, CPU summed", self.base, " ".join(map(str, self.minsupp)),
                             min(len(p) for p in parts), seconds(together), "-",
                             peak_cell([r for p in parts for r in p]),
                             f"largest part {seconds(max(per_part))} ({max(per_part) / one:.2f} of one run)"
                             if one else "-",
                             count(part_concepts), ratio, check])

    def name_series(self):
        return base_size(self.base) is not None


@dataclasses.dataclass
class RaiseOne(Case):
    """The exact mode's core at `minsupp` and with each minimum raised by
    one, in turn: raising a minimum can only remove concepts, and the CPU
    ratio to the first run shows what it costs."""

    def run(self, ctx):
        base = BASES[self.base](ctx)
        at = lambda minsupp: [ctx.program("closed_timed"), base, *minsupp, "--threads", ctx.threads or 1]
        settings = [tuple(self.minsupp)]
        for d in range(4):
            settings.append(tuple(m + (k == d) for k, m in enumerate(self.minsupp)))
        name = lambda minsupp: " ".join(map(str, minsupp))
        commands = {name(m): at(m) for m in settings}
        results = measure(ctx, self.name, commands, ctx.work / "runs" / self.name, self.most)
        one = cpu_of(results[name(settings[0])])
        for m in settings:
            runs = results[name(m)]
            ratio = ratio_cell(cpu_of(runs), one, "of " + name(settings[0])) if m != settings[0] else "-"
            add_row(ctx, dataclasses.replace(self, minsupp=m), "closed_timed --threads " + str(ctx.threads or 1),
                    runs, count(concepts_of(runs)), ratio)


def concepts_of(runs):
    """The concepts closed_timed counted, when every completed run agrees."""
    counted = {r.counts.get("concepts") for r in runs if r.status == "ok"}
    return counted.pop() if len(counted) == 1 else None


def count(value):
    """A count with thousands separators, `-` when unknown."""
    return f"{value:,}" if isinstance(value, int) else "-"


@dataclasses.dataclass
class ExactProgram(Case):
    """quadmine --closed as users run it, the records written to a file;
    `options` go before the base (constraints such as --noise)."""
    threads: int = 1
    options: tuple = ()

    def run(self, ctx):
        base = BASES[self.base](ctx)
        argv = lambda build: [ctx.program("quadmine", build), "--closed", "--threads", self.threads, *self.options,
                              "-o", "result.txt", base, *self.minsupp]
        commands = with_vs(ctx, {"quadmine": argv(ctx.build)}, argv)
        directory = ctx.work / "runs" / self.name
        results = measure(ctx, self.name, commands, directory, self.most, self.cap)
        records, _ = result_facts(directory / "quadmine" / "0" / "result.txt")
        add_row(ctx, self, " ".join(["quadmine --closed --threads", str(self.threads), *self.options]),
                results["quadmine"], count(records),
                vs_ratio(ctx, results, "quadmine") or "-")
        if ctx.vs:
            add_row(ctx, self, "the same, --vs build", results["vs"])


@dataclasses.dataclass
class Prepare(Case):
    """quadmine-prepare with `options` against `LC_ALL=C sort -u` on the same
    raw records (the CPU ratio)."""
    options: tuple = ()

    def run(self, ctx):
        base = BASES[self.base](ctx)
        argv = lambda build: [ctx.program("quadmine-prepare", build), *self.options, "-o", "prepared", base]
        commands = {"sort -u": ["env", "LC_ALL=C", "sort", "-u", base, "-o", "sorted.tsv"]}
        commands = with_vs(ctx, {**commands, "quadmine-prepare": argv(ctx.build)}, argv)
        results = measure(ctx, self.name, commands, ctx.work / "runs" / self.name)
        label = " ".join(["quadmine-prepare", *self.options])
        add_row(ctx, self, "LC_ALL=C sort -u", results["sort -u"])
        add_row(ctx, self, label, results["quadmine-prepare"], "-",
                vs_ratio(ctx, results, "quadmine-prepare")
                or ratio_cell(cpu_of(results["quadmine-prepare"]), cpu_of(results["sort -u"]), "of sort -u"))
        if ctx.vs:
            add_row(ctx, self, label + ", --vs build", results["vs"])


@dataclasses.dataclass
class Label(Case):
    """quadmine-label on the exact mode's result at `minsupp` (made once by
    quadmine --closed), with the real bases' dictionaries."""
    options: tuple = ()

    def run(self, ctx):
        base = BASES[self.base](ctx)
        result = ctx.work / "results" / f"{self.base}-{''.join(map(str, self.minsupp))}.txt"
        result.parent.mkdir(parents=True, exist_ok=True)
        made = run_once([ctx.program("quadmine"), "--closed", "-o", result, base, *self.minsupp],
                        ctx.work / "runs" / self.name / "make-result", ctx.timeout)
        if made.status != "ok":
            raise BenchError(f"quadmine --closed on {base} did not complete ({made.status})")
        records, _ = result_facts(result)
        dictionaries = ["--tags", ctx.real("curl-tags.dict"), "--resources", ctx.real("curl-files.dict")]
        argv = lambda build: [ctx.program("quadmine-label", build), *dictionaries, *self.options,
                              "-o", "labelled", result]
        commands = with_vs(ctx, {"quadmine-label": argv(ctx.build)}, argv)
        results = measure(ctx, self.name, commands, ctx.work / "runs" / self.name)
        add_row(ctx, self, " ".join(["quadmine-label", *self.options]), results["quadmine-label"], count(records),
                vs_ratio(ctx, results, "quadmine-label") or "-")
        if ctx.vs:
            add_row(ctx, self, "the same, --vs build", results["vs"])


# The table of cases. Groups: default (the default run), exact (the exact
# mode), constraints (the exact mode's bounds and --top), dense (dense
# relations), prepare, label, growth (the generated series), quick (about
# a minute in all at one repeat).
Q = ("quick",)
NOISE_1 = ("--noise", "1", "1", "1", "1")
CASES = [
    DriverCheck("driver", ("default",) + Q, "curl-small", (2, 2, 2, 2)),
    DefaultRun("gen-10000", ("default", "growth") + Q, "gen-10000", (2, 2, 2, 2)),
    DefaultRun("gen-100000", ("default", "growth") + Q, "gen-100000", (2, 2, 2, 2)),
    DefaultRun("gen-1000000", ("default", "growth"), "gen-1000000", (2, 2, 2, 2), most=1),
    DefaultRun("curl-small", ("default",) + Q, "curl-small", (2, 2, 2, 2)),
    DefaultRun("curl", ("default",) + Q, "curl", (2, 2, 2, 2)),
    DefaultRun("curl-small-1111", ("default",), "curl-small", (1, 1, 1, 1), reference=False),
    DefaultRun("curl-2111", ("default",), "curl", (2, 1, 1, 1), reference=False),
    DefaultRun("block-40000", ("default",), "block-40000", (2, 1, 1, 1), most=1),
    DefaultRun("flat-5000000", ("default",), "flat-5000000", (2, 2, 2, 2)),
    DefaultRun("flat-5000000-1111", ("default",), "flat-5000000", (1, 1, 1, 1), reference=False),
    ExactCore("exact-small-2111", ("exact",) + Q, "curl-small", (2, 1, 1, 1)),
    ExactCore("exact-small-1112", ("exact",) + Q, "curl-small", (1, 1, 1, 2)),
    ExactCore("exact-small-1211", ("exact",) + Q, "curl-small", (1, 2, 1, 1)),
    ExactCore("exact-small-1121", ("exact",) + Q, "curl-small", (1, 1, 2, 1)),
    ExactCore("exact-small-1111", ("exact",) + Q, "curl-small", (1, 1, 1, 1)),
    ExactCore("exact-2222", ("exact",) + Q, "curl", (2, 2, 2, 2)),
    ExactCore("exact-2111", ("exact", "shards") + Q, "curl", (2, 1, 1, 1), shards=8),
    ExactCore("exact-2211", ("exact",), "curl", (2, 2, 1, 1)),
    ExactCore("exact-1112", ("exact",), "curl", (1, 1, 1, 2), most=1),
    ExactCore("exact-1121", ("exact", "shards"), "curl", (1, 1, 2, 1), shards=8),
    ExactCore("exact-1211", ("exact", "shards"), "curl", (1, 2, 1, 1), shards=8),
    ExactCore("exact-1111", ("exact", "slow"), "curl", (1, 1, 1, 1), most=1),
    ExactCore("exact-gen-10000", ("exact", "growth"), "gen-10000", (2, 1, 1, 1)),
    ExactCore("exact-gen-100000", ("exact", "growth"), "gen-100000", (2, 1, 1, 1)),
    ExactCore("exact-gen-1000000", ("exact", "growth"), "gen-1000000", (2, 1, 1, 1), most=1),
    # Generating the base alone takes minutes.
    ExactCore("exact-gen-10000000", ("exact", "slow"), "gen-10000000", (2, 2, 2, 2), most=1),
    # The size and area bounds and --top against the same run without them
    # (not with --vs: an older build may not know the options).
    ExactCore("bounds-2222-max-3", ("constraints",), "curl", (2, 2, 2, 2), options=("--max-sizes", 3, 3, 3, 3)),
    ExactCore("bounds-2111-max-1000", ("constraints",), "curl", (2, 1, 1, 1),
              options=("--max-sizes", 1000, 1000, 1000, 1000)),
    ExactCore("bounds-2111-area-200", ("constraints",), "curl", (2, 1, 1, 1), options=("--min-area", 200)),
    ExactCore("bounds-1121-max-2", ("constraints",), "curl", (1, 1, 2, 1), most=1,
              options=("--max-sizes", 2, 2, 2, 2)),
    ExactCore("bounds-1121-area-1000", ("constraints",), "curl", (1, 1, 2, 1), most=1,
              options=("--min-area", 1000)),
    ExactCore("bounds-1211-area-100", ("constraints",), "curl", (1, 2, 1, 1), most=1, options=("--min-area", 100)),
    ExactCore("top-2111-100", ("constraints",), "curl", (2, 1, 1, 1), options=("--top", 100)),
    ExactCore("top-1211-100", ("constraints",), "curl", (1, 2, 1, 1), most=1, options=("--top", 100)),
    ExactProgram("closed-2222", ("exact", "program") + Q, "curl", (2, 2, 2, 2)),
    ExactProgram("closed-2111", ("exact", "program"), "curl", (2, 1, 1, 1)),
    ExactProgram("closed-2111-threads-2", ("exact", "program"), "curl", (2, 1, 1, 1), threads=2),
    ExactProgram("closed-gen-1000000", ("exact", "program"), "gen-1000000", (2, 2, 2, 2)),
    ExactProgram("noise-small-2222", ("constraints",) + Q, "curl-small", (2, 2, 2, 2), options=NOISE_1),
    ExactProgram("noise-small-3322", ("constraints",) + Q, "curl-small", (3, 3, 2, 2), options=NOISE_1),
    ExactProgram("noise-2222", ("constraints",), "curl", (2, 2, 2, 2), most=1, options=NOISE_1),
    # Dense relations (group dense): the grids less their diagonal, whose
    # cost per concept should not grow with n, a random relation of 70 %
    # density, a dense one with noise, and --top with noise on a sparse
    # base, capped since it has not been seen to finish.
    *[ExactCore(f"dense-grid-{n}", ("exact", "dense") + (Q if n == 10 else ()), f"grid-{n}", (1, 1, 1, 1),
                most=1 if n == 12 else 0) for n in range(8, 13)],
    ExactCore("dense-random-12", ("exact", "dense") + Q, "random-12-70", (1, 1, 1, 1)),
    ExactProgram("dense-noisy-9998", ("constraints", "dense"), "noisy-9998-80", (2, 2, 1, 2), most=1, cap=120,
                 options=NOISE_1),
    ExactProgram("top-noise-small-2211", ("constraints", "dense"), "curl-small", (2, 2, 1, 1), most=1, cap=60,
                 options=("--top", "5", "--noise", "2", "2", "2", "2")),
    RaiseOne("raise-curl-2222", ("raise",), "curl", (2, 2, 2, 2)),
    RaiseOne("raise-curl-2111", ("raise",), "curl", (2, 1, 1, 1)),
    RaiseOne("raise-curl-1222", ("raise",), "curl", (1, 2, 2, 2)),
    RaiseOne("raise-curl-2212", ("raise",), "curl", (2, 2, 1, 2)),
    RaiseOne("raise-small-1111", ("raise",), "curl-small", (1, 1, 1, 1)),
    RaiseOne("raise-words-2222", ("raise",), "words-15000", (2, 2, 2, 2)),
    RaiseOne("raise-words-1222", ("raise",), "words-15000", (1, 2, 2, 2)),
    RaiseOne("raise-words-2212", ("raise",), "words-15000", (2, 2, 1, 2)),
    RaiseOne("raise-words-1212", ("raise",), "words-15000", (1, 2, 1, 2)),
    Prepare("prepare-small", ("prepare",) + Q, "raw-120000"),
    Prepare("prepare", ("prepare",), "raw-1200000"),
    Prepare("prepare-day", ("prepare",), "raw-1200000", options=("--time", "day")),
    Prepare("prepare-four", ("prepare",), "four-1200000"),
    Label("label-text", ("label",) + Q, "curl-small", (1, 1, 1, 1)),
    Label("label-html", ("label",) + Q, "curl-small", (1, 1, 1, 1),
          options=("--format", "html", "--thresholds", "1 1 1 1", "--mode", "closed")),
    Label("label-text-curl", ("label",), "curl", (2, 1, 1, 1)),
    Label("label-html-curl", ("label",), "curl", (2, 1, 1, 1),
          options=("--format", "html", "--thresholds", "2 1 1 1", "--mode", "closed")),
]

HEADER = ["case", "command", "base", "minsupp", "runs", "CPU s", "wall s", "peak MiB", "stages (s)",
          "concepts", "ratio", "check"]


# ------------------------------------------------------------ report

def git(*args):
    """Output of a git command in the checkout, `?` when it fails."""
    done = subprocess.run(["git", "-C", str(ROOT), *args], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else "?"


def machine():
    """When and on what the figures were measured, in one line."""
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    dirty = " + uncommitted changes" if git("status", "--porcelain", "--", "src", "bench") else ""
    return (f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, tree {git('rev-parse', '--short', 'HEAD')}"
            f"{dirty}, {os.cpu_count()} x {cpu}, Linux {platform.release()}")


def report(ctx, started_load, repeat):
    """The results as Markdown: conditions, table, growth, notes."""
    lines = [f"Measured by `bench/bench.py` on {machine()}; {repeat} run(s) per command, medians "
             f"(range in brackets); load average {started_load:.1f} at the start and "
             f"{os.getloadavg()[0]:.1f} at the end on {os.cpu_count()} cores shared with other work, "
             "so compare CPU, not wall.", "", markdown_table(HEADER, ctx.rows)]
    fits = [(series, command, points, growth_exponent(points)) for (series, command), points in ctx.growth.items()]
    fits = [f for f in fits if f[3] is not None]
    if fits:
        lines += ["", "Growth over the generated bases (CPU ~ lines^k, least squares on the logs):", "",
                  markdown_table(["series", "command", "lines", "k"],
                                 [[s, c, ", ".join(f"{n:,}" for n, _ in p), f"{k:.2f}"] for s, c, p, k in fits])]
    if ctx.notes:
        lines += ["", "Notes:", ""] + [f"- {note}" for note in ctx.notes]
    return "\n".join(lines) + "\n"


def main(argv=None):
    """Exit status 0, or 1 with one message on a BenchError."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build-bench"), help="build directory (default build-bench)")
    parser.add_argument("--vs", help="another build directory: each command is also run from it, in turn")
    parser.add_argument("--data", default=str(ROOT.parent / "shared" / "data"), help="folder of the real bases")
    parser.add_argument("--work", default="/tmp/quadmine-bench", help="where bases and runs go")
    parser.add_argument("--only", action="append", default=[], help="cases or groups, comma-separated")
    parser.add_argument("--quick", action="store_true", help="the quick cases only (about a minute)")
    parser.add_argument("--repeat", type=int, help="runs per command (default 3, 1 with --quick)")
    parser.add_argument("--timeout", type=float, default=600, help="seconds per run (default 600)")
    parser.add_argument("--threads", type=int, help="--threads for the timed drivers")
    parser.add_argument("--readme", action="store_true", help="write the results into bench/README.md")
    parser.add_argument("--list", action="store_true", help="list the cases and their groups")
    args = parser.parse_args(argv)
    if args.repeat is None:
        args.repeat = 1 if args.quick else 3
    try:
        if args.repeat < 1 or args.timeout <= 0:
            raise BenchError("--repeat and --timeout must be positive")
        only = [w for item in args.only for w in item.split(",") if w]
        cases = select(CASES, only, args.quick) if only or args.quick or not args.list else CASES
        if args.list:
            for case in cases:
                print(f"{case.name:24s} {', '.join(case.groups):28s} {case.base} {' '.join(map(str, case.minsupp))}")
            return 0
        ctx = Context(args)
        if not ctx.build.is_dir():
            raise BenchError(f"build directory {ctx.build} not found: configure and build it first "
                             "(bench/README.md, 'How to run')")
        if ctx.vs and not ctx.vs.is_dir():
            raise BenchError(f"--vs build directory {ctx.vs} not found")
        ctx.work.mkdir(parents=True, exist_ok=True)
        load = os.getloadavg()[0]
        for case in cases:
            ctx.log(f"bench: {case.name}")
            case.run(ctx)
        text = report(ctx, load, ctx.repeat)
        (ctx.work / "results.md").write_text(text)
        print(text)
        if args.readme:
            README.write_text(replace_between_markers(README.read_text(), text))
            ctx.log("bench: results written into bench/README.md")
        return 0
    except BenchError as error:
        print(f"bench: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
