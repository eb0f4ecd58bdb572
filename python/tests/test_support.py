"""quadmine.mine's rows, missing= and stop_labels=, checked against plain
counts over the frame's rows and against the programs (quadmine-prepare,
quadmine, quadmine-label) on the same records."""

import json
import subprocess

import numpy as np
import pandas as pd
import pytest

import quadmine
from conftest import BUILD, EXAMPLE, EXAMPLE_COLUMNS, as_text, run
from test_mine import random_frame

DIMENSIONS = ("users", "tags", "resources", "values")


def sets_of(concept):
    """A result row's four sets: its first four columns, named as the input
    names them."""
    return list(concept.values())[:4]


def repeated_frame(seed, rows, sizes):
    """Rows with many repeats (each drawn row several times) and a few boxes."""
    frame = random_frame(seed, rows, sizes)
    rng = np.random.default_rng(seed)
    frame = frame.loc[frame.index.repeat(rng.integers(1, 4, len(frame)))]
    return frame.sample(frac=1, random_state=seed).reset_index(drop=True)


def plain_rows(frame, columns, concept):
    inside = np.ones(len(frame), dtype=bool)
    for column, labels in zip(columns, sets_of(concept)):
        inside &= frame[column].isin(labels).to_numpy()
    return int(inside.sum())


def plain_missing(frame, columns, concept):
    present = set(map(tuple, frame[list(columns)].itertuples(index=False)))
    grid = pd.MultiIndex.from_product(sets_of(concept))
    return sorted(t for t in grid if t not in present)


@pytest.mark.parametrize("seed, rows, sizes, options", [
    (1, 300, (12, 9, 15, 4), dict(min_sizes=(2, 1, 1, 1))),
    (2, 400, (8, 6, 10, 3), dict(min_sizes=(2, 2, 1, 1), noise=(1, 1, 1, 1))),
    (3, 200, (5, 5, 5, 5), dict(min_sizes=(2, 2, 2, 1), noise=(2, 2, 2, 2))),
    (4, 300, (12, 9, 15, 4), dict(min_sizes=(2, 1, 1, 1), closed=False)),
])
def test_rows_and_missing_match_plain_counts(seed, rows, sizes, options):
    frame = repeated_frame(seed, rows, sizes)
    mined = quadmine.mine(frame, *"utrv", missing=True, **options)
    assert len(mined) > 0
    for concept in mined.to_dict("records"):
        assert concept["rows"] == plain_rows(frame, "utrv", concept)
        assert sorted(concept["missing"]) == plain_missing(frame, "utrv", concept)
        assert len(concept["missing"]) == concept["absent"]
    if "noise" in options:
        assert mined["absent"].sum() > 0
    without = quadmine.mine(frame, *"utrv", **options)
    assert "missing" not in without.columns
    pd.testing.assert_frame_equal(without, mined.drop(columns="missing"))


def label_listing(directory, result, *options):
    done = run(BUILD / "quadmine-label", "--dicts", directory, "--format", "jsonl", *options, result)
    return [json.loads(line) for line in done.stdout.splitlines()]


@pytest.mark.parametrize("stop_labels, prepare_options", [
    (None, ()),
    ({"keyword": ["perf"]}, ("--stop-label", "tags=perf")),
    ({"tags": "bug fix", "values": ["1999"]}, ("--stop-label", "tags=bug fix", "--stop-label", "values=1999")),
])
def test_rows_and_stop_labels_as_the_programs_give_them(programs, stop_labels, prepare_options):
    prepare = ("--csv", "--header", "--columns", "author,keyword,path,date", "--time", "year")
    result, dicts = programs.mine(EXAMPLE, ["2", "2", "2", "1"], True, prepare + prepare_options)
    listed = label_listing(dicts, result)
    frame = pd.read_csv(EXAMPLE, dtype=str, keep_default_na=False)
    for data in (frame, EXAMPLE):
        mined = quadmine.mine(data, **EXAMPLE_COLUMNS, time="year", min_sizes=(2, 2, 2, 1),
                              stop_labels=stop_labels)
        assert as_text(mined) == [tuple(tuple(sorted(c[d], key=str.encode)) for d in DIMENSIONS)
                                  for c in listed]
        assert mined["rows"].tolist() == [c["rows"] for c in listed]
        for labels in (stop_labels or {}).values():
            for label in [labels] if isinstance(labels, str) else labels:
                # Under time=, the values are Periods, which print as their bucket.
                assert not any(label in map(str, labels)
                               for c in mined.to_dict("records") for labels in sets_of(c))


def test_stop_labels_drop_the_rows_that_hold_them():
    frame = repeated_frame(5, 300, (10, 6, 12, 4))
    stopped = quadmine.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), stop_labels={"t": [0, 1], "users": [3]})
    kept = frame[~frame["t"].isin([0, 1]) & (frame["u"] != 3)]
    assert as_text(stopped) == as_text(quadmine.mine(kept, *"utrv", min_sizes=(2, 1, 1, 1)))
    for concept in stopped.to_dict("records"):
        assert concept["rows"] == plain_rows(kept, "utrv", concept)


@pytest.mark.parametrize("stop_labels, error, message", [
    ({"keywords": ["x"]}, ValueError, "'keywords' is neither users, tags, resources, values nor"),
    (["fix"], TypeError, "stop_labels is a mapping"),
])
def test_bad_stop_labels(stop_labels, error, message):
    frame = pd.read_csv(EXAMPLE, dtype=str, keep_default_na=False)
    with pytest.raises(error, match=message):
        quadmine.mine(frame, **EXAMPLE_COLUMNS, stop_labels=stop_labels)


# Under time=, a bucket is stopped by its Period or by its label as
# quadmine-prepare --stop-label names it; each case: the rows (of three
# instants, per user) that the stop label leaves out.
@pytest.mark.parametrize("time, stop, dropped", [
    ("week", "2024-W09", [0, 1]),
    ("week", pd.Period("2024-02-26", "W"), [0, 1]),
    ("month", "2024-03", [1]),
    ("hour", "2024-03-01T17", [1]),
    ("year", "2024", [0, 1, 2]),
])
def test_a_time_bucket_is_stopped_by_its_period_or_its_label(time, stop, dropped):
    instants = pd.to_datetime(["2024-02-28 17:30", "2024-03-01 17:10", "2024-04-02"])
    frame = pd.DataFrame([(u, "x", "f", when) for u in "ab" for when in instants],
                         columns=["who", "tag", "file", "when"])
    columns = ("who", "tag", "file", "when")
    stopped = quadmine.mine(frame, *columns, time=time, stop_labels={"when": [stop]})
    kept = frame[~frame["when"].isin(instants[dropped])]
    assert as_text(stopped) == as_text(quadmine.mine(kept, *columns, time=time))
    assert len(stopped) == (0 if len(dropped) == 3 else 1)
