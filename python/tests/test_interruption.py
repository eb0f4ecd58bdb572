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


AGAIN = textwrap.dedent("""
    import sys, time
    import numpy as np, pandas as pd
    import quadmine
    closed, threads = sys.argv[1] == "closed", int(sys.argv[2])
    rng = np.random.default_rng(1)
    n, sizes = (1000000, (100, 100, 100, 15)) if closed else (60000, (50, 30, 200, 5))
    frame = pd.DataFrame({c: rng.integers(0, s, n) for c, s in zip("utrv", sizes)})
    small = pd.DataFrame({c: [1, 2, 1, 2] for c in "utrv"})
    for attempt in ("first", "second"):
        print("mining", attempt, flush=True)
        try:
            quadmine.mine(frame, *"utrv", min_sizes=(1, 1, 1, 1), closed=closed, threads=threads)
            print("finished", flush=True)
            sys.exit(1)
        except KeyboardInterrupt:
            print("interrupted", time.monotonic(), flush=True)
        start = time.monotonic()
        quadmine.mine(small, *"utrv", closed=closed, threads=threads)
        print("next call", time.monotonic() - start, flush=True)
    print("leaving", time.monotonic(), flush=True)
""")


class Lines:
    """The lines of a child's output as they come, each waited for at most
    some seconds; unlike a buffered readline, a line that came with the one
    before is not waited for again."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.buffer = b""

    def next(self, seconds):
        deadline = time.monotonic() + seconds
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return ""
            chunk = os.read(self.fd, 4096)
            if not chunk:
                return ""
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode() + "\n"


# An interrupted run must stop, not only the call: the next call runs at
# once, a second Ctrl-C interrupts a second run as promptly, and the
# interpreter leaves at once.
@pytest.mark.parametrize("mode, threads", [("closed", 2), ("default", 1), ("default", 2)])
def test_after_ctrl_c_the_module_is_ready_and_a_second_ctrl_c_counts(tmp_path, mode, threads):
    interrupt_twice(tmp_path, [AGAIN, mode, str(threads)], busy=False)


def send_ctrl_c(child, lines):
    """Sends Ctrl-C to the running `child`, whose next line must say, within
    a second of it, that its call was interrupted ("interrupted TIME")."""
    assert child.poll() is None, "the run ended before it could be interrupted"
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    line = lines.next(10)
    assert line.startswith("interrupted "), line
    assert float(line.split()[1]) - sent < 1.0


def interrupt_twice(tmp_path, script, busy):
    """Runs `python -c *script`, a child that announces each of its two
    runs ("mining first", "mining second"), and interrupts each after 1.5 s:
    each Ctrl-C must raise within a second, the next call must start at
    once (and with `busy`, no thread of the interrupted run may go on), and
    the interpreter must then leave at once, leaving no temporary file."""
    env = dict(os.environ, TMPDIR=str(tmp_path))
    child = subprocess.Popen([sys.executable, "-c", *script], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = Lines(child.stdout)
    try:
        for attempt in ("first", "second"):
            assert lines.next(60) == f"mining {attempt}\n"
            time.sleep(1.5)
            send_ctrl_c(child, lines)
            if busy:
                line = lines.next(10)
                assert line.startswith("busy "), line
                assert float(line.split()[1]) < 0.2, "a thread of the interrupted run goes on"
            line = lines.next(10)
            assert line.startswith("next call "), line
            assert float(line.split()[2]) < 1.0, "the next call waited for the interrupted run"
        line = lines.next(10)
        assert line.startswith("leaving "), line
        left = float(line.split()[1])
        assert child.wait(timeout=10) == 0
        assert time.monotonic() - left < 2.0, "the exit waited for an interrupted run"
    finally:
        child.kill()
        child.wait()
    assert list(tmp_path.iterdir()) == []

LEAVING = textwrap.dedent("""
    import sys, threading, time
    import numpy as np, pandas as pd
    import quadmine
    rng = np.random.default_rng(1)
    frame = pd.DataFrame({c: rng.integers(0, s, 1000000) for c, s in zip("utrv", (100, 100, 100, 15))})

    def mine():
        # With top, the exact mode hands its concepts over at its end only;
        # on this thread no signal reaches the call.
        quadmine.mine(frame, *"utrv", min_sizes=(1, 1, 1, 1), top=1, threads=2)
        print("finished", flush=True)

    threading.Thread(target=mine, daemon=True).start()
    time.sleep(1.5)
    print("leaving", time.monotonic(), flush=True)
