"""DataFrames and files in, concepts out: the work behind quadmine.mine,
quadmine.read_result and quadmine.dask.mine."""

import contextlib
import gc
import os
from dataclasses import dataclass

import numpy as np
import pandas as pd

from . import _core

_SINGULAR = ("user", "tag", "resource", "value")
_DICTIONARIES = ("users.dict", "tags.dict", "resources.dict", "values.dict")
_COLUMNS = ["users", "tags", "resources", "values",
            "n_users", "n_tags", "n_resources", "n_values", "area", "absent"]
_GRAINS = ("year", "month", "week", "day", "hour")


@dataclass
class PreparedBase:
    """A base of codes with, per dimension, the label of each code (list
    element c - 1 for code c) and the rank of each code when its labels sort
    otherwise than their codes (None when codes already sort them); and the
    number of input rows of each quadruple of the base."""
    base: np.ndarray
    labels: list
    ranks: list
    rows: np.ndarray = None


def run_request(closed, min_sizes, threads, noise=None, max_sizes=None, min_area=None, top=None,
                contiguous=None):
    """The checked request of a run (the C++ RunRequest, checked there, as
    the program checks its command line); raises ValueError for a bad
    argument. threads None is the program's default: the CPUs the process
    may use, after its affinity and cgroup quota."""
    return _core.run_request(bool(closed), min_sizes, threads, noise, max_sizes, min_area, top, contiguous)


def check_time(time):
    if time is not None and time not in _GRAINS:
        raise ValueError(f"time must be one of {', '.join(_GRAINS)} or None, not {time!r}")


def prepare(data, columns, time, dropna, sep, header, max_periods=None):
    """Codes `data` (a DataFrame or a path) as quadmine-prepare codes records."""
    check_time(time)
    if isinstance(data, pd.DataFrame):
        return _prepare_frame(data, columns, time, dropna, max_periods)
    if isinstance(data, (str, bytes, os.PathLike)):
        return _prepare_file(os.fsdecode(data), columns, time, sep, header, max_periods)
    raise TypeError(f"data must be a pandas DataFrame or a path, not {type(data).__name__}")


def _prepare_file(path, columns, time, sep, header, max_periods):
    # Raises the OSError a user expects for a missing or unreadable file.
    with open(path, "rb"):
        pass
    csv = path.lower().endswith(".csv") if sep is None else sep == ","
    separator = "," if csv else ("\t" if sep is None else sep)
    names = []
    for k, column in enumerate(columns):
        if column is None:
            names.append(str(k + 1))
        elif isinstance(column, (int, np.integer)) and not isinstance(column, bool):
            if column < 1:
                raise ValueError(f"column {column} is not a column number (1, 2, ...)")
            names.append(str(column))
        elif isinstance(column, str):
            names.append(column)
        else:
            raise TypeError(f"a column of a file is a name or a number from 1, not {column!r}")
    if header is None:
        header = any(not n.isdigit() for n in names)
    base, labels, counts = _core.prepare_file(path, csv, separator, bool(header), names, time,
                                              max_periods)
    return PreparedBase(base, labels, [None] * 4, counts)


def _resolve_columns(frame, columns):
    resolved = []
    for k, column in enumerate(columns):
        if column is None:
            if len(frame.columns) < 4:
                raise ValueError(f"the DataFrame has {len(frame.columns)} columns; name the four "
                                 "columns (users=, tags=, resources=, values=)")
            column = frame.columns[k]
        elif column not in frame.columns:
            raise ValueError(f"unknown column name {column!r} (the DataFrame has "
                             f"{', '.join(map(repr, frame.columns))})")
        resolved.append(column)
    return resolved


def _row_name(frame, position):
    return f"row {frame.index[position]!r} (position {position})"


def _texts(uniques):
    """The text of each distinct label: what quadmine-prepare would read for
    it in a file pandas wrote (integers in decimal, integral floats as
    integers, instants in ISO 8601, UTC when they have a time zone)."""
    dtype = uniques.dtype
    if pd.api.types.is_datetime64_any_dtype(dtype):
        values = uniques
        suffix = ""
        if getattr(dtype, "tz", None) is not None:
            values = values.tz_convert("UTC").tz_localize(None)
            suffix = "Z"
        raw = values.to_numpy(dtype="datetime64[ns]")
        whole = (raw.astype(np.int64) % 1_000_000_000 == 0).all()
        texts = np.datetime_as_string(raw, unit="s" if whole else "ns")
        return [t + suffix for t in texts.tolist()]
    if pd.api.types.is_bool_dtype(dtype):
        return [str(v) for v in uniques.tolist()]
    if pd.api.types.is_integer_dtype(dtype):
        return uniques.to_numpy().astype(str).tolist()
    if pd.api.types.is_float_dtype(dtype):
        return [_float_text(v) for v in uniques.tolist()]
    return [_object_text(v) for v in uniques.astype(object).tolist()]


