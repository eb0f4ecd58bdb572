"""The exact mode's search split into shards run as tasks on a Dask cluster.

    >>> from distributed import Client
    >>> import quadmine.dask
    >>> client = Client("scheduler:8786")      # or a LocalCluster
    >>> quadmine.dask.mine(df, users="author", tags="keyword", resources="path",
    ...                    values="date", time="year", shards=16)

Every worker needs the package quadmine installed for its interpreter.
"""

import numpy as np

from . import _frames, _partitioned, _support
from ._frames import _core

__all__ = ["mine"]


def _mine_shard(base, request, stop_name=None):
    # No signal reaches a worker's thread, and cancelling a running task
    # does not stop it: the caller sets the event, which the run asks.
    if stop_name is None:
        return _core.mine(base, request)
    from distributed import Event
    return _core.mine(base, request, Event(stop_name).is_set)


def mine(data, users=None, tags=None, resources=None, values=None, min_sizes=(2, 1, 1, 1),
         time=None, shards=None, client=None, threads_per_shard=1, dropna=False, sep=None,
         header=None, noise=None, max_sizes=None, min_area=None, top=None, contiguous=None,
         max_periods=None, summary=None):
    """Mine the exact mode's concepts of `data` on a Dask cluster.

    The arguments are those of quadmine.mine (the exact mode only), and:

    data: also a dask DataFrame (from dd.read_csv over many files, say),
        prepared on the cluster: its labels coded partition by partition
        (the codes of quadmine.mine), and each part of the search reading
        the coded partitions one at a time, keeping only its own records;
        time, contiguous, noise, summary, sep and header are then refused.

    shards: the number of disjoint parts of the search, each one task, as
        the program's --shard K/N (default: the cluster's worker threads).
    client: a distributed.Client (default: the current one).
    threads_per_shard: threads of each task.

    The data are prepared once, here, and the base of codes is sent to each
    worker once; each shard keeps of it only the records its part of the
    search can use (the program's projected parts). Returns the DataFrame
    of quadmine.mine, the same rows in the same order: the shards' rows,
    one shard after the other, are one whole search's. With `top`, each
    shard finds its own `top` concepts of largest area and the `top`
    largest of them all, ties going to the earlier, are kept: those of
    quadmine.mine. With `summary`, the shards mine every concept and the
    summary is chosen here among them all: the rows of quadmine.mine's
    summary, in the same order. With `noise` or `contiguous`, whose search
    the shards cannot divide in its order, the search is one task.

    Raises what quadmine.mine raises; a task's failure reaches the caller;
    KeyboardInterrupt cancels the tasks and stops their runs, each within
    about a second.
    """
    from distributed import Event, get_client

    request = _frames.run_request(True, min_sizes, threads_per_shard, noise, max_sizes, min_area, top, contiguous,
                                  summary)
    chosen = request.summary
    request = request.without_summary()
    if client is None:
        client = get_client()
    if shards is None:
        shards = max(1, sum(client.nthreads().values()))
    if isinstance(shards, bool) or not isinstance(shards, (int, np.integer)) or shards < 1:
        raise ValueError(f"shards must be a positive integer or None, not {shards!r}")
    if _partitioned.is_dask_frame(data):
        given = dict(time=time, contiguous=contiguous, noise=noise, summary=summary, sep=sep, header=header)
        refused = [name for name, value in given.items() if value is not None]
        if refused:
            raise ValueError(f"{', '.join(refused)}: not for a dask DataFrame, whose partitions are coded "
                             "one by one; compute it into a pandas DataFrame first")
        return _partitioned.mine(data, (users, tags, resources, values), request, int(shards), client, dropna,
                                 max_periods, top)
    prepared = _frames.prepare(data, (users, tags, resources, values), time, dropna, sep, header,
                               contiguous is not None, max_periods)
    if contiguous is not None or (noise is not None and any(noise)):
        shards = 1

    # A key of its own (not one hashed from the data): a call on the same data
    # must not share the key that an earlier call is dropping.
    [base] = client.scatter([prepared.base], broadcast=True, hash=False)
    stop = Event(client=client)
    futures = [client.submit(_mine_shard, base, request.with_shard(shard, int(shards)), stop.name, pure=False)
               for shard in range(1, int(shards) + 1)]
    try:
        parts = client.gather(futures)
    except BaseException:
        stop.set()
        client.cancel(futures)
        raise
    finally:
        client.cancel([base])

    # The shards' records, one shard after the other: one whole search's.
    table = _partitioned.concatenated(parts)
    if top is not None:
        table = _partitioned.top_of(table, top)
    if chosen is not None:
        return _frames.summary_frame(table, prepared, chosen)
    support = _support.support_columns(table, prepared, False)
    prepared.base = prepared.rows = None
    return _support.with_columns(_frames.frame(*table, prepared), support)