""")


# A run still going on when the interpreter leaves (one on a daemon
# thread) is stopped by the exit, which waits for it to leave the process's
# state alone, and only that long.
def test_the_exit_stops_a_run_that_goes_on(tmp_path):
    env = dict(os.environ, TMPDIR=str(tmp_path))
    child = subprocess.Popen([sys.executable, "-c", LEAVING], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = Lines(child.stdout)
    try:
        line = lines.next(60)
        assert line.startswith("leaving "), line
        left = float(line.split()[1])
        assert child.wait(timeout=10) == 0
        assert time.monotonic() - left < 1.0, "the exit waited for the run's end"
        assert lines.next(1) == "", "the run was not stopped"
    finally:
        child.kill()
        child.wait()
    assert list(tmp_path.iterdir()) == []


STOPPED = textwrap.dedent("""
    import json, os, sys, time
    import numpy as np, pandas as pd
    import quadmine
    rows, sizes, options = json.loads(sys.argv[1])
    options = {k: tuple(v) if isinstance(v, list) else v for k, v in options.items()}
    rng = np.random.default_rng(1)
    frame = pd.DataFrame({c: rng.integers(0, s, rows) for c, s in zip("utrv", sizes)})
    small = pd.DataFrame({c: [1, 2, 1, 2] for c in "utrv"})

    def processor_seconds():
        # Of every thread of the process.
        times = os.times()
        return times.user + times.system

    for attempt in ("first", "second"):
        print("mining", attempt, flush=True)
        try:
            quadmine.mine(frame, *"utrv", **options)
            print("finished", flush=True)
            sys.exit(1)
        except KeyboardInterrupt:
            print("interrupted", time.monotonic(), flush=True)
        time.sleep(0.5)
        before = processor_seconds()
        time.sleep(1.0)
        print("busy", processor_seconds() - before, flush=True)
        start = time.monotonic()
        quadmine.mine(small, *"utrv", closed=True)
        print("next call", time.monotonic() - start, flush=True)
    print("leaving", time.monotonic(), flush=True)
""")

# Frames whose runs last far longer than the test (a minute and more on
# fast cores): dense for the plain search, denser and smaller for noise.
PLAIN = (400000, (50, 50, 50, 10))
NOISY = (40000, (20, 20, 20, 5))
EXACT = dict(closed=True, min_sizes=(1, 1, 1, 1))
TOLERANT = dict(closed=True, min_sizes=(2, 2, 2, 2), noise=(1, 1, 1, 1))


# Every search stops with the call, all its threads within a second of
# Ctrl-C, however rarely it hands a concept over (with top, only at its
# end): from half a second after the KeyboardInterrupt, the process uses
# next to no processor time; the next call runs at once, and a second
# run is stopped alike.
@pytest.mark.parametrize("frame, options", [
    (PLAIN, dict(EXACT, threads=2)),
    (PLAIN, dict(EXACT, top=5, threads=1)),
    (PLAIN, dict(EXACT, top=5, threads=2)),
    (PLAIN, dict(EXACT, summary=5, threads=2)),
    (NOISY, dict(TOLERANT, threads=2)),
    (NOISY, dict(TOLERANT, top=5, threads=1)),
    (NOISY, dict(TOLERANT, top=5, threads=2)),
    ((60000, (50, 30, 200, 5)), dict(closed=False, min_sizes=(1, 1, 1, 1), threads=2)),
], ids=["plain", "top-1-thread", "top", "summary", "noise", "noise-top-1-thread", "noise-top", "default"])
def test_ctrl_c_stops_every_thread_of_the_search(tmp_path, frame, options):
    import json
    interrupt_twice(tmp_path, [STOPPED, json.dumps([*frame, options])], busy=True)

SHARDED = textwrap.dedent("""
    import os, sys, time
    import numpy as np, pandas as pd
    import distributed
    import quadmine.dask

    def processor_seconds():
        times = os.times()
        return times.user + times.system

    if __name__ == "__main__":
        rng = np.random.default_rng(1)
        frame = pd.DataFrame({c: rng.integers(0, s, 400000) for c, s in zip("utrv", (50, 50, 50, 10))})
        small = pd.DataFrame({c: [1, 2, 1, 2] for c in "utrv"})
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, distributed.Client(cluster) as client:
            print("mining", flush=True)
            try:
                quadmine.dask.mine(frame, *"utrv", min_sizes=(1, 1, 1, 1), top=5, shards=2, threads_per_shard=2,
                                   client=client)
                print("finished", flush=True)
                sys.exit(1)
            except KeyboardInterrupt:
                print("interrupted", time.monotonic(), flush=True)
            time.sleep(1.0)
            before = client.run(processor_seconds)
            time.sleep(1.0)
            after = client.run(processor_seconds)
            print("busy", max(after[w] - before[w] for w in after), flush=True)
            quadmine.dask.mine(small, *"utrv", min_sizes=(1, 1, 1, 1), shards=2, client=client)
            print("next call", flush=True)
""")


# Cancelling a task does not stop it on its worker, and no signal reaches
# it there: the shards' runs stop through the caller's event, every thread
# of theirs within about a second.
def test_ctrl_c_stops_the_shards_on_their_workers(tmp_path):
    pytest.importorskip("distributed")
    script = tmp_path / "sharded.py"
    script.write_text(SHARDED)
    child = subprocess.Popen([sys.executable, str(script)], cwd=tmp_path, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    lines = Lines(child.stdout)
    try:
        assert lines.next(60) == "mining\n"
        time.sleep(3.0)
        send_ctrl_c(child, lines)
        line = lines.next(20)
        assert line.startswith("busy "), line
        assert float(line.split()[1]) < 0.3, "a shard's run goes on on its worker"
        assert lines.next(20) == "next call\n"
        assert child.wait(timeout=30) == 0
    finally:
        child.kill()
        child.wait()
