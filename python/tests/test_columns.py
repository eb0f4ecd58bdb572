"""The result's columns: named as the input names them, and the value
column's type rules (time, Periods, integers under contiguous) and the
labels refused."""

import numpy as np
import pandas as pd
import pytest

import quadmine
from conftest import EXAMPLE, EXAMPLE_COLUMNS

# The columns after the sets: the counts, then the rows in each box.
COUNTS = ["n_users", "n_tags", "n_resources", "n_values", "area", "absent", "rows"]


def boxes(values):
    """Users a and b, tag x, file f at each of `values` (a list or a
    Series): at min_sizes (2, 1, 1, 1), one box of all the values, which
    contiguous cuts where the values leave a gap."""
    values = pd.Series(values)
    rows = [(u, "x", "f", v) for v in values for u in "ab"]
    frame = pd.DataFrame(rows, columns=["who", "tag", "file", "when"])
    frame["when"] = frame["when"].astype(values.dtype)
    return frame


# -- names ------------------------------------------------------------------

@pytest.mark.parametrize("frame_columns, chosen, expected", [
    (["who", "tag", "file", "when"], None, ["who", "tag", "file", "when"]),
    ([0, 1, 2, 3], None, [0, 1, 2, 3]),
    (["a", "b", "c", "d", "e"], ("e", "d", "c", "b"), ["e", "d", "c", "b"]),
    # The same column twice, or a name that a count column has: the
    # dimensions' names, all four.
    (["a", "b", "c", "d"], ("a", "a", "c", "d"), ["users", "tags", "resources", "values"]),
    (["area", "b", "c", "d"], None, ["users", "tags", "resources", "values"]),
    (["a", "rows", "c", "d"], None, ["users", "tags", "resources", "values"]),
    (["a", "b", "c", "missing"], None, ["users", "tags", "resources", "values"]),
])
def test_sets_are_named_as_the_input_names_them(frame_columns, chosen, expected):
    frame = pd.DataFrame([[1] * len(frame_columns)], columns=frame_columns)
    mined = quadmine.mine(frame, *(chosen or ()), min_sizes=(1, 1, 1, 1))
    assert list(mined.columns) == expected + COUNTS
    assert mined.iloc[0, 0] == [1]


@pytest.mark.parametrize("arguments, expected", [
    (dict(EXAMPLE_COLUMNS, time="year"), ["author", "keyword", "path", "date"]),
    (dict(users=2, tags="keyword", resources="path", values="date", time="year"),
     ["users", "keyword", "path", "date"]),
])
def test_a_files_sets_take_its_headers_names(arguments, expected):
    mined = quadmine.mine(EXAMPLE, min_sizes=(2, 2, 2, 2), **arguments)
    assert list(mined.columns) == expected + COUNTS
    assert len(mined) == 2


# -- the value column's type rules -------------------------------------------

MONTHS = pd.PeriodIndex(["2021-01", "2021-02", "2021-05"], freq="M")
STAMPS = pd.to_datetime(["2021-01-03 10:00", "2021-02-27 23:59", "2021-05-01"])


def month(text):
    return pd.Period(text, "M")


# Each case: the value column, time=, contiguous=, then the value sets of
# the concepts (in order) or the error raised.
@pytest.mark.parametrize("values, time, contiguous, expected", [
    # A Period column is time at its own frequency: codes count months, so
    # 2021-02 and 2021-05 are not neighbours.
    (MONTHS, None, None, [[month("2021-01"), month("2021-02"), month("2021-05")]]),
    (MONTHS, None, 1, [[month("2021-01"), month("2021-02")], [month("2021-05")]]),
    (MONTHS, None, 3, [[month("2021-01"), month("2021-02"), month("2021-05")]]),
    (MONTHS, "year", None, [[pd.Period("2021", "Y")]]),
    (pd.PeriodIndex(["2021", "2022"], freq="Y"), "month", None,
     ValueError("Periods of frequency [AY]-DEC, which do not each fall in one month")),
    # Instants need a time grain, and come back as its Periods.
    (STAMPS, None, None, ValueError("holds timestamps: pass time=")),
    (STAMPS.tz_localize("Europe/Paris"), None, None, ValueError("holds timestamps: pass time=")),
    (pd.Series(list(STAMPS), dtype=object), None, None, ValueError("holds timestamps: pass time=")),
    (STAMPS, "month", 1, [[month("2021-01"), month("2021-02")], [month("2021-05")]]),
    (["2021-01-03", "2021-02-27", "2021-05-01"], "month", 1,
     [[month("2021-01"), month("2021-02")], [month("2021-05")]]),
    # Integers are numbers under contiguous: 9 and 10 are neighbours, 12 is not.
    ([9, 10, 12], None, 1, [[9, 10], [12]]),
    ([9, 10, 12], None, None, [[9, 10, 12]]),
    # contiguous on what is not time nor integers.
    (["2021-01", "2021-02", "2021-05"], None, 1, ValueError("column 'when' \\(object\\) is not time")),
    ([1.0, 2.0, 5.0], None, 1, ValueError("column 'when' \\(float64\\) is not time")),
    ([True, False, True], None, 1, ValueError("column 'when' \\(bool\\) is not time")),
])
def test_value_types(values, time, contiguous, expected):
    frame = boxes(values)
    arguments = dict(min_sizes=(2, 1, 1, 1), time=time, contiguous=contiguous)
    if isinstance(expected, Exception):
        with pytest.raises(type(expected), match=str(expected)):
            quadmine.mine(frame, **arguments)
        return
    mined = quadmine.mine(frame, **arguments)
    assert mined["when"].tolist() == expected
    assert all(type(v) is type(expected[0][0]) for vs in mined["when"] for v in vs)


