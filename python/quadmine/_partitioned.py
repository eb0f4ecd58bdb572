"""quadmine.dask.mine over a dask DataFrame: the data are coded on the
cluster, partition by partition, and each part of the search reads the
coded partitions one at a time, keeping only its own records, so that
neither the caller nor any worker holds the whole base.

    1. Each partition's distinct labels, as the texts quadmine.mine codes
       (a task a partition), merged into one table a dimension on a worker:
       the codes of quadmine.mine, in byte order of the texts.
    2. Each partition coded with those tables (an (n, 4) int32 array that
       stays on its worker).
    3. Each part of the search a task: it walks the coded partitions twice
       (_core.mine_walk) and keeps the records of its own triples.
    4. Each concept's rows summed over the partitions (a task a partition).
"""

import numpy as np
import pandas as pd

from . import _frames
from ._frames import _core


def is_dask_frame(data):
    """Whether `data` is a dask DataFrame (False when dask is missing)."""
    try:
        import dask.dataframe as dd
    except ImportError:
        return False
    return isinstance(data, dd.DataFrame)


def _columns_kept(part, names, dropna):
    """The partition's four columns (a name may be given twice), without
    the rows of a missing label when `dropna`; raises ValueError for one
    otherwise."""
    columns = [part[name] for name in names]
    missing = np.zeros(len(part), dtype=bool)
    for k, column in enumerate(columns):
        isna = column.isna().to_numpy()
        if isna.any() and not dropna:
            raise ValueError(_frames._missing_message(part, int(np.argmax(isna)), k, names[k]))
        missing |= isna
    if missing.any():
        columns = [column[~missing] for column in columns]
    return columns


def _partition_labels(part, names, dropna):
    """Per dimension, the partition's distinct labels: {text: label}."""
    found = []
    for k, column in enumerate(_columns_kept(part, names, dropna)):
        codes, distinct = pd.factorize(column, sort=False)
        _frames._check_bytes(part, names[k], codes, distinct, None)
        found.append(dict(zip(_frames._texts(distinct), distinct.tolist())))
    return found


def _merge_labels(first, second):
    """Two partitions' labels as one: a text keeps the label met first."""
    for k in range(4):
        for text, label in second[k].items():
            first[k].setdefault(text, label)
    return first


def _code_tables(found, names, max_periods):
    """Per dimension, the texts in code order (a pandas Index) and the label
    of each code, coded as quadmine.mine codes (_core.code_columns, which
    also refuses what it refuses)."""
    texts = [list(found[k].keys()) for k in range(4)]
    longest = max(len(t) for t in texts)
    rows = []
    for t in texts:
        row = np.zeros(longest, dtype=np.int64)
        row[:len(t)] = np.arange(len(t))
        rows.append(row)
    try:
        _, code_texts, first, _ = _core.code_columns(texts, rows, None, None, max_periods)
    except _core.LabelError as error:
        label = texts[error.dimension][error.distinct]
        raise ValueError(f"label {label!r}, column {names[error.dimension]!r}: {error}") from None
    labels = [[found[k][texts[k][i]] for i in first[k].tolist()] for k in range(4)]
    return [pd.Index(code_texts[k]) for k in range(4)], labels


def _code_partition(part, names, dropna, tables):
    """The partition's records as codes: an (n, 4) int32 array."""
    columns = _columns_kept(part, names, dropna)
    coded = np.empty((len(columns[0]), 4), dtype=np.int32)
    for k, column in enumerate(columns):
        codes, distinct = pd.factorize(column, sort=False)
        found = tables[0][k].get_indexer(_frames._texts(distinct))
        coded[:, k] = (found + 1)[codes]
    return coded


def _mine_part(keys, request, stop_name):
    """One part of the search, walking the coded partitions named by `keys`
    from the cluster, one at a time. The partitions are coded before the
    parts start, so the task holds its worker's thread while it waits for
    them rather than leave it to another part: a worker runs as many parts
    at once as it has threads, and holds their memory only."""
    from distributed import Event, Future, get_client
    client = get_client()
    partitions = [Future(key, client) for key in keys]

    def walk():
        for future in partitions:
            yield future.result()
    # No signal reaches a worker's thread: the caller sets the event, which
    # the run asks.
    return _core.mine_walk(walk, request, Event(stop_name).is_set)


