#!/usr/bin/python3
"""Speed and memory of the Python package against the program (bench/README.md,
"Python package").

    PYTHONPATH=build/python /usr/bin/python3 bench/python_speed.py [BUILD [DATA]]

BUILD (default build) holds quadmine and the package, DATA (default
../shared/data beside the checkout) curl-quads.txt. Runs each measure
REPEAT times (environment, default 5) and prints medians; then the peak
memory of a call at MEMORY_SIZES (1 1 1 2: 362,810 concepts), against the
program's and the result's own.
"""

import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
DATA = Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT.parent / "shared" / "data"
BASE = DATA / "curl-quads.txt"
REPEAT = int(os.environ.get("REPEAT", "5"))
sys.path.insert(0, str(BUILD / "python"))

import quadmine  # noqa: E402
from quadmine import _core, _frames  # noqa: E402

MIN_SIZES = (2, 1, 1, 1)
MEMORY_SIZES = (1, 1, 1, 2)


def read_base():
    return pd.read_csv(BASE, sep=" ", header=None, names=["user", "tag", "resource", "year"],
                       dtype=np.int64)


def cli_run(min_sizes=MIN_SIZES, threads=1):
    """CPU seconds, wall seconds and peak RSS (MiB) of one run of the program
    as /usr/bin/time reports them."""
    done = subprocess.run(["/usr/bin/time", "-f", "%U %S %e %M", BUILD / "quadmine", "--closed",
                           "--threads", str(threads), "-o", "/tmp/py-bench-out.txt", BASE,
                           *map(str, min_sizes)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    user, system, wall, peak_kib = map(float, done.stderr.split()[-4:])
    return user + system, wall, peak_kib / 1024


PEAK_PROBE = """
import ctypes, gc, sys
sys.path.insert(0, sys.argv[1])
import numpy as np, pandas as pd, quadmine
def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1]) / 1024
frame = pd.read_csv(sys.argv[2], sep=" ", header=None, names=["u", "t", "r", "v"], dtype=np.int64)
rss = status("VmRSS:")
open("/proc/self/clear_refs", "w").write("5")   # the peak restarts from here
result = quadmine.mine(frame, *"utrv", min_sizes=tuple(map(int, sys.argv[3:7])), threads=int(sys.argv[7]))
peak = status("VmHWM:") - rss
# What holding the result costs: the resident size once everything else the
# call made is collected and its free pages returned.
gc.collect()
ctypes.CDLL("libc.so.6").malloc_trim(0)
held = status("VmRSS:") - rss
# What the result's objects take from CPython's allocator: a list is a
# 64-byte object (its 16-byte GC header included) and an array of 8-byte
# pointers in 16-byte steps; then the blocks of pointers and counts.
# memory_usage(deep=True) counts 56 + 8n bytes a list.
sizes = result[["n_users", "n_tags", "n_resources", "n_values"]].to_numpy().ravel()
allocated = ((64 + (8 * sizes + 15) // 16 * 16).sum() + 10 * 8 * len(result)) / 2**20
print(len(result), rss, peak, result.memory_usage(deep=True).sum() / 2**20, held, allocated)
"""


def python_peak(min_sizes=MEMORY_SIZES, threads=1):
    """Concepts, RSS before the call, the call's peak above it, the result's
    deep memory_usage, what holding it costs and what its objects take from
    the allocator (MiB), in a fresh interpreter with the DataFrame loaded."""
    out = subprocess.run([sys.executable, "-c", PEAK_PROBE, str(BUILD / "python"), str(BASE),
                          *map(str, min_sizes), str(threads)],
                         capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), *map(float, out[1:])


def main():
    if os.environ.get("ONLY_MEMORY"):   # the memory of a call only
        return memory()
    frame = read_base()
    cli = [cli_run() for _ in range(REPEAT)]
    py_cpu, py_wall, stage = [], [], {"prepare": [], "mine": [], "frame": []}
    for _ in range(REPEAT):
        c0, w0 = time.process_time(), time.monotonic()
        result = quadmine.mine(frame, *frame.columns, min_sizes=MIN_SIZES, threads=1)
        py_cpu.append(time.process_time() - c0)
        py_wall.append(time.monotonic() - w0)

        # The same call in its three steps.
        c0 = time.process_time()
        prepared = _frames.prepare(frame, tuple(frame.columns), None, False, None, None)
        c1 = time.process_time()
        ids, bounds, absent = _core.mine(prepared.base, _frames.run_request(True, MIN_SIZES, 1))
        c2 = time.process_time()
        _frames.frame(ids, bounds, absent, prepared)
        c3 = time.process_time()
        stage["prepare"].append(c1 - c0)
        stage["mine"].append(c2 - c1)
        stage["frame"].append(c3 - c2)

    # The same concepts; the order differs, since the package codes the
    # integers by their text as quadmine-prepare does.
    expected = quadmine.read_result("/tmp/py-bench-out.txt")
    assert (sorted(map(repr, result.iloc[:, :4].values.tolist()))
            == sorted(map(repr, expected.iloc[:, :4].values.tolist())))
    n = len(result)
    cli_cpu = statistics.median(c for c, _, _ in cli)
    print(f"curl-quads.txt, {len(frame)} rows, min_sizes {MIN_SIZES}, threads 1, {n} concepts, "
          f"median of {REPEAT}")
    print(f"  CLI quadmine --closed: CPU {cli_cpu:.3f} s, wall "
          f"{statistics.median(w for _, w, _ in cli):.3f} s, peak RSS {max(m for _, _, m in cli):.1f} MiB")
    print(f"  quadmine.mine:         CPU {statistics.median(py_cpu):.3f} s, wall "
          f"{statistics.median(py_wall):.3f} s; ratio to the CLI's CPU "
          f"{statistics.median(py_cpu) / cli_cpu:.2f}")
    for name, values in stage.items():
        print(f"    {name:8s} CPU {statistics.median(values):.3f} s")
    frame_seconds = statistics.median(stage["frame"])
    print(f"  result DataFrame: {n / frame_seconds:,.0f} concepts/s on curl")

    # The DataFrame build at scale: a million concepts of curl's label
    # lists, drawn again and again.
    rng = np.random.default_rng(1)
    picks = rng.integers(0, n, 1_000_000)
    sizes = np.diff(bounds).reshape(-1, 4)
    starts = bounds[:-1].reshape(-1, 4)
    big_sizes = sizes[picks]
    big_bounds = np.concatenate([[0], np.cumsum(big_sizes.ravel())]).astype(np.int64)
    big_ids = np.concatenate([ids[s:s + l] for s, l in zip(starts[picks].ravel(), big_sizes.ravel())])
    big_absent = np.zeros(len(picks), np.int64)
    rates = []
    for _ in range(3):
        c0 = time.process_time()
        _frames.frame(big_ids, big_bounds, big_absent, prepared)
        rates.append(1_000_000 / (time.process_time() - c0))
    print(f"  result DataFrame: {statistics.median(rates):,.0f} concepts/s on 1,000,000 concepts "
          f"({big_ids.size / 1e6:.1f} M labels)")

    memory()


def memory():
    """The peak of a call at MEMORY_SIZES against the program's, on one thread
    and on every core."""
    for cli_threads in (1, len(os.sched_getaffinity(0))):
        cli_peak = statistics.median(m for _, _, m in (cli_run(MEMORY_SIZES, cli_threads)
                                                        for _ in range(3)))
        peaks = [python_peak(MEMORY_SIZES, cli_threads) for _ in range(3)]
        concepts, rss, peak, deep, held, allocated = (statistics.median(p[i] for p in peaks)
                                                      for i in range(6))
        print(f"  memory at {' '.join(map(str, MEMORY_SIZES))}, threads {cli_threads}, {concepts:,.0f} "
              f"concepts (medians of 3): CLI peak {cli_peak:.1f} MiB; quadmine.mine's peak above the "
              f"loaded DataFrame ({rss:.1f} MiB) {peak:.1f} MiB; the result: {allocated:.1f} MiB "
              f"allocated, {held:.1f} MiB held after the call, {deep:.1f} MiB by "
              f"memory_usage(deep=True); peak minus the result allocated {peak - allocated:.1f} MiB "
              f"= {(peak - allocated) / cli_peak:.2f}x the CLI's (held: "
              f"{(peak - held) / cli_peak:.2f}x, deep: {(peak - deep) / cli_peak:.2f}x)")


if __name__ == "__main__":
    main()
