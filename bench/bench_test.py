"""bench/bench.py's own parts and those of its modules (measuring.py, bases.py):
medians, the growth fit, the README rewrite, case selection, the bases,
and the measure of one process."""

import argparse
import math
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bases  # noqa: E402
import bench  # noqa: E402
import measuring  # noqa: E402


@pytest.mark.parametrize("values, expected", [
    ([4.0], (4.0, 4.0, 4.0)),
    ([3.0, 1.0, 2.0], (2.0, 1.0, 3.0)),
    ([4.0, 1.0, 3.0, 2.0], (2.5, 1.0, 4.0)),   # an even count takes the middle two
    ([0.2, 0.2, 9.0], (0.2, 0.2, 9.0)),        # one slow run moves the range, not the median
])
def test_spread(values, expected):
    assert measuring.spread(values) == expected


def test_spread_of_nothing_is_an_error():
    with pytest.raises(ValueError):
        measuring.spread([])


@pytest.mark.parametrize("points, expected", [
    ([(10**4, 0.03), (10**5, 0.3), (10**6, 3.0)], 1.0),
    ([(1e4, 2 * 1e4 ** 1.5), (1e5, 2 * 1e5 ** 1.5)], 1.5),
    ([(1e4, 5.0), (1e6, 5.0)], 0.0),
    # A run that did not complete (None) or measured nothing (0) is left out.
    ([(1e4, 1.0), (1e5, None), (1e6, 0.0), (1e7, 1e3)], 1.0),
    # Repeated sizes: the slope through the means.
    ([(10, 1.0), (10, 4.0), (100, 20.0), (100, 20.0)], math.log10(10)),
])
def test_growth_exponent(points, expected):
    assert measuring.growth_exponent(points) == pytest.approx(expected, abs=1e-9)


@pytest.mark.parametrize("points", [[], [(1e4, 1.0)], [(1e4, 1.0), (1e4, 2.0)], [(1e4, 1.0), (1e5, None)]])
def test_growth_needs_two_sizes(points):
    assert measuring.growth_exponent(points) is None


def measured(status, stages):
    return measuring.Measure(status, 1.0, 1.0, 10.0, 0.0, stages, {})


@pytest.mark.parametrize("runs, expected", [
    # CPU where the driver measured it, wall otherwise; the median of the runs.
    ([measured("ok", {"read": {"wall": 0.1}, "reduce": {"cpu": 0.2, "wall": 0.9}, "mine": {"wall": 5.0}}),
      measured("ok", {"read": {"wall": 0.3}, "reduce": {"wall": 0.2}}),
      measured("ok", {"read": {"wall": 0.5}, "reduce": {"wall": 0.5}})], 0.5),
    # Runs that failed or lack a stage are left out; with none left, nothing.
    ([measured("timeout", {"read": {"wall": 9.0}, "reduce": {"wall": 9.0}}),
      measured("ok", {"read": {"wall": 0.1}, "reduce": {"wall": 0.1}})], 0.2),
    ([measured("ok", {"read": {"wall": 0.1}}), measured("ok", {})], None),
])
def test_reading_of(runs, expected):
    assert measuring.reading_of(runs) == (pytest.approx(expected) if expected is not None else None)


README = textwrap.dedent(f"""\
    # Benchmark

    Prose before.

    {measuring.BEGIN_MARKER}
    | old | table |
    {measuring.END_MARKER}

    Prose after, with a | pipe.
    """)


def test_readme_rewrite_keeps_the_prose():
    new = measuring.replace_between_markers(README, "| new |\n|---|\n| 1 |\n")
    assert new == README.replace("| old | table |", "| new |\n|---|\n| 1 |")
    # Writing again replaces, never stacks.
    assert measuring.replace_between_markers(new, "| new |\n|---|\n| 1 |\n") == new
    assert measuring.replace_between_markers(new, "x") == README.replace("| old | table |", "x")


@pytest.mark.parametrize("text", [
    "no markers at all",
    README.replace(measuring.END_MARKER, ""),
    README + measuring.BEGIN_MARKER + "\n",
    f"{measuring.END_MARKER}\n{measuring.BEGIN_MARKER}\n",
])
def test_readme_without_one_pair_of_markers_is_refused(text):
    with pytest.raises(measuring.BenchError):
        measuring.replace_between_markers(text, "table")