def test_a_file_needs_a_time_grain_for_contiguous(tmp_path):
    records = tmp_path / "records.tsv"
    records.write_text("a\tx\tf\t9\nb\tx\tf\t9\n")
    with pytest.raises(ValueError, match="contiguous counts periods between the values: name"):
        quadmine.mine(records, min_sizes=(2, 1, 1, 1), contiguous=1)


@pytest.mark.parametrize("time, frequency", [
    ("year", "Y"), ("month", "M"), ("week", "W"), ("day", "D"), ("hour", "h")])
def test_each_grains_periods_hold_their_instants(time, frequency):
    # Instants near the edges of years, ISO weeks and days.
    stamps = pd.to_datetime(["2020-12-31 23:30", "2021-01-01 00:10", "2021-01-03 23:59",
                             "2021-01-04 00:00", "2024-02-29 12:00"], utc=True)
    frame = pd.DataFrame({"who": ["a"] * 5, "tag": list("vwxyz"), "file": ["f"] * 5, "when": stamps})
    mined = quadmine.mine(frame, min_sizes=(1, 1, 1, 1), time=time)
    instants = dict(zip(frame["tag"], frame["when"].dt.tz_convert(None)))
    covered = []
    for tags, periods in zip(mined["tag"], mined["when"]):
        [period] = periods
        assert period.freq == pd.Period("2021-01-04", frequency).freq
        assert all(period.start_time <= instants[tag] <= period.end_time for tag in tags)
        covered += tags
    assert sorted(covered) == list("vwxyz")


def test_the_same_periods_from_a_file_and_from_the_programs(programs, tmp_path):
    # Weeks and hours, whose labels differ most from the Periods' text.
    stamps = ["2021-01-03T23:59:00", "2021-01-04T00:00:00", "2021-01-11T05:00:00"]
    records = tmp_path / "records.tsv"
    records.write_text("".join(f"{u}\tx\tf\t{s}\n" for u in "ab" for s in stamps))
    for time in ("week", "hour"):
        result, dicts = programs.mine(records, ["2", "1", "1", "1"], True, ("--time", time))
        expected = quadmine.read_result(result, dicts=dicts)
        from_file = quadmine.mine(records, min_sizes=(2, 1, 1, 1), time=time)
        # read_result has no rows (quadmine-label gives them from counts.txt).
        pd.testing.assert_frame_equal(from_file.drop(columns="rows"), expected)
        frame = pd.read_csv(records, sep="\t", header=None, names=["a", "b", "c", "d"])
        from_frame = quadmine.mine(frame, min_sizes=(2, 1, 1, 1), time=time)
        assert from_frame["d"].tolist() == from_file["values"].tolist()


def test_explode_and_plot_at_once():
    frame = pd.read_csv(EXAMPLE, keep_default_na=False)
    concepts = quadmine.mine(frame, **EXAMPLE_COLUMNS, time="year", min_sizes=(2, 2, 2, 1))
    per_year = concepts.explode("date").groupby("date").size()
    assert isinstance(per_year.index, pd.PeriodIndex)
    assert per_year.index.freq == pd.Period("2024", "Y").freq
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    per_year.plot()


# -- labels refused -----------------------------------------------------------

def test_bytes_labels_are_refused():
    frame = pd.DataFrame({"u": ["a", "b"], "t": [b"caf\xc3\xa9", b"x"], "r": [1, 1], "v": [1, 1]},
                         index=["p", "q"])
    with pytest.raises(TypeError, match=r"row 'p' \(position 0\), column 't': a label of bytes "
                                        r"\(b'caf\\xc3\\xa9'\).*str.decode"):
        quadmine.mine(frame)


def test_a_period_column_is_bounded_by_max_periods_as_time_is():
    # Two days 1,000,000 days apart: one period more than the default allows.
    days = pd.PeriodIndex(["2000-01-01", "4737-11-28", "2000-01-02"], freq="D")
    assert days[1].ordinal - days[0].ordinal == 1_000_000
    frame = pd.DataFrame({"u": ["a", "b", "c"], "t": 1, "r": 1, "v": days}, index=[10, 11, 12])
    with pytest.raises(ValueError, match=r"^rows 10 \(position 0\) and 11 \(position 1\), column 'v': "
                       r"the Periods span 1000001 periods of D, more than 1000000: the earliest "
                       r"'2000-01-01', the latest '4737-11-28'; choose a coarser time, or allow more "
                       r"with max_periods=N$"):
        quadmine.mine(frame, min_sizes=(1, 1, 1, 1))
    assert len(quadmine.mine(frame, min_sizes=(1, 1, 1, 1), max_periods=1_000_001)) == 3
    # By year, a and c share 2000.
    assert len(quadmine.mine(frame, time="year", min_sizes=(1, 1, 1, 1))) == 2
    # The rows named are those kept when rows with a missing label are dropped.
    dropped = pd.DataFrame({"u": [None, "a", "b"], "t": 1, "r": 1, "v": days[[2, 0, 1]]}, index=[7, 8, 9])
    with pytest.raises(ValueError, match=r"^rows 8 \(position 1\) and 9 \(position 2\), column 'v'"):
        quadmine.mine(dropped, min_sizes=(1, 1, 1, 1), dropna=True, max_periods=10)
    for bad in (0, True, 1.5):
        with pytest.raises(ValueError, match="max_periods must be an integer from 1 to 2147483647"):
            quadmine.mine(frame, min_sizes=(1, 1, 1, 1), max_periods=bad)


def test_too_many_integers_for_contiguous():
    with pytest.raises(ValueError, match="column 'when': the integers span more than 10,000,000"):
        quadmine.mine(boxes(np.array([0, 10**12])), min_sizes=(2, 1, 1, 1), contiguous=1)