def _partition_rows(coded, table):
    """Each concept's rows among the partition's records."""
    if len(coded) == 0:
        return np.zeros((len(table[1]) - 1) // 4, dtype=np.int64)
    quads, counts = np.unique(coded, axis=0, return_counts=True)
    rows, _ = _core.concept_support(np.ascontiguousarray(quads, dtype=np.int32), counts.astype(np.int64), *table,
                                    False)
    return np.asarray(rows, dtype=np.int64)


def _merged(client, futures, merge):
    """`futures` merged two by two on the cluster down to one."""
    while len(futures) > 1:
        futures = [client.submit(merge, futures[i], futures[i + 1], pure=False) if i + 1 < len(futures)
                   else futures[i] for i in range(0, len(futures), 2)]
    return futures[0]


def mine(data, columns, request, shards, client, dropna, max_periods, top):
    """The concepts of the dask DataFrame `data`, as quadmine.dask.mine
    gives them, `request` the exact mode's checked request."""
    import dask
    from distributed import Event, wait
    names = _frames._resolve_columns(data, columns)
    dtypes = [data[name].dtype for name in names]
    partitions = data.to_delayed()
    if not partitions:
        raise ValueError("the dask DataFrame has no partitions")
    found = client.compute([dask.delayed(_partition_labels)(p, names, dropna) for p in partitions])
    tables = client.submit(_code_tables, _merged(client, found, _merge_labels), names, max_periods, pure=False)
    coded = client.compute([dask.delayed(_code_partition)(p, names, dropna, tables) for p in partitions])
    labels = client.submit(lambda t: t[1], tables, pure=False).result()
    del found
    wait(coded)
    keys = [future.key for future in coded]
    stop = Event(client=client)
    parts = [client.submit(_mine_part, keys, request.with_shard(shard, shards), stop.name, pure=False)
             for shard in range(1, shards + 1)]
    try:
        results = client.gather(parts)
    except BaseException:
        stop.set()
        client.cancel(parts + coded + [tables])
        raise
    table = concatenated(results)
    if top is not None:
        table = top_of(table, top)
    try:
        scattered = client.scatter(table, broadcast=True, hash=False)
        rows = sum(client.gather([client.submit(_partition_rows, c, scattered, pure=False) for c in coded]))
    finally:
        client.cancel(coded + [tables])
    ranks = [_frames._natural_ranks(pd.Index(labels[k], dtype=object if dtypes[k] == object else None),
                                    dtypes[k]) for k in range(4)]
    prepared = _frames.PreparedBase(None, labels, ranks, _frames.set_names(names))
    concepts = _frames.frame(*table, prepared)
    concepts["rows"] = rows if len(table[1]) > 1 else np.zeros(0, dtype=np.int64)
    return concepts


def concatenated(parts):
    """The parts' concept tables one after the other: one whole search's."""
    ids = np.concatenate([part[0] for part in parts]) if parts else np.zeros(0, np.int32)
    absent = np.concatenate([part[2] for part in parts]) if parts else np.zeros(0, np.int64)
    bounds = [np.zeros(1, np.int64)]
    offset = 0
    for part_ids, part_bounds, _ in parts:
        bounds.append(part_bounds[1:] + offset)
        offset += len(part_ids)
    return ids, np.concatenate(bounds), absent


def top_of(table, top):
    """The `top` concepts of largest area of `table`, ties going to the
    earlier, in its order."""
    sizes = np.diff(table[1]).reshape(-1, 4)
    if len(sizes) <= top:
        return table
    largest = pd.Series(sizes.prod(axis=1)).sort_values(ascending=False, kind="stable").index[:top]
    return _frames.take(table, sorted(largest))