CASES = [bench.Case("a", ("one", "quick"), "base"), bench.Case("b", ("one",), "base"),
         bench.Case("c", ("two", "quick"), "base"), bench.Case("d", ("one", "slow"), "base")]


@pytest.mark.parametrize("only, quick, expected", [
    ([], False, ["a", "b", "c"]),             # a slow case only when named
    ([], True, ["a", "c"]),
    (["one"], False, ["a", "b"]),
    (["one"], True, ["a"]),
    (["c", "b"], False, ["b", "c"]),          # table order, not the order asked
    (["b", "one"], False, ["a", "b"]),
    (["slow"], False, ["d"]),
    (["one", "d"], False, ["a", "b", "d"]),
])
def test_select(only, quick, expected):
    assert [c.name for c in measuring.select(CASES, only, quick)] == expected


@pytest.mark.parametrize("only, quick", [(["nope"], False), (["b"], True)])
def test_select_refuses_unknown_names_and_empty_choices(only, quick):
    with pytest.raises(measuring.BenchError):
        measuring.select(CASES, only, quick)


def test_every_case_has_a_known_base_and_a_unique_name():
    names = [c.name for c in bench.CASES]
    assert len(names) == len(set(names))
    assert all(c.base in bases.BASES for c in bench.CASES)
    assert [c.name for c in measuring.select(bench.CASES, [], True)]


def test_generated_dense_bases_are_what_their_names_say():
    for n in (1, 2, 3):
        grid = bases.grid_without_diagonal(n)
        assert len(grid) == n ** 4 - n and len(set(grid)) == len(grid)
        assert not any(u == t == r == d for u, t, r, d in grid)
    cells = bases.random_cells((4, 3, 2, 5), 0.5, 7)
    assert cells == bases.random_cells((4, 3, 2, 5), 0.5, 7) == sorted(set(cells))
    assert cells != bases.random_cells((4, 3, 2, 5), 0.5, 8)
    assert all(0 <= u < 4 and 0 <= t < 3 and 0 <= r < 2 and 0 <= d < 5 for u, t, r, d in cells)
    # The random relation of the table, as it was measured.
    assert len(bases.random_cells((12, 12, 12, 12), 0.7, 7)) == 14563


def test_made_bases_are_written_once_and_rewritten_when_they_change(tmp_path):
    class Ctx:
        work = tmp_path
        def log(self, text):
            pass
    path = bases.made(Ctx(), "b.txt", [(1, 2, 3, 4), (5, 6, 7, 8)])
    assert path.read_text() == "1 2 3 4\n5 6 7 8\n"
    stamp = path.stat().st_mtime_ns
    assert bases.made(Ctx(), "b.txt", [(1, 2, 3, 4), (5, 6, 7, 8)]).stat().st_mtime_ns == stamp
    assert bases.made(Ctx(), "b.txt", [(0, 0, 0, 0)]).read_text() == "0 0 0 0\n"


def test_a_capped_case_stops_its_runs_at_the_cap(tmp_path):
    class Ctx:
        repeat = 2
        timeout = 600
        notes = []
        def log(self, text):
            pass
    results = measuring.measure(Ctx(), "capped", {"sleeper": [sys.executable, "-c", "import time; time.sleep(30)"]},
                            tmp_path, cap=0.5)
    assert [r.status for r in results["sleeper"]] == ["timeout"]
    assert results["sleeper"][0].wall < 10


PYTHON = sys.executable


def test_run_once_measures_the_process_itself(tmp_path):
    # 0.3 s of CPU and 64 MiB touched, then the side channel written.
    script = textwrap.dedent("""
        import os, time
        block = bytearray(64 << 20)
        for i in range(0, len(block), 4096):
            block[i] = 1
        start = time.process_time()
        while time.process_time() - start < 0.3:
            pass
        with open(os.environ["QUADMINE_BENCH_TIMES"], "w") as f:
            f.write('{"stages": {"load": {"cpu": 0.25, "wall": 0.5}}, "counts": {"concepts": 7}}')
        print("done")
    """)
    run = measuring.run_once([PYTHON, "-c", script], tmp_path / "run", timeout=60)
    assert run.status == "ok"
    assert 0.3 <= run.cpu < 5
    assert run.wall >= 0.3
    assert 64 <= run.rss_mib < 1024
    assert run.rss_floor < run.rss_mib
    assert run.stages == {"load": {"cpu": 0.25, "wall": 0.5}}
    assert run.counts == {"concepts": 7}
    assert (tmp_path / "run" / "stdout.txt").read_text() == "done\n"


