#!/usr/bin/python3
"""Speed and memory of the Python package against the program (bench/README.md,
"Python package").

    PYTHONPATH=build/python /usr/bin/python3 bench/python_speed.py [BUILD [DATA]]

BUILD (default build) holds quadmine and the package, DATA (default
../shared/data beside the checkout) curl-quads.txt. Runs each measure
REPEAT times (environment, default 5) and prints medians.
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


def read_base():
    return pd.read_csv(BASE, sep=" ", header=None, names=["user", "tag", "resource", "year"],
                       dtype=np.int64)


def cli_run():
    """CPU seconds, wall seconds and peak RSS (MiB) of one run of the program,
    threads 1, as /usr/bin/time reports them."""
    done = subprocess.run(["/usr/bin/time", "-f", "%U %S %e %M", BUILD / "quadmine", "--closed",
                           "--threads", "1", "-o", "/tmp/py-bench-out.txt", BASE,
                           *map(str, MIN_SIZES)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    user, system, wall, peak_kib = map(float, done.stderr.split()[-4:])
    return user + system, wall, peak_kib / 1024


PEAK_PROBE = """
import sys
sys.path.insert(0, sys.argv[1])
import numpy as np, pandas as pd, quadmine
def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1]) / 1024
frame = pd.read_csv(sys.argv[2], sep=" ", header=None, names=["u", "t", "r", "v"], dtype=np.int64)
rss = status("VmRSS:")
open("/proc/self/clear_refs", "w").write("5")   # the peak restarts from here
result = quadmine.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), threads=1)
print(len(result), rss, status("VmHWM:") - rss)
"""


def python_peak():
    """Concepts, RSS before the call and the call's peak above it (MiB), in a
    fresh interpreter with the DataFrame loaded."""
    out = subprocess.run([sys.executable, "-c", PEAK_PROBE, str(BUILD / "python"), str(BASE)],
                         capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), float(out[1]), float(out[2])


def main():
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
        ids, bounds = _core.mine_closed(prepared.base, MIN_SIZES, 1)
        c2 = time.process_time()
        _frames.frame(ids, bounds, prepared)
        c3 = time.process_time()
        stage["prepare"].append(c1 - c0)
        stage["mine"].append(c2 - c1)
        stage["frame"].append(c3 - c2)

    # The same concepts; the order differs, since the package codes the
    # integers by their text as quadmine-prepare does.
    expected = quadmine.read_result("/tmp/py-bench-out.txt")
    assert (sorted(map(repr, result[["users", "tags", "resources", "values"]].values.tolist()))
            == sorted(map(repr, expected[["users", "tags", "resources", "values"]].values.tolist())))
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
    rates = []
    for _ in range(3):
        c0 = time.process_time()
        _frames.frame(big_ids, big_bounds, prepared)
        rates.append(1_000_000 / (time.process_time() - c0))
    print(f"  result DataFrame: {statistics.median(rates):,.0f} concepts/s on 1,000,000 concepts "
          f"({big_ids.size / 1e6:.1f} M labels)")

    concepts, rss, peak = python_peak()
    print(f"  peak memory of the call above the loaded DataFrame: {peak:.1f} MiB "
          f"(interpreter with pandas and the DataFrame: {rss:.1f} MiB); "
          f"ratio to the CLI's peak {peak / max(m for _, _, m in cli):.2f}")


if __name__ == "__main__":
    main()
