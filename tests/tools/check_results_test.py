"""check_results (tools/check_results.cpp) reads bases and results with
quadmine's own readers: what quadmine refuses, the checker refuses too, and
it finds each property that a result breaks."""

import os
import pathlib
import subprocess

import pytest

TOOL = os.environ.get("QUADMINE_CHECK_RESULTS", str(pathlib.Path(__file__).resolve().parents[2] / "build" / "check_results"))
RESULT = "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }"


def check(tmp_path, base, result=RESULT, thresholds=("1", "1", "1", "1")):
    (tmp_path / "base.txt").write_bytes(base)
    (tmp_path / "result.txt").write_text(result)
    return subprocess.run(
        [TOOL, str(tmp_path / "base.txt"), str(tmp_path / "result.txt"), *thresholds],
        capture_output=True,
        text=True,
    )


# What quadmine takes (True) and what it refuses (False).
@pytest.mark.parametrize(
    "base, taken",
    [
        (b"1 2 3 4\n", True),
        (b"+1 2 3 4\n", True),
        (b"01 2 3 4\r\n", True),
        (b"1\t2 3 4 trailing words\n", True),
        (b"\n  \n1 2 3 4", True),
        (b"1 2 3 4\r", True),
        (b"1-2-3-4\n", False),
        (b"1 2-3 4 5\n", False),
        (b"1.5e3 2 3 4\n", False),
        (b"1 2 3 4x\n", False),
        (b"1 2 3\n", False),
        (b"1 2 3 2147483648\n", False),
        (b"1 2 3 4\r5 6 7\n", False),
    ],
)
def test_bases_are_read_as_quadmine_reads_them(tmp_path, base, taken):
    run = check(tmp_path, base)
    if taken:
        assert run.returncode == 0, run.stdout + run.stderr
    else:
        assert run.returncode == 2, run.stdout + run.stderr
        assert "not four 32-bit integers" in run.stderr


@pytest.mark.parametrize(
    "record",
    [
        "\nU = {+1, },  T = {2, },  R = {3, },  D = {4, }",
        "\nU = {01, },  T = {2, },  R = {3, },  D = {4, }",
        "\nU = {-0, },  T = {2, },  R = {3, },  D = {4, }",
        "\nU = {2147483648, },  T = {2, },  R = {3, },  D = {4, }",
    ],
)
def test_results_not_as_quadmine_writes_them_are_format_errors(tmp_path, record):
    run = check(tmp_path, b"1 2 3 4\n", record)
    assert run.returncode == 1, run.stdout + run.stderr
    assert "(format) record layout: 1 violation" in run.stdout


@pytest.mark.parametrize(
    "result, broken",
    [
        ("\nU = {1, },  T = {2, },  R = {3, },  D = {5, }", "(a) box of the relation: 1 violation"),
        ("\nU = {1, },  T = {2, },  R = {3, },  D = {4, }", "(b) reaches the thresholds: 1 violation"),
        ("\nU = {1, 1, },  T = {2, },  R = {3, },  D = {4, }", "(c) no repeated identifier in a set: 1 violation"),
        (RESULT + RESULT, "(d) no concept written twice: 1 violation"),
        ("\nU = {1, },  T = {2, },  R = {3, },  D = {4, }\nU = {1, 7, },  T = {2, },  R = {3, },  D = {4, }",
         "(e) no concept strictly inside another: 1 violation"),
        (RESULT + "\n", "(format) record layout: 1 violation"),
    ],
)
def test_each_property_a_result_breaks_is_found(tmp_path, result, broken):
    thresholds = ("2", "1", "1", "1") if "(b)" in broken else ("1", "1", "1", "1")
    run = check(tmp_path, b"1 2 3 4\n7 2 3 4\n", result, thresholds)
    assert run.returncode == 1, run.stdout + run.stderr
    assert broken in run.stdout


# The partial mark of a run a limit stopped ends the records; anywhere else
# it is a fault of the layout.
@pytest.mark.parametrize(
    "result, code, said",
    [
        (RESULT + "\n# partial result: stopped by --max-concepts 1", 0, "a partial result"),
        ("\n# partial result: stopped by --time-limit 1", 0, "result: 0 concepts"),
        ("\n# partial result: stopped\n" + RESULT[1:], 1, "the partial mark is not the last line"),
    ],
)
def test_the_partial_mark_ends_the_records(tmp_path, result, code, said):
    run = check(tmp_path, b"1 2 3 4\n", result)
    assert run.returncode == code, run.stdout + run.stderr
    assert said in run.stdout


# A result of the exact mode names its base: the checker finds the mark of
# the base it is given, and tells a result of another base.
def test_the_base_marks_name_the_base_checked(tmp_path):
    quadmine = pathlib.Path(TOOL).parent / "quadmine"
    base = b"1 2 3 4\n"
    (tmp_path / "base.txt").write_bytes(base)
    mined = subprocess.run([str(quadmine), "--closed", "-o", "-", "base.txt", "1", "1", "1", "1"],
                           cwd=tmp_path, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert mined.returncode == 0, mined.stderr
    assert mined.stdout.startswith("\n# base: ")
    run = check(tmp_path, base, mined.stdout)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "(base) the base marks name this base: holds" in run.stdout
    run = check(tmp_path, b"1 2 3 4\n\n", mined.stdout)
    assert run.returncode == 1, run.stdout + run.stderr
    assert "(base) the base marks name this base: 1 violation" in run.stdout
    run = check(tmp_path, base, "\n# base: 12" + RESULT)
    assert "(format) record layout: 1 violation" in run.stdout
