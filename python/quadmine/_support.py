"""Support and stop labels of quadmine.mine: each concept's rows (the input
rows its box covers), the tuples of its box that the data lack, and the
labels whose rows are left out. Everything is computed from the prepared
base of codes with each quadruple's rows, as quadmine-label computes it
from a prepared set's counts.txt; the miner is not involved."""

import numpy as np
import pandas as pd

from . import _core

_DIMENSIONS = ("users", "tags", "resources", "values")


def drop_stop_labels(prepared, stop_labels, columns):
    """`prepared` without the quadruples that hold a stop label, as
    quadmine-prepare --stop-label drops their records. `stop_labels` maps a
    dimension (users, tags, resources, values, or the column given for it in
    `columns`) to an iterable of labels, compared with the labels as the
    result lists them (under time=, the buckets: "2023"). Raises ValueError
    for a key that names no dimension."""
    if not stop_labels:
        return prepared
    if not hasattr(stop_labels, "items"):
        raise TypeError("stop_labels is a mapping from a column to its labels, such as "
                        "{'tags': ['fix', 'docs']}")
    keep = np.ones(len(prepared.base), dtype=bool)
    for key, labels in stop_labels.items():
        k = _dimension_of(key, columns)
        if isinstance(labels, (str, bytes)):
            labels = [labels]
        stop = set(labels)
        stopped = np.array([c + 1 for c, label in enumerate(prepared.labels[k]) if _holds(stop, label)],
                           dtype=np.int64)
        if len(stopped):
            keep &= ~np.isin(prepared.base[:, k], stopped)
    if keep.all():
        return prepared
    prepared.base = np.ascontiguousarray(prepared.base[keep])
    prepared.rows = prepared.rows[keep]
    return prepared


def _holds(stop, label):
    try:
        if label in stop:
            return True
    except TypeError:  # an unhashable label is no stop label
        return False
    # A time bucket is stopped by its Period or by its label as
    # quadmine-prepare --stop-label names it ("2023", "2023-W09").
    return isinstance(label, pd.Period) and _bucket_text(label) in stop


def _bucket_text(period):
    """The label quadmine-prepare writes for the bucket `period`."""
    frequency = period.freqstr[0].upper()
    if frequency in "YA":
        return period.strftime("%Y")
    if frequency == "M":
        return period.strftime("%Y-%m")
    if frequency == "W":
        year, week, _ = period.start_time.isocalendar()
        return f"{year:04d}-W{week:02d}"
    if frequency == "D":
        return period.strftime("%Y-%m-%d")
    return period.strftime("%Y-%m-%dT%H")


def _dimension_of(key, columns):
    if key in _DIMENSIONS:
        return _DIMENSIONS.index(key)
    for k, column in enumerate(columns):
        if column is not None and column == key:
            return k
    raise ValueError(f"stop_labels: {key!r} is neither users, tags, resources, values nor a "
                     f"column given ({', '.join(repr(c) for c in columns if c is not None) or 'none'})")


def support_columns(table, prepared, missing):
    """The columns that follow a result's counts, by name: rows and, when
    `missing`, missing (per concept, the list of its box's tuples that the
    data lack, each a tuple of four labels: user, tag, resource, value).
    Needs prepared.base and prepared.rows."""
    ids, bounds, absent = table
    rows, tuples = _core.concept_support(prepared.base, prepared.rows, ids, bounds, absent, bool(missing))
    columns = {"rows": rows}
    if missing:
        labels = prepared.labels
        columns["missing"] = [
            [tuple(labels[k][code - 1] for k, code in enumerate(t)) for t in codes.tolist()]
            for codes in tuples]
    return columns


def with_columns(concepts, columns):
    """`concepts` with `columns` (name to values) added after its own, in
    place."""
    for name, values in columns.items():
        concepts[name] = values
    return concepts
