"""quadmine.mine against the programs, label for label, and its errors."""

import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest

import quadmine
from quadmine import _core, _frames
from conftest import EXAMPLE, EXAMPLE_COLUMNS, as_text

COUNTS = ["n_users", "n_tags", "n_resources", "n_values", "area", "absent"]
EXAMPLE_PREPARE = ("--csv", "--header", "--columns", "author,keyword,path,date", "--time", "year")


@pytest.mark.parametrize("closed", [True, False])
def test_example_file_and_frame_give_the_programs_result(programs, closed):
    result, dicts = programs.mine(EXAMPLE, ["2", "2", "2", "2"], closed, EXAMPLE_PREPARE)
    expected = quadmine.read_result(result, dicts=dicts)
    assert len(expected) == (2 if closed else len(expected))

    from_file = quadmine.mine(EXAMPLE, **EXAMPLE_COLUMNS, time="year", min_sizes=(2, 2, 2, 2),
                              closed=closed)
    # read_result has no rows: the result file does not say them.
    pd.testing.assert_frame_equal(from_file.drop(columns="rows"), expected)

    frame = pd.read_csv(EXAMPLE, dtype=str, keep_default_na=False)
    from_frame = quadmine.mine(frame, **EXAMPLE_COLUMNS, time="year", min_sizes=(2, 2, 2, 2),
                               closed=closed)
    pd.testing.assert_frame_equal(from_frame.drop(columns="rows"), expected)


def random_frame(seed, rows, sizes):
    rng = np.random.default_rng(seed)
    frame = pd.DataFrame({name: rng.integers(0, size, rows) for name, size in zip("utrv", sizes)})
    # A few boxes, so that concepts above the minimum sizes exist.
    for _ in range(3):
        box = [rng.choice(size, 2, replace=False) for size in sizes]
        grid = np.array(np.meshgrid(*box)).reshape(4, -1).T
        frame = pd.concat([frame, pd.DataFrame(grid, columns=list("utrv"))])
    return frame.sample(frac=1, random_state=seed).reset_index(drop=True)


@pytest.mark.parametrize("seed, rows, sizes, min_sizes", [
    (1, 300, (12, 9, 15, 4), (2, 1, 1, 1)),
    (2, 600, (20, 6, 30, 3), (2, 2, 1, 1)),
    (3, 200, (5, 5, 5, 5), (1, 1, 1, 1)),
    (4, 50, (100, 100, 100, 100), (2, 2, 2, 2)),
])
@pytest.mark.parametrize("closed", [True, False])
def test_random_bases_give_the_programs_concepts(programs, tmp_path, seed, rows, sizes, min_sizes,
                                                 closed):
    frame = random_frame(seed, rows, sizes)
    records = tmp_path / "records.tsv"
    frame.to_csv(records, sep="\t", header=False, index=False)
    result, dicts = programs.mine(records, [str(m) for m in min_sizes], closed)
    expected = quadmine.read_result(result, dicts=dicts)

    mined = quadmine.mine(frame, *"utrv", min_sizes=min_sizes, closed=closed, threads=2)
    assert as_text(mined) == as_text(expected)
    assert len(mined) > 0
    one_thread = quadmine.mine(frame, *"utrv", min_sizes=min_sizes, closed=closed, threads=1)
    pd.testing.assert_frame_equal(mined, one_thread)


@pytest.mark.parametrize("options, arguments", [
    (("--noise", "1", "1", "0", "0"), dict(noise=(1, 1, 0, 0))),
    (("--noise", "0", "0", "0", "1", "--contiguous", "1"), dict(noise=(0, 0, 0, 1), contiguous=1)),
    (("--max-sizes", "3", "0", "2", "0", "--min-area", "4"), dict(max_sizes=(3, 0, 2, 0), min_area=4)),
    (("--top", "5",), dict(top=5)),
])
def test_constraints_give_the_programs_concepts(programs, tmp_path, options, arguments):
    frame = random_frame(5, 300, (10, 6, 12, 4))
    records = tmp_path / "records.tsv"
    frame.to_csv(records, sep="\t", header=False, index=False)
    result, dicts = programs.mine(records, ["2", "1", "1", "1"], mine_options=options)
    expected = quadmine.read_result(result, dicts=dicts)
    mined = quadmine.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), threads=2, **arguments)
    assert as_text(mined) == as_text(expected)
    assert mined["absent"].tolist() == expected["absent"].tolist()
    assert len(mined) > 0


