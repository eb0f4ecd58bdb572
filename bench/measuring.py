"""What bench.py's cases are made of: the figures and table cells, one
process run and measured, the settings of a run of the benchmark, and the
commands of a case measured in turn, with the cells of their rows. The
cases, their table and the report stay in bench.py.
"""

import dataclasses
import hashlib
import json
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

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



def concepts_of(runs):
    """The concepts closed_timed counted, when every completed run agrees."""
    counted = {r.counts.get("concepts") for r in runs if r.status == "ok"}
    return counted.pop() if len(counted) == 1 else None


def count(value):
    """A count with thousands separators, `-` when unknown."""
    return f"{value:,}" if isinstance(value, int) else "-"



def untimed(path):
    """Standard output without its time lines, which differ from run to run."""
    return [line for line in Path(path).read_bytes().split(b"\n")
            if b"secondes" not in line and b"Time" not in line]
