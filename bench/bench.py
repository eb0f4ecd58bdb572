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
import os
import platform
import statistics
import subprocess
import sys
import time
from pathlib import Path

from bases import BASES, base_size
from measuring import (BenchError, Context, add_row, concepts_of, count, cpu_of, growth_exponent, markdown_table,
                       measure, peak_cell, ratio_cell, reading_of, replace_between_markers, result_facts, run_once,
                       seconds, select, untimed, vs_ratio, with_vs)

ROOT = Path(__file__).resolve().parents[1]
README = ROOT / "bench" / "README.md"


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