def test_awkward_labels_of_every_kind(programs, tmp_path):
    users = ["Ana María", "bob, jr.", 'say "hi"', "100%"]
    tags = [7, 10, 9, 100]
    paths = ["dir/naïve file.c", "a\tb", "日本語.txt", "% %20"]
    stamps = pd.to_datetime(["2023-03-14 10:00", "2023-03-20 23:59:59", "2024-01-01",
                             "2023-03-01T00:00:01"])
    rows = [(u, t, r, d) for u in users for t in tags[:2] for r in paths[:3] for d in stamps[:2]]
    rows += [(users[3], tags[3], paths[3], stamps[3]), (users[2], tags[2], paths[1], stamps[2])]
    frame = pd.DataFrame(rows, columns=["who", "tag", "file", "when"])

    # The same records as text, the way quadmine-prepare reads them.
    text = frame.assign(when=frame["when"].dt.strftime("%Y-%m-%dT%H:%M:%S"))
    records = tmp_path / "records.csv"
    text.to_csv(records, index=False)
    result, dicts = programs.mine(records, ["2", "2", "2", "1"], True,
                                  ("--csv", "--header", "--columns", "who,tag,file,when",
                                   "--time", "month"))
    expected = quadmine.read_result(result, dicts=dicts)

    mined = quadmine.mine(frame, "who", "tag", "file", "when", min_sizes=(2, 2, 2, 1), time="month")
    assert as_text(mined) == as_text(expected)
    assert list(mined.columns) == ["who", "tag", "file", "when"] + COUNTS + ["rows"]
    assert mined["tag"][0] == [7, 10]  # integers come back as integers, in numeric order
    assert mined["when"][0] == [pd.Period("2023-03", "M")]
    row = mined.iloc[0]
    assert row["area"] == row["n_users"] * row["n_tags"] * row["n_resources"] * row["n_values"]

    # Instants elsewhere than the values are labels like any other.
    by_instant = quadmine.mine(frame, "when", "tag", "file", "who", min_sizes=(2, 2, 2, 2))
    assert by_instant["when"][0] == list(stamps[:2])

    zoned = frame.assign(when=frame["when"].dt.tz_localize("Europe/Paris"))
    assert as_text(quadmine.mine(zoned, "who", "tag", "file", "when", min_sizes=(2, 2, 2, 1),
                                 time="year")) != []


def test_missing_labels_name_the_row_unless_dropped():
    frame = pd.DataFrame({"u": [1, 2, 1, 2, 3], "t": ["a", "a", "b", "b", None],
                          "r": ["x"] * 5, "v": [1] * 5}, index=list("pqrst"))
    with pytest.raises(ValueError, match=r"row 't' \(position 4\): missing tag label in column 't'"):
        quadmine.mine(frame, *"utrv")
    dropped = quadmine.mine(frame, *"utrv", dropna=True)
    pd.testing.assert_frame_equal(dropped, quadmine.mine(frame.iloc[:4], *"utrv"))
    assert dropped["u"].tolist() == [[1, 2]]


def test_words_that_read_csv_takes_for_missing(tmp_path):
    # pandas reads "null", "nan", "none" as NaN by default: the error says how
    # to keep them (dropna=True would drop real words).
    records = tmp_path / "records.csv"
    records.write_text("who,tag,file,year\n" + "".join(
        f"{who},{tag},f,2024\n" for who in ("ana", "bob") for tag in ("null", "nan", "none")))
    with pytest.raises(ValueError, match="keep_default_na=False"):
        quadmine.mine(pd.read_csv(records), min_sizes=(2, 3, 1, 1))
    kept = quadmine.mine(pd.read_csv(records, keep_default_na=False), min_sizes=(2, 3, 1, 1))
    assert kept["tag"].tolist() == [["nan", "none", "null"]]


