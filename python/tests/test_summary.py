"""quadmine.mine(..., summary=K) and quadmine.dask.mine(..., summary=K)
against a plain greedy kept here and against the program's --summary, and
read_result's mark of a partial result."""

import itertools

import pandas as pd
import pytest

import quadmine
from conftest import EXAMPLE, as_text
from test_mine import random_frame

PREPARE = ("--csv", "--header", "--columns", "author,keyword,path,date", "--time", "year")


def plain_greedy(records, concepts, k):
    """The rows of `concepts` that plain greedy chooses and the records each
    newly covers: every round recounts every concept, ties to the concept
    whose lists of codes come first."""
    present = set(records)
    sets = list(concepts.columns[:4])
    boxes = [set(itertools.product(*(row[d] for d in sets))) & present for _, row in concepts.iterrows()]
    # The codes of integer labels follow the labels' text.
    keys = [tuple(tuple(sorted(str(x).encode() for x in row[d])) for d in sets)
            for _, row in concepts.iterrows()]
    covered, chosen, gains = set(), [], []
    while len(chosen) < k:
        gain = max((len(box - covered) for box in boxes), default=0)
        if gain == 0:
            break
        best = min((i for i in range(len(boxes)) if len(boxes[i] - covered) == gain), key=lambda i: keys[i])
        chosen.append(best)
        gains.append(gain)
        covered |= boxes[best]
    return chosen, gains


# The summary's rows keep every column of the whole result (rows, missing).
@pytest.mark.parametrize("noise, missing", [(None, False), ((1, 1, 1, 1), True)])
def test_the_greedy_choice_is_plain_greedys(noise, missing):
    frame = random_frame(5, 150, (6, 5, 6, 3))
    everything = quadmine.mine(frame, *"utrv", min_sizes=(1, 1, 1, 1), noise=noise, missing=missing)
    records = set(map(tuple, frame[list("utrv")].itertuples(index=False)))
    for k in (1, 4, 1000):
        summary = quadmine.mine(frame, *"utrv", min_sizes=(1, 1, 1, 1), noise=noise, missing=missing,
                                summary=k)
        chosen, gains = plain_greedy(records, everything, k)
        expected = everything.iloc[chosen].reset_index(drop=True)
        pd.testing.assert_frame_equal(summary.drop(columns="covered"), expected)
        assert summary["covered"].tolist() == gains
        assert summary.attrs["covered"] == sum(gains)
        assert summary.attrs["records"] == len(records)


def test_the_program_chooses_the_same(programs):
    result, dicts = programs.mine(EXAMPLE, ["1", "1", "1", "1"], True, PREPARE, ["--summary", "3"])
    written = quadmine.read_result(result, dicts=dicts)
    data = pd.read_csv(EXAMPLE)
    mined = quadmine.mine(data, users="author", tags="keyword", resources="path", values="date", time="year",
                          min_sizes=(1, 1, 1, 1), summary=3)
    assert len(mined) == 3
    assert as_text(written) == as_text(mined)


def test_dask_gives_the_same_summary():
    distributed = pytest.importorskip("distributed")
    import quadmine.dask
    frame = random_frame(8, 400, (20, 8, 30, 4))
    local = quadmine.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), summary=5)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        sharded = quadmine.dask.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), shards=3, client=client, summary=5)
        top = quadmine.dask.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), shards=3, client=client, summary=2,
                                 top=4)
    pd.testing.assert_frame_equal(sharded, local)
    assert sharded.attrs == local.attrs
    assert len(top) == 2


@pytest.mark.parametrize("arguments, said", [
    (dict(summary=0), "summary must be an integer from 1"),
    (dict(summary="3"), "summary must be an integer from 1"),
    (dict(summary=2, closed=False), "apply to the exact mode"),
])
def test_bad_summaries(arguments, said):
    frame = random_frame(1, 50, (5, 5, 5, 5))
    with pytest.raises(ValueError, match=said):
        quadmine.mine(frame, *"utrv", **arguments)


def test_read_result_tells_a_partial_result(tmp_path):
    record = "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }"
    (tmp_path / "partial.txt").write_text(record + "\n# partial result: stopped by --max-concepts 1")
    (tmp_path / "whole.txt").write_text(record)
    partial = quadmine.read_result(tmp_path / "partial.txt")
    whole = quadmine.read_result(tmp_path / "whole.txt")
    assert partial.attrs["partial"] is True and whole.attrs["partial"] is False
    pd.testing.assert_frame_equal(partial, whole, check_flags=False)
    (tmp_path / "late.txt").write_text(record + "\n# partial result: stopped" + record)
    with pytest.raises(ValueError, match="the partial mark is not the last line"):
        quadmine.read_result(tmp_path / "late.txt")
