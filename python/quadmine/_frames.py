"""DataFrames and files in, concepts out: the work behind quadmine.mine,
quadmine.read_result and quadmine.dask.mine."""

import contextlib
import gc
import os
from dataclasses import dataclass

import numpy as np
import pandas as pd

from . import _core, _support

_SINGULAR = ("user", "tag", "resource", "value")
# The result's set columns when the input names none; then its counts.
_SETS = ("users", "tags", "resources", "values")
_COUNTS = ["n_users", "n_tags", "n_resources", "n_values", "area", "absent"]
# The columns that quadmine.mine adds after the counts.
_SUPPORT = ("rows", "missing")
_GRAINS = ("year", "month", "week", "day", "hour")
# The pandas frequency of each time grain's periods (pandas' weeks, Monday
# to Sunday, are ISO 8601's).
_FREQUENCIES = {"year": "Y", "month": "M", "week": "W", "day": "D", "hour": "h"}
# The most codes an integer value column coded as a range (for contiguous)
# may have; a Period column's periods are bounded by max_periods, as time's.
_MOST_CODES = 10_000_000


@dataclass
class PreparedBase:
    """A base of codes with, per dimension, the label of each code (list
    element c - 1 for code c) and the rank of each code when its labels sort
    otherwise than their codes (None when codes already sort them), the
    names of the result's four set columns, and the number of input rows of
    each quadruple of the base."""
    base: np.ndarray
    labels: list
    ranks: list
    names: list
    rows: np.ndarray = None


def run_request(closed, min_sizes, threads, noise=None, max_sizes=None, min_area=None, top=None,
                contiguous=None, summary=None):
    """The checked request of a run (the C++ RunRequest, checked there, as
    the program checks its command line); raises ValueError for a bad
    argument. threads None is the program's default: the CPUs the process
    may use, after its affinity and cgroup quota."""
    return _core.run_request(bool(closed), min_sizes, threads, noise, max_sizes, min_area, top, contiguous,
                             summary)


def check_time(time):
    if time is not None and time not in _GRAINS:
        raise ValueError(f"time must be one of {', '.join(_GRAINS)} or None, not {time!r}")


def prepare(data, columns, time, dropna, sep, header, contiguous=False, max_periods=None):
    """Codes `data` (a DataFrame or a path) as quadmine-prepare codes records.
    `contiguous`: the run counts gaps between values, which must then be
    time (or, in a DataFrame, integers). `max_periods`: the most periods
    from the earliest time value to the latest (None: quadmine-prepare's
    default)."""
    check_time(time)
    if isinstance(data, pd.DataFrame):
        return _prepare_frame(data, columns, time, dropna, contiguous, max_periods)
    if isinstance(data, (str, bytes, os.PathLike)):
        if contiguous and time is None:
            raise ValueError("contiguous counts periods between the values: name their time grain "
                             "(time=), or read the file into a DataFrame of a Period or integer "
                             "column")
        return _prepare_file(os.fsdecode(data), columns, time, sep, header, max_periods)
    raise TypeError(f"data must be a pandas DataFrame or a path, not {type(data).__name__}")


def set_names(names):
    """The result's four set columns: the input's names when they are four
    distinct ones that no other column of a result has (a count, rows,
    missing), else users, tags, resources and values, all four."""
    if len(set(names)) == 4 and not set(names) & (set(_COUNTS) | set(_SUPPORT)):
        return list(names)
    return list(_SETS)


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
    if time is not None:
        labels[3] = periods_of_buckets(labels[3], time)
    # Columns given by name name the result's; by number, they are unnamed.
    return PreparedBase(base, labels, [None] * 4,
                        set_names([n if not n.isdigit() else _SETS[k] for k, n in enumerate(names)]),
                        counts)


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


def _missing_message(frame, position, k, name):
    return (f"{_row_name(frame, position)}: missing {_SINGULAR[k]} label in column {name!r} (NaN, "
            "None or NaT). pandas.read_csv reads empty fields and words such as null, nan, none "
            "and NA as missing: read with keep_default_na=False to keep every word as it is "
            "written, or pass dropna=True to drop the rows with a missing label")


def _is_instants(series):
    dtype = series.dtype
    if pd.api.types.is_datetime64_any_dtype(dtype):
        return True
    return dtype == object and pd.api.types.infer_dtype(series, skipna=True) in ("datetime64", "datetime")