@pytest.mark.parametrize("script, status", [
    ("import sys; sys.exit(3)", "exit 3"),
    ("import os, signal; os.kill(os.getpid(), signal.SIGSEGV)", "signal 11"),
    ("import time\nwhile True: time.sleep(1)", "timeout"),
    # Half an object from a kill during the write reads as no stages.
    ("import os; open(os.environ['QUADMINE_BENCH_TIMES'], 'w').write('{\"stages\": {')", "ok"),
])
def test_run_once_status(tmp_path, script, status):
    run = measuring.run_once([PYTHON, "-c", script], tmp_path / "run", timeout=1)
    assert run.status == status
    assert run.stages == {} and run.counts == {}


def test_a_program_smaller_than_the_interpreter_shows_the_floor(tmp_path):
    run = measuring.run_once(["/bin/true"], tmp_path / "run", timeout=60)
    assert run.status == "ok"
    assert run.rss_mib <= run.rss_floor + 0.5
    assert measuring.peak_cell([run]) == f"<{math.ceil(run.rss_floor)}"


def test_a_missing_program_is_one_clear_error(tmp_path):
    ctx = measuring.Context(argparse.Namespace(build=str(tmp_path), vs=None, data=str(tmp_path),
                                                 work=str(tmp_path), repeat=1, timeout=1, threads=None))
    with pytest.raises(measuring.BenchError, match="closed_timed not found"):
        ctx.program("closed_timed")
    with pytest.raises(measuring.BenchError, match="curl-quads.txt not found"):
        ctx.real("curl-quads.txt")


def test_result_facts_counts_records(tmp_path):
    path = tmp_path / "result.txt"
    path.write_bytes(b"\nU = {1, },  T = {2, },  R = {3, },  D = {4, }\nU = {1, },  T = {2, },  R = {3, },  D = {5, }")
    assert measuring.result_facts(path)[0] == 2
    path.write_bytes(b"")
    assert measuring.result_facts(path)[0] == 0
    assert measuring.result_facts(tmp_path / "missing") == (None, None)


# The timed drivers' side channel, end to end on the built drivers (CTest
# gives their build directory).
BUILD = os.environ.get("QUADMINE_BUILD")
needs_build = pytest.mark.skipif(not BUILD, reason="QUADMINE_BUILD names the build directory under CTest")


@pytest.fixture
def tiny_base(tmp_path):
    base = tmp_path / "base.txt"
    base.write_text("1 1 1 1\n2 1 1 1\n1 2 1 1\n2 2 1 1\n1 1 2 1\n2 1 2 1\n")
    return base


@needs_build
@pytest.mark.parametrize("driver, stages, counted", [
    (["quadmine_timed", "--miner"], ["load", "tag", "resource", "fourth", "select", "write"], False),
    (["quadmine_timed", "--reference"], ["load", "tag", "resource", "fourth", "select", "write"], False),
    (["closed_timed"], ["read", "reduce", "mine"], True),
])
def test_drivers_write_their_stage_times(tmp_path, tiny_base, driver, stages, counted):
    argv = [Path(BUILD) / driver[0], *driver[1:], tiny_base, 1, 1, 1, 1]
    run = measuring.run_once(argv, tmp_path / "run", timeout=60)
    assert run.status == "ok"
    assert list(run.stages) == stages
    assert all(t["wall"] >= 0 and t.get("cpu", 0) >= 0 for t in run.stages.values())
    assert all(("cpu" in t) != counted for t in run.stages.values())   # closed_timed has only a wall clock
    if counted:
        assert run.counts["lines"] == 6 and run.counts["concepts"] >= 1


@needs_build
@pytest.mark.parametrize("driver", [["quadmine_timed", "--miner"], ["closed_timed"]])
def test_a_side_channel_that_cannot_be_written_fails_the_run(tmp_path, tiny_base, driver):
    argv = [str(Path(BUILD) / driver[0]), *driver[1:], str(tiny_base), "1", "1", "1", "1"]
    done = subprocess.run(argv, cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          env=dict(os.environ, QUADMINE_BENCH_TIMES=str(tmp_path / "missing" / "t.json")))
    assert done.returncode == 1
    assert "cannot write" in done.stderr