def _float_text(value):
    return str(int(value)) if float(value).is_integer() else repr(value)


def _object_text(value):
    if isinstance(value, str):
        return value
    if isinstance(value, bytes):
        return value.decode("utf-8", "surrogateescape")
    if isinstance(value, float):
        return _float_text(value)
    if isinstance(value, pd.Timestamp):
        return _texts(pd.DatetimeIndex([value]))[0]
    return str(value)


def _natural_ranks(objects, dtype):
    """Ranks that sort numbers and instants by value; None where the codes'
    order (the byte order of the texts) is already the labels' order."""
    if not (pd.api.types.is_numeric_dtype(dtype) or pd.api.types.is_datetime64_any_dtype(dtype)):
        return None
    if pd.api.types.is_bool_dtype(dtype):
        return None
    order = np.argsort(np.asarray(pd.Index(objects)), kind="stable")
    ranks = np.empty(len(order), dtype=np.int64)
    ranks[order] = np.arange(len(order))
    return ranks


def _prepare_frame(frame, columns, time, dropna, max_periods):
    names = _resolve_columns(frame, columns)
    series = [frame[name] for name in names]
    for k, name in enumerate(names):
        if isinstance(series[k], pd.DataFrame):
            raise ValueError(f"the DataFrame has several columns named {name!r}")
    missing = np.zeros(len(frame), dtype=bool)
    for k, s in enumerate(series):
        isna = s.isna().to_numpy()
        if isna.any() and not dropna:
            position = int(np.argmax(isna))
            raise ValueError(f"{_row_name(frame, position)}: missing {_SINGULAR[k]} label in column "
                             f"{names[k]!r} (pass dropna=True to drop such rows)")
        missing |= isna
    if missing.any():
        keep = ~missing
        series = [s[keep] for s in series]
        positions = np.flatnonzero(keep)
    else:
        positions = None

    rows, uniques, texts = [], [], []
    value_seconds = None
    for k, s in enumerate(series):
        codes, distinct = pd.factorize(s, sort=False)
        rows.append(codes.astype(np.int64, copy=False))
        uniques.append(distinct)
        if k == 3 and time is not None and pd.api.types.is_datetime64_any_dtype(distinct.dtype):
            values = distinct
            if getattr(values.dtype, "tz", None) is not None:
                values = values.tz_convert("UTC").tz_localize(None)
            nanoseconds = values.to_numpy(dtype="datetime64[ns]").astype(np.int64)
            value_seconds = np.floor_divide(nanoseconds, 1_000_000_000)
            texts.append([])
        else:
            texts.append(_texts(distinct))
    try:
        base, code_texts, first, counts = _core.code_columns(texts, rows, value_seconds, time,
                                                             max_periods)
    except _core.LabelError as error:
        def row_of(distinct):
            position = int(np.argmax(rows[error.dimension] == distinct))
            return position if positions is None else int(positions[position])
        where = _row_name(frame, row_of(error.distinct))
        if error.other is not None:
            # Too many periods: the rows of the earliest and the latest value.
            where = f"rows {where[4:]} and {_row_name(frame, row_of(error.other))[4:]}"
        raise ValueError(f"{where}, column {names[error.dimension]!r}: {error}") from None

    labels, ranks = [], []
    for k in range(4):
        if k == 3 and time is not None:
            labels.append(code_texts[k])
            ranks.append(None)
            continue
        objects = uniques[k].take(first[k])
        labels.append(objects.tolist())
        ranks.append(_natural_ranks(objects, uniques[k].dtype))
    return PreparedBase(base, labels, ranks, counts)


@contextlib.contextmanager
def _no_collection():
    """Millions of new lists would set off the cyclic garbage collector
    again and again, each time over all of them, though none can be part of
    a cycle: building them with it paused is four times as fast."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if enabled:
            gc.enable()


def frame(ids, bounds, absent, prepared):
    """The result DataFrame of concepts given as codes of `prepared`."""
    with _no_collection():
        columns = _core.frame_columns(ids, bounds, prepared.labels, prepared.ranks)
    return pd.DataFrame(dict(zip(_COLUMNS, list(columns) + [absent])), columns=_COLUMNS)


def read_result(path, dicts):
    with open(path, "rb") as file:
        content = file.read()
    dictionaries = ["", "", "", ""]
    if dicts is not None:
        directory = os.fsdecode(dicts)
        dictionaries = [os.path.join(directory, name) for name in _DICTIONARIES]
        for name in dictionaries:
            with open(name, "rb"):
                pass
    with _no_collection():
        sets, bounds, absent = _core.read_result(content, os.fsdecode(path), dictionaries)
    sizes = np.diff(bounds).reshape(-1, 4).astype(np.int64)
    area = sizes.prod(axis=1)
    columns = list(sets) + [sizes[:, k].copy() for k in range(4)] + [area, absent]
    return pd.DataFrame(dict(zip(_COLUMNS, columns)), columns=_COLUMNS)
