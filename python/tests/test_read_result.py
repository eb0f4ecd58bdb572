"""quadmine.read_result on the programs' result files."""

import os
import time

import pandas as pd
import pytest

import quadmine
from conftest import BUILD, EXAMPLE, run

PREPARE = ("--csv", "--header", "--columns", "author,keyword,path,date", "--time", "year")


@pytest.mark.parametrize("closed", [True, False])
def test_codes_and_labels(programs, closed):
    result, dicts = programs.mine(EXAMPLE, ["2", "2", "2", "2"], closed, PREPARE)
    codes = quadmine.read_result(result)
    labels = quadmine.read_result(result, dicts=dicts)
    assert len(codes) == len(labels) > 0
    # Without the set, nothing names the columns; with it, prepare.json does,
    # and its time grain makes the values Periods.
    assert list(codes.columns[:4]) == ["users", "tags", "resources", "values"]
    assert list(labels.columns[:4]) == ["author", "keyword", "path", "date"]
    assert all(isinstance(c, int) for c in codes["users"][0])
    assert all(isinstance(label, str) for label in labels["author"][0])
    years = pd.Period("2000", "Y").freq
    assert all(isinstance(year, pd.Period) and year.freq == years for year in labels["date"][0])
    assert (codes[["n_users", "n_tags", "n_resources", "n_values", "area"]]
            .equals(labels[["n_users", "n_tags", "n_resources", "n_values", "area"]]))
    assert all(lst == sorted(lst) for lst in codes["resources"])


def test_names_of_a_set_without_a_header(programs, tmp_path):
    records = tmp_path / "records.tsv"
    records.write_text("".join(f"{u}\t{t}\tr\t2024\n" for u in "ab" for t in "xy"))
    result, dicts = programs.mine(records, ["2", "2", "1", "1"])
    labels = quadmine.read_result(result, dicts=dicts)
    assert list(labels.columns[:4]) == ["users", "tags", "resources", "values"]
    assert labels["users"].tolist() == [["a", "b"]]
    assert labels["values"].tolist() == [["2024"]]


def test_empty_result(tmp_path):
    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    assert len(quadmine.read_result(empty)) == 0


def test_failures(tmp_path, programs):
    with pytest.raises(FileNotFoundError):
        quadmine.read_result(tmp_path / "absent.txt")
    bad = tmp_path / "bad.txt"
    bad.write_text("\nU = {1, },  T = {2, },  R = {3, },  D = {4, }\nU = {1 },")
    with pytest.raises(ValueError, match=r"bad.txt: malformed result file: line 3"):
        quadmine.read_result(bad)
    result, dicts = programs.mine(EXAMPLE, ["2", "2", "2", "2"], True, PREPARE)
    (dicts / "users.dict").write_text("someone 0 1 0 -\n")
    with pytest.raises(ValueError, match="users.dict"):
        quadmine.read_result(result, dicts=dicts)
    with pytest.raises(FileNotFoundError):
        quadmine.read_result(result, dicts=tmp_path / "no-dicts")


def test_dictionaries_of_two_runs_are_refused(programs, tmp_path):
    # quadmine-label's reader of a set checks that its files are of one run.
    result, dicts = programs.mine(EXAMPLE, ["2", "2", "2", "2"], True, PREPARE)
    _, other = programs.mine(EXAMPLE, ["2", "2", "2", "2"], True,
                             ("--csv", "--header", "--columns", "author,keyword,path,date",
                              "--time", "month"))
    (dicts / "values.dict").write_bytes((other / "values.dict").read_bytes())
    with pytest.raises(ValueError, match="two runs of quadmine-prepare"):
        quadmine.read_result(result, dicts=dicts)


def test_a_result_of_another_set_is_refused_unless_forced(programs):
    # The same records prepared by year and by month: the yearly result read
    # with the monthly set would hold months for years.
    monthly = PREPARE[:-1] + ("month",)
    yearly_result, yearly = programs.mine(EXAMPLE, ["2", "2", "2", "2"], True, PREPARE)
    _, months = programs.mine(EXAMPLE, ["2", "2", "2", "2"], True, monthly)
    assert len(quadmine.read_result(yearly_result, dicts=yearly)) > 0
    with pytest.raises(ValueError, match=r"was mined from another base than the prepared set .*any_set=True"):
        quadmine.read_result(yearly_result, dicts=months)
    forced = quadmine.read_result(yearly_result, dicts=months, any_set=True)
    assert all(p.freqstr.startswith("M") for p in forced["date"][0])
    # The default run's results name no base and read with any set.
    default_result, _ = programs.mine(EXAMPLE, ["2", "2", "2", "2"], False, PREPARE)
    quadmine.read_result(default_result, dicts=months)


@pytest.mark.parametrize("closed", [True, False])
def test_written_labels_are_quadmine_labels_in_every_format(programs, tmp_path, closed):
    result, dicts = programs.mine(EXAMPLE, ["2", "2", "2", "2"], closed, PREPARE)
    assert quadmine.label_formats[0] == "text" and "html" in quadmine.label_formats
    for format in quadmine.label_formats:
        for set_ in (dicts, None):
            ours, theirs = tmp_path / f"ours.{format}", tmp_path / f"theirs.{format}"
            quadmine.write_labels(result, ours, format=format, dicts=set_)
            run(BUILD / "quadmine-label", "--format", format, *(["--dicts", set_] if set_ else []),
                "-o", theirs, result)
            assert ours.read_bytes() == theirs.read_bytes(), (format, set_)


def test_written_labels_refuse_and_warn_as_quadmine_label(programs, tmp_path):
    result, dicts = programs.mine(EXAMPLE, ["2", "2", "2", "2"], True, PREPARE)
    with pytest.raises(ValueError, match="format must be text, tsv, jsonl or html, not 'TSV'"):
        quadmine.write_labels(result, tmp_path / "out.tsv", format="TSV")
    assert not (tmp_path / "out.tsv").exists()
    with pytest.raises(ValueError, match="which this run reads"):
        quadmine.write_labels(result, result, dicts=dicts)
    # A base.txt newer than the dictionaries is warned of, as the program does.
    os.utime(dicts / "base.txt", (time.time() + 60, time.time() + 60))
    with pytest.warns(UserWarning, match="base.txt is newer than"):
        quadmine.write_labels(result, tmp_path / "out.txt", dicts=dicts)
    assert (tmp_path / "out.txt").stat().st_size > 0
