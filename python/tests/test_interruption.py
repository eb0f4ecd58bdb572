"""Ctrl-C during a long quadmine.mine: KeyboardInterrupt within a second,
nothing left behind."""

import os
import select
import signal
import subprocess
import sys
import textwrap
import time

import pytest

LONG_RUN = textwrap.dedent("""
    import sys, time
    import numpy as np, pandas as pd
    import quadmine
    closed, threads = sys.argv[1] == "closed", int(sys.argv[2])
    rng = np.random.default_rng(1)
    # Each run lasts several seconds even with two fast cores (the closed
    # one 9 s, the default one 6 s, on 2 x 2.6 GHz).
    n, sizes = (1000000, (100, 100, 100, 15)) if closed else (60000, (50, 30, 200, 5))
    frame = pd.DataFrame({c: rng.integers(0, s, n) for c, s in zip("utrv", sizes)})
    print("mining", flush=True)
    try:
        quadmine.mine(frame, *"utrv", min_sizes=(1, 1, 1, 1), closed=closed, threads=threads)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
        sys.exit(3)
    print("finished", flush=True)
""")


def read_line(stream, seconds):
    ready, _, _ = select.select([stream], [], [], seconds)
    return stream.readline() if ready else ""


# The default run stops only between its stages: the interrupted call
# returns at once, but the process ends once the stage is over, so it is
# not waited for.
@pytest.mark.parametrize("mode, threads", [("closed", 1), ("closed", 2), ("default", 2)])
def test_ctrl_c_stops_a_run_within_a_second(tmp_path, mode, threads):
    env = dict(os.environ, TMPDIR=str(tmp_path))
    child = subprocess.Popen([sys.executable, "-c", LONG_RUN, mode, str(threads)], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert read_line(child.stdout, 60) == "mining\n"
        time.sleep(1.5)
        assert child.poll() is None, "the run ended before it could be interrupted"
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = read_line(child.stdout, 10)
        # The clock is the system's monotonic one, the same in both processes.
        assert line.startswith("interrupted "), line
        assert float(line.split()[1]) - sent < 1.0
        if mode == "closed":
            assert child.wait(timeout=10) == 3
    finally:
        child.kill()
        child.wait()
    assert list(tmp_path.iterdir()) == []