def _row_of(codes, d, positions):
    """The frame position of the first row whose code is `d`, a distinct
    index of `codes` (rows after the ones dropped are at `positions`)."""
    position = int(np.argmax(codes == d))
    return position if positions is None else int(positions[position])


def _check_bytes(frame, name, codes, distinct, positions):
    """Refuses a bytes label: its text would be a guess at its encoding."""
    if distinct.dtype != object:
        return
    for d, value in enumerate(distinct):
        if isinstance(value, (bytes, bytearray)):
            raise TypeError(f"{_row_name(frame, _row_of(codes, d, positions))}, column {name!r}: a label "
                            f"of bytes ({value[:40]!r}); labels are text or numbers: decode the column "
                            f"first, as frame[{name!r}].str.decode('utf-8')")


def _range_coding(ordinals, codes, most, refuse):
    """A column coded by its place in a range of integers (period ordinals,
    or the integers themselves), every integer from the least to the
    greatest given a code, so that codes differ by the number of steps
    between two values: the texts to code (zero-padded offsets, in byte
    order as in number order), each row's index among them, and the first
    integer. When the range holds more than `most` integers, raises what
    refuse(count, least, greatest) returns (the distinct indexes of both
    ends)."""
    if len(ordinals) == 0:
        return [], codes, 0
    least, greatest = int(np.argmin(ordinals)), int(np.argmax(ordinals))
    first, last = int(ordinals[least]), int(ordinals[greatest])
    count = last - first + 1
    if count > most:
        raise refuse(count, least, greatest)
    width = len(str(count - 1))
    texts = [f"{offset:0{width}d}" for offset in range(count)]
    return texts, (np.asarray(ordinals, dtype=np.int64) - first)[codes], first


def _too_many_periods(frame, name, periods, codes, positions, most):
    """The refusal of a Period column spanning more than `most` periods,
    worded as a time column's is, naming the rows of both ends."""
    def refuse(count, least, greatest):
        earliest = _row_name(frame, _row_of(codes, least, positions))[4:]
        latest = _row_name(frame, _row_of(codes, greatest, positions))[4:]
        return ValueError(f"rows {earliest} and {latest}, column {name!r}: the Periods span {count} "
                          f"periods of {periods.freqstr}, more than {most}: the earliest "
                          f"'{periods[least]}', the latest '{periods[greatest]}'; choose a coarser "
                          "time, or allow more with max_periods=N")
    return refuse


def _too_many_integers(name):
    def refuse(count, least, greatest):
        return ValueError(f"column {name!r}: the integers span more than {_MOST_CODES:,} "
                          "steps from the first to the last")
    return refuse


def _value_plan(frame, s, name, time, contiguous):
    """How the value column is coded: "instants" (datetime64 bucketed by
    `time`), "periods" (a Period column, at its own frequency or at
    `time`'s), "integers" (by value, for `contiguous`) or "labels" (by the
    text of each label; with `time`, timestamps in text). Raises ValueError
    for instants without a time grain, Periods longer than its periods,
    and `contiguous` on values that are not time nor integers."""
    if isinstance(s.dtype, pd.PeriodDtype):
        return "periods"
    if _is_instants(s):
        if time is None:
            raise ValueError(f"column {name!r} holds timestamps: pass time= (year, month, week, day or "
                             "hour) to put them into periods; each instant would otherwise be a value "
                             "of its own")
        return "instants" if pd.api.types.is_datetime64_any_dtype(s.dtype) else "labels"
    if time is not None:
        return "labels"
    if contiguous:
        if pd.api.types.is_integer_dtype(s.dtype) and not pd.api.types.is_bool_dtype(s.dtype):
            return "integers"
        raise ValueError(f"contiguous counts periods between the values, but column {name!r} "
                         f"({s.dtype}) is not time: pass time= for timestamps or dates in text, or "
                         "give a pandas Period column, or integers")
    return "labels"


