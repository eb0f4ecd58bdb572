"""Shared pieces of the package's tests: the built programs, run as a user
runs them, to compare the package with."""

import os
import subprocess
from pathlib import Path

import pytest

BUILD = Path(os.environ.get("QUADMINE_BUILD", Path(__file__).resolve().parents[2] / "build"))
SOURCE = Path(os.environ.get("QUADMINE_SOURCE", Path(__file__).resolve().parents[2]))
EXAMPLE = SOURCE / "examples" / "tagging-raw.csv"
EXAMPLE_COLUMNS = dict(users="author", tags="keyword", resources="path", values="date")


def run(*command):
    done = subprocess.run([str(c) for c in command], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    assert done.returncode == 0, f"{command}: {done.stdout}{done.stderr}"
    return done


class Programs:
    """quadmine-prepare, then quadmine, on a file of records."""

    def __init__(self, directory):
        self.directory = Path(directory)
        self.runs = 0

    def mine(self, records, min_sizes, closed=True, prepare_options=(), mine_options=()):
        """Prepares `records` and mines them (with quadmine's `mine_options`);
        returns (result file, dictionary directory)."""
        self.runs += 1
        prepared = self.directory / f"prepared-{self.runs}"
        result = self.directory / f"result-{self.runs}.txt"
        run(BUILD / "quadmine-prepare", *prepare_options, "-o", prepared, records)
        run(BUILD / "quadmine", *(["--closed"] if closed else []), *mine_options, "-o", result,
            prepared / "base.txt", *min_sizes)
        return result, prepared


@pytest.fixture
def programs(tmp_path):
    return Programs(tmp_path)


def as_text(frame):
    """The rows of a result DataFrame as tuples of label texts, each list in
    byte order: what a comparison label for label needs. The four sets are
    the frame's first four columns, whatever their names."""
    def in_byte_order(labels):
        return tuple(sorted((str(x) for x in labels),
                            key=lambda s: s.encode("utf-8", "surrogateescape")))
    return [tuple(in_byte_order(labels) for labels in row[:4])
            for row in frame.itertuples(index=False)]
