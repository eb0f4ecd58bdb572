"""tools/check_results.py reads bases and results by quadmine's own integer
grammar: what quadmine refuses, the checker refuses too."""

import pathlib
import subprocess
import sys

import pytest

TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_results.py"
RESULT = "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }"


def check(tmp_path, base, result=RESULT, thresholds=("1", "1", "1", "1")):
    (tmp_path / "base.txt").write_bytes(base)
    (tmp_path / "result.txt").write_text(result)
    return subprocess.run(
        [sys.executable, str(TOOL), str(tmp_path / "base.txt"), str(tmp_path / "result.txt"), *thresholds],
        capture_output=True,
        text=True,
    )


@pytest.mark.parametrize(
    "base",
    [
        b"1 2 3 4\n",
        b"+1 2 3 4\n",
        b"01 2 3 4\r\n",
        b"1\t2 3 4 trailing words\n",
        b"\n  \n1 2 3 4",
        b"1 2 3 4\r",
    ],
)
def test_bases_quadmine_takes_are_taken(tmp_path, base):
    run = check(tmp_path, base)
    assert run.returncode == 0, run.stdout + run.stderr


@pytest.mark.parametrize(
    "base",
    [
        b"1-2-3-4\n",
        b"1 2-3 4 5\n",
        b"1.5e3 2 3 4\n",
        b"1 2 3 4x\n",
        b"1 2 3\n",
        b"1 2 3 2147483648\n",
        b"1 2 3 4\r5 6 7\n",
    ],
)
def test_bases_quadmine_refuses_are_refused(tmp_path, base):
    run = check(tmp_path, base)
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
