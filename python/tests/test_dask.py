"""quadmine.dask.mine on a LocalCluster of two worker processes against
quadmine.mine."""

import pandas as pd
import pytest

import quadmine
import quadmine.dask
from test_mine import random_frame

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            yield client


@pytest.mark.parametrize("shards", [1, 3])
def test_shards_give_the_local_concepts(client, shards):
    frame = random_frame(7, 800, (25, 8, 40, 4))
    local = quadmine.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1))
    sharded = quadmine.dask.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), shards=shards,
                                 client=client)
    assert len(sharded) == len(local) > 10
    pd.testing.assert_frame_equal(sharded, local)


def test_shards_keep_the_constraints(client):
    frame = random_frame(8, 600, (20, 8, 30, 4))
    noisy = dict(min_sizes=(2, 1, 1, 1), noise=(1, 0, 1, 0), max_sizes=(0, 3, 0, 0))
    local = quadmine.mine(frame, *"utrv", **noisy)
    sharded = quadmine.dask.mine(frame, *"utrv", shards=3, client=client, **noisy)
    assert len(local) > 10
    pd.testing.assert_frame_equal(sharded, local)

    bounded = dict(min_sizes=(2, 1, 1, 1), max_sizes=(0, 3, 0, 0), min_area=4)
    pd.testing.assert_frame_equal(quadmine.dask.mine(frame, *"utrv", shards=4, client=client, **bounded),
                                  quadmine.mine(frame, *"utrv", **bounded))
    for top in (1, 7, 40):
        local_top = quadmine.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), top=top)
        sharded_top = quadmine.dask.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), top=top, shards=3,
                                         client=client)
        assert len(sharded_top) == top
        pd.testing.assert_frame_equal(sharded_top, local_top)


def test_current_client_and_errors(client):
    frame = pd.DataFrame({"u": [1, 2], "t": ["a", "a"], "r": ["x", "x"], "v": [1, 1]})
    mined = quadmine.dask.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1))
    assert mined["u"].tolist() == [[1, 2]]
    with pytest.raises(ValueError, match="shards must be a positive integer"):
        quadmine.dask.mine(frame, *"utrv", shards=0, client=client)
    with pytest.raises(ValueError, match="unknown column name"):
        quadmine.dask.mine(frame, "nobody", client=client)
    assert quadmine.dask is quadmine.__getattr__("dask")


def test_the_same_frame_mined_again_at_once(client):
    # Each call sends its base to the workers and drops it at the end; the
    # next call on the same data must not lose its copy to that drop.
    frame = random_frame(9, 300, (15, 6, 20, 3))
    first = quadmine.dask.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), shards=3, client=client)
    for _ in range(20):
        again = quadmine.dask.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), shards=3, client=client)
        pd.testing.assert_frame_equal(again, first)


def test_a_dask_frame_is_coded_and_mined_on_the_cluster(client, tmp_path):
    dd = pytest.importorskip("dask.dataframe")
    frame = random_frame(10, 1500, (30, 8, 50, 5))
    # Text labels whose byte order is not their number order, and repeats
    # of one label across the files.
    frame["t"] = "tag-" + frame["t"].astype(str)
    for k, rows in enumerate(range(0, len(frame), 400)):
        frame.iloc[rows:rows + 400].to_csv(tmp_path / f"part-{k}.csv", index=False)
    files = dd.read_csv(str(tmp_path / "part-*.csv"))
    assert files.npartitions > 1
    for options in (dict(min_sizes=(2, 1, 1, 1)), dict(min_sizes=(2, 2, 1, 1), max_sizes=(3, 0, 0, 0)),
                    dict(min_sizes=(1, 1, 1, 1), min_area=6), dict(min_sizes=(2, 1, 1, 1), top=6)):
        local = quadmine.mine(frame, *"utrv", **options)
        assert len(local) > 3
        for shards in ((1, 4) if len(options) == 1 else (3,)):
            sharded = quadmine.dask.mine(files, *"utrv", shards=shards, client=client, **options)
            pd.testing.assert_frame_equal(sharded, local)


def test_a_dask_frame_with_missing_labels(client):
    dd = pytest.importorskip("dask.dataframe")
    frame = pd.DataFrame({"u": ["a", "b", None, "a", "b", "c"], "t": ["x", "x", "x", "y", "y", "y"],
                          "r": [1, 1, 1, 1, 1, 2], "v": [5, 5, 5, 5, 5, 5]})
    partitioned = dd.from_pandas(frame, npartitions=3)
    with pytest.raises(ValueError, match="missing user label in column 'u'"):
        quadmine.dask.mine(partitioned, *"utrv", min_sizes=(2, 1, 1, 1), shards=2, client=client)
    pd.testing.assert_frame_equal(
        quadmine.dask.mine(partitioned, *"utrv", min_sizes=(2, 1, 1, 1), shards=2, client=client, dropna=True),
        quadmine.mine(frame, *"utrv", min_sizes=(2, 1, 1, 1), dropna=True))
    # One column for two dimensions, as quadmine.mine takes it.
    pd.testing.assert_frame_equal(
        quadmine.dask.mine(partitioned, "u", "t", "r", "r", min_sizes=(1, 1, 1, 1), shards=2, client=client,
                           dropna=True),
        quadmine.mine(frame, "u", "t", "r", "r", min_sizes=(1, 1, 1, 1), dropna=True))
    with pytest.raises(ValueError, match="time, noise: not for a dask DataFrame"):
        quadmine.dask.mine(partitioned, *"utrv", time="year", noise=(1, 0, 0, 0), client=client)