@pytest.mark.parametrize("arguments, message", [
    (dict(users="nobody"), "unknown column name 'nobody'"),
    (dict(min_sizes=(0, 1, 1, 1)), "minimum number of users must be from 1"),
    (dict(min_sizes=(1, 1, 1, 2**31)), "minimum number of values must be from 1"),
    (dict(min_sizes=(1, 1, 1)), "min_sizes must be four integers"),
    (dict(min_sizes=(1, True, 1, 1)), "min_sizes must be four integers"),
    (dict(time="decade"), "time must be one of"),
    (dict(threads=0), "threads must be a positive integer"),
    (dict(noise=(1, 1, 1)), "noise must be four integers from 0"),
    (dict(noise=(1, -1, 1, 1)), "noise must be four integers from 0"),
    (dict(max_sizes=(0, 0, 1, 0), min_sizes=(1, 1, 2, 1)), "maximum number of resources, 1, is below"),
    (dict(top=0), "top must be an integer from 1"),
    (dict(min_area=2.5), "min_area must be an integer from 0"),
    (dict(contiguous=-1), "contiguous must be an integer from 0"),
    (dict(top=3, closed=False), "apply to the exact mode"),
])
def test_bad_arguments(arguments, message):
    frame = pd.DataFrame({"u": [1], "t": [1], "r": [1], "v": [1]})
    with pytest.raises(ValueError, match=message):
        quadmine.mine(frame, **{"users": "u", "tags": "t", "resources": "r", "values": "v",
                                **arguments})


@pytest.mark.parametrize("frame, time, message", [
    (pd.DataFrame({"u": [1, 2], "t": ["a", ""], "r": [1, 1], "v": [1, 1]}), None,
     r"row 1 \(position 1\), column 't': empty tag label"),
    (pd.DataFrame({"u": [1, 2], "t": [1, 1], "r": [1, 1], "v": ["2023-01-01", "soon"]}), "day",
     r"row 1 \(position 1\), column 'v': timestamp 'soon' does not parse"),
])
def test_bad_labels_name_the_row(frame, time, message):
    with pytest.raises(ValueError, match=message):
        quadmine.mine(frame, *"utrv", time=time)


def test_too_many_periods_are_refused_as_the_program_refuses_them(tmp_path):
    # Two far dates by day would code over a million periods.
    dates = ["2020-01-01", "1000-01-01", "3999-12-31"]
    instants = pd.to_datetime(["2020-01-01", "1900-01-01", "2100-12-31"])
    for values, grain in ((dates, "day"), (instants, "hour")):
        frame = pd.DataFrame({"u": ["a", "b", "c"], "t": 1, "r": 1, "v": values}, index=[10, 11, 12])
        with pytest.raises(ValueError, match=r"^rows 11 \(position 1\) and 12 \(position 2\), column 'v': "
                           r"the timestamps span \d+ periods of (day|hour), more than 1000000: the earliest "
                           r"'(1000-01-01|1900-01-01T00:00:00Z)', the latest '(3999-12-31|2100-12-31T00:00:00Z)'; "
                           r"choose a coarser time, or allow more with max_periods=N"):
            quadmine.mine(frame, *"utrv", time=grain, min_sizes=(1, 1, 1, 1))
        assert len(quadmine.mine(frame, *"utrv", time=grain, min_sizes=(1, 1, 1, 1), max_periods=2_000_000)) == 3
        assert len(quadmine.mine(frame, *"utrv", time="year", min_sizes=(1, 1, 1, 1))) == 3
    path = tmp_path / "far.csv"
    path.write_text("u,t,r,v\n" + "".join(f"{u},1,1,{d}\n" for u, d in zip("abc", dates)))
    with pytest.raises(ValueError, match=r"the earliest '1000-01-01' \(.*far.csv:3\), the latest "
                       r"'3999-12-31' \(.*far.csv:4\); choose a coarser time, or allow more with max_periods=N"):
        quadmine.mine(path, "u", "t", "r", "v", time="day", min_sizes=(1, 1, 1, 1))
    assert len(quadmine.mine(path, "u", "t", "r", "v", time="day", min_sizes=(1, 1, 1, 1),
                             max_periods=2_000_000)) == 3
    # Read in C++ as the run's arguments are: never a bool, a float or text.
    for bad in (0, -1, True, 1.5, "3", 2**31, 2**70):
        with pytest.raises(ValueError, match=r"max_periods must be an integer from 1 to 2147483647, not "):
            quadmine.mine(path, "u", "t", "r", "v", time="day", max_periods=bad)
        with pytest.raises(ValueError, match=r"max_periods must be an integer from 1 to 2147483647, not "):
            quadmine.mine(pd.read_csv(path), "u", "t", "r", "v", time="day", max_periods=bad)
    assert len(quadmine.mine(path, "u", "t", "r", "v", time="day", min_sizes=(1, 1, 1, 1),
                             max_periods=np.int32(2_000_000))) == 3