def _periods_at(distinct, name, time):
    """The Periods of a Period column at `time`'s frequency (their own
    without `time`); raises ValueError for a Period that spans two of
    them."""
    if time is None:
        return distinct
    frequency = _FREQUENCIES[time]
    start = distinct.asfreq(frequency, how="start")
    if not (start == distinct.asfreq(frequency, how="end")).all():
        raise ValueError(f"column {name!r} holds Periods of frequency {distinct.freqstr}, which "
                         f"do not each fall in one {time}: leave time= out (a Period column is "
                         "time at its own frequency) or choose a longer grain")
    return start


def _prepare_frame(frame, columns, time, dropna, contiguous, max_periods):
    names = _resolve_columns(frame, columns)
    series = [frame[name] for name in names]
    for k, name in enumerate(names):
        if isinstance(series[k], pd.DataFrame):
            raise ValueError(f"the DataFrame has several columns named {name!r}")
    plan = _value_plan(frame, series[3], names[3], time, contiguous)
    missing = np.zeros(len(frame), dtype=bool)
    for k, s in enumerate(series):
        isna = s.isna().to_numpy()
        if isna.any() and not dropna:
            raise ValueError(_missing_message(frame, int(np.argmax(isna)), k, names[k]))
        missing |= isna
    if missing.any():
        keep = ~missing
        series = [s[keep] for s in series]
        positions = np.flatnonzero(keep)
    else:
        positions = None

    rows, uniques, texts = [], [], []
    value_seconds = None
    value_labels = None
    for k, s in enumerate(series):
        codes, distinct = pd.factorize(s, sort=False)
        codes = codes.astype(np.int64, copy=False)
        _check_bytes(frame, names[k], codes, distinct, positions)
        uniques.append(distinct)
        if k == 3 and plan == "instants":
            values = distinct
            if getattr(values.dtype, "tz", None) is not None:
                values = values.tz_convert("UTC").tz_localize(None)
            nanoseconds = values.to_numpy(dtype="datetime64[ns]").astype(np.int64)
            value_seconds = np.floor_divide(nanoseconds, 1_000_000_000)
            texts.append([])
        elif k == 3 and plan == "periods":
            periods = _periods_at(distinct, names[3], time)
            most = _core.most_periods(max_periods)
            refuse = _too_many_periods(frame, names[3], periods, codes, positions, most)
            column_texts, codes, first = _range_coding(periods.asi8, codes, most, refuse)
            texts.append(column_texts)
            value_labels = pd.period_range(start=pd.Period(ordinal=first, freq=periods.freq),
                                           periods=len(column_texts), freq=periods.freq).tolist()
        elif k == 3 and plan == "integers":
            column_texts, codes, first = _range_coding(np.asarray(distinct, dtype=np.int64), codes,
                                                       _MOST_CODES, _too_many_integers(names[3]))
            texts.append(column_texts)
            value_labels = list(range(first, first + len(column_texts)))
        else:
            texts.append(_texts(distinct))
        rows.append(codes)
    # A plain time grain on the periods: they are coded already.
    grain = time if plan in ("instants", "labels") else None
    try:
        base, code_texts, first, counts = _core.code_columns(texts, rows, value_seconds, grain,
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
        if k == 3 and value_labels is not None:
            labels.append(value_labels)
            ranks.append(None)
        elif k == 3 and grain is not None:
            labels.append(periods_of_buckets(code_texts[k], time))
            ranks.append(None)
        else:
            objects = uniques[k].take(first[k])
            labels.append(objects.tolist())
            ranks.append(_natural_ranks(objects, uniques[k].dtype))
    return PreparedBase(base, labels, ranks, set_names(names), counts)


def _bucket_period(text, time):
    """The Period of a time bucket's label as quadmine-prepare writes it
    ("2024", "2024-03", "2024-W09", "2024-03-01", "2024-03-01T17")."""
    frequency = _FREQUENCIES[time]
    year = int(text[:4])
    if time == "year":
        return pd.Period(year=year, freq=frequency)
    if time == "week":
        # ISO week 1 holds January 4th; weeks start on Monday.
        january_4 = pd.Period(year=year, month=1, day=4, freq="D")
        monday = january_4 - january_4.dayofweek + 7 * (int(text[6:8]) - 1)
        return monday.asfreq(frequency)
    month = int(text[5:7])
    if time == "month":
        return pd.Period(year=year, month=month, freq=frequency)
    day = int(text[8:10])
    if time == "day":
        return pd.Period(year=year, month=month, day=day, freq=frequency)
    return pd.Period(year=year, month=month, day=day, hour=int(text[11:13]), freq=frequency)


def periods_of_buckets(texts, time):
    """The Periods of the labels of a time dimension as quadmine-prepare
    codes it: every bucket from the first to the last, in order."""
    if len(texts) == 0:
        return []
    first = _bucket_period(texts[0], time)
    periods = pd.period_range(start=first, periods=len(texts), freq=first.freq).tolist()
    if periods[-1] != _bucket_period(texts[-1], time):
        raise ValueError(f"the time buckets {texts[0]} to {texts[-1]} are not every "
                         f"{time} between them")
    return periods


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
    """The result DataFrame of concepts given as codes of `prepared`: its
    columns made as two blocks (the label lists, the counts), taken as they
    are rather than copied."""
    with _no_collection():
        sets, counts = _core.frame_columns(ids, bounds, absent, prepared.labels, prepared.ranks)
    return _result_frame(sets, counts, prepared.names)


def _result_frame(sets, counts, names):
    parts = [pd.DataFrame(sets.T, columns=names, dtype=object, copy=False),
             pd.DataFrame(counts.T, columns=_COUNTS, copy=False)]
    return pd.concat(parts, axis=1, copy=False)


def take(table, rows):
    """The concepts `rows` (positions, in that order) of `table` (ids,
    bounds, absent), as a table."""
    ids, bounds, absent = table
    rows = np.asarray(rows, dtype=np.int64)
    sets = (4 * rows[:, None] + np.arange(4)).ravel()
    sizes = bounds[sets + 1] - bounds[sets]
    taken = [ids[bounds[4 * r]:bounds[4 * r + 4]] for r in rows]
    return (np.concatenate(taken) if taken else ids[:0].copy(),
            np.concatenate([np.zeros(1, np.int64), np.cumsum(sizes, dtype=np.int64)]),
            np.asarray(absent)[rows])


def summary_frame(table, prepared, k, missing=False):
    """The DataFrame of the `k` concepts of `table` (ids, bounds, absent)
    that --summary chooses, in the order chosen, with the columns of
    quadmine.mine (rows, and missing when `missing`), then `covered` (the
    records each newly covers) and attrs "covered" and "records" (all
    covered, and the distinct records of the base)."""
    chosen, gains, covered, records = _core.summary(*table, prepared.base, k)
    support = _support.support_columns(table, prepared, missing)
    concepts = _support.with_columns(frame(*table, prepared), support).iloc[chosen].reset_index(drop=True)
    concepts["covered"] = gains
    concepts.attrs["covered"] = covered
    concepts.attrs["records"] = records
    return concepts


def read_result(path, dicts, any_set=False):
    with open(path, "rb") as file:
        content = file.read()
    directory = None
    if dicts is not None:
        directory = os.fsdecode(dicts)
        for name in _core.dictionary_files:
            with open(os.path.join(directory, name), "rb"):
                pass
    with _no_collection():
        sets, bounds, absent, names, time, partial = _core.read_result(content, os.fsdecode(path), directory,
                                                                       bool(any_set))
    if time is not None:
        if time not in _GRAINS:
            raise ValueError(f"{os.path.join(directory, 'prepare.json')}: unknown time grain {time!r}")
        sets[3] = _labels_as_periods(sets[3], time)
    sizes = np.diff(bounds).reshape(-1, 4).astype(np.int64).T
    counts = np.concatenate([sizes, sizes.prod(axis=0, keepdims=True), absent[np.newaxis]])
    named = set_names([n if not n.isdigit() else _SETS[k] for k, n in enumerate(names)]
                      if names is not None else _SETS)
    matrix = np.empty((4, len(absent)), dtype=object)
    for k in range(4):
        matrix[k] = sets[k]
    concepts = _result_frame(matrix, counts, named)
    concepts.attrs["partial"] = partial
    return concepts


def _labels_as_periods(lists, time):
    """Each list of bucket labels as a list of Periods."""
    periods = {}

    def period(text):
        if text not in periods:
            periods[text] = _bucket_period(text, time)
        return periods[text]

    out = np.empty(len(lists), dtype=object)
    for i, labels in enumerate(lists):
        out[i] = [period(t) for t in labels]
    return out