def test_bad_files_give_the_programs_messages(tmp_path):
    with pytest.raises(FileNotFoundError):
        quadmine.mine(tmp_path / "absent.csv")
    bad = tmp_path / "bad.csv"
    bad.write_text("a,b,c,d\n1,2,3,4\n1,2,3\n")
    with pytest.raises(ValueError, match=r"bad.csv:3: too few columns"):
        quadmine.mine(bad, "a", "b", "c", "d", min_sizes=(1, 1, 1, 1))
    with pytest.raises(ValueError, match=r"bad.csv:1: unknown column name 'e'"):
        quadmine.mine(bad, "a", "b", "c", "e")
    with pytest.raises(TypeError):
        quadmine.mine([1, 2, 3, 4])


def test_a_base_at_any_address():
    # A Dask worker unpickles the base from a buffer, at any address: an
    # int32 array that is not aligned (read as such, undefined behaviour
    # that UBSan reports).
    frame = random_frame(6, 300, (10, 6, 12, 4))
    prepared = _frames.prepare(frame, tuple("utrv"), None, False, None, None)
    buffer = np.zeros(prepared.base.nbytes + 1, dtype=np.uint8)
    buffer[1:] = prepared.base.view(np.uint8).ravel()
    shifted = np.frombuffer(buffer.data, dtype=np.int32, offset=1).reshape(-1, 4)
    assert not shifted.flags.aligned
    request = _frames.run_request(True, (2, 1, 1, 1), 1)
    for got, expected in zip(_core.mine(shifted, request), _core.mine(prepared.base, request)):
        np.testing.assert_array_equal(got, expected)


def test_nothing_is_printed(capfd):
    frame = random_frame(5, 200, (8, 8, 8, 3))
    quadmine.mine(frame, *"utrv", closed=False)
    quadmine.mine(frame, *"utrv", closed=True)
    out, err = capfd.readouterr()
    assert (out, err) == ("", "")


def test_help_reads_well():
    assert "min_sizes" in quadmine.mine.__doc__ and "KeyboardInterrupt" in quadmine.mine.__doc__
    assert "dicts" in quadmine.read_result.__doc__


C_STDOUT_DURING_A_RUN = textwrap.dedent("""
    import ctypes, threading, time
    import numpy as np, pandas as pd
    import quadmine
    rng = np.random.default_rng(1)
    # A default run of a few seconds (3 s on one 2.6 GHz core).
    frame = pd.DataFrame({c: rng.integers(0, s, 60000) for c, s in zip("utrv", (50, 30, 200, 5))})
    run = threading.Thread(target=quadmine.mine, args=(frame, *"utrv"),
                           kwargs=dict(min_sizes=(1, 1, 1, 1), closed=False, threads=1))
    run.start()
    time.sleep(1.0)
    alive = run.is_alive()
    libc = ctypes.CDLL(None)
    libc.puts(b"written through C while the run works")
    libc.fflush(None)
    run.join()
    print("the run was working:", alive, flush=True)
""")


# The default run has an output of its own: it neither prints nor takes
# the process's C streams from the rest of the process while it works.
def test_a_run_leaves_the_processs_c_streams_alone():
    done = subprocess.run([sys.executable, "-c", C_STDOUT_DURING_A_RUN], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "written through C while the run works\nthe run was working: True\n"
    assert done.stderr == ""
