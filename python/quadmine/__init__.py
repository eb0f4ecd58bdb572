"""Frequent quadratic concepts of a 4-ary relation, from pandas.

A concept is four sets U, T, R, D (users, tags, resources, values) such
that every combination of their elements is a record of the data, each set
at least a minimum size. `mine` finds them in a DataFrame or a CSV/TSV file
and returns them as a DataFrame; `read_result` reads the result file of the
program `quadmine`; `write_labels` writes it with its labels in one of the
formats of quadmine-label (`label_formats`); `quadmine.dask.mine` splits the exact mode's search
over a Dask cluster.

    >>> import pandas as pd, quadmine
    >>> df = pd.read_csv("commits.csv", keep_default_na=False)
    >>> quadmine.mine(df, users="author", tags="keyword", resources="path",
    ...               values="date", time="year", min_sizes=(2, 2, 2, 2))
"""

import os
import warnings

from . import _core, _frames, _support

__all__ = ["mine", "read_result", "write_labels", "label_formats", "dask"]
__version__ = _core.__version__


def mine(data, users=None, tags=None, resources=None, values=None, min_sizes=(2, 1, 1, 1),
         closed=True, time=None, threads=None, dropna=False, sep=None, header=None,
         noise=None, max_sizes=None, min_area=None, top=None, contiguous=None, max_periods=None,
         summary=None, stop_labels=None, missing=False):
    """Mine the concepts of `data`; return a DataFrame with one row each.

    data: a pandas DataFrame, or the path of a file read as the program
        quadmine-prepare reads it: CSV (RFC 4180) when the name ends in
        .csv, else tab-separated without quoting (`sep` chooses: "," for
        CSV, any other single character for separated fields).
    users, tags, resources, values: the four columns. In a DataFrame, column
        labels (default: its first four columns). In a file, header names
        or numbers from 1 (default: 1, 2, 3, 4); `header` (default: True
        when a column is given by name) says whether each file starts with
        a line of names.
    min_sizes: the least number of users, tags, resources and values of a
        concept, four integers from 1 to 2**31 - 1.
    closed: True for the exact mode, which gives every maximal concept
        (the program's --closed); False for the default run of the program
        quadmine, which needs no option and returns its records.
    time: None, or "year", "month", "week", "day" or "hour": the values are
        instants (pandas timestamps, ISO 8601 text or what quadmine-prepare
        --time reads) put into UTC buckets of that size, coded in calendar
        order (every bucket from the first to the last has a code), and
        returned as pandas Periods of that frequency ("Y", "M", "W" weeks
        Monday to Sunday as ISO 8601's, "D", "h"). A value column of pandas
        Periods is time at its own frequency without `time` (Periods at
        `time`'s with it, when each falls in one); a column of timestamps
        without `time` is refused, since each instant would be a value of
        its own.
    max_periods: with time (or a Period column), the most periods from the
        earliest value to the latest (default 1,000,000, as quadmine-prepare
        --max-periods); more raise ValueError naming the rows of the earliest
        and the latest value.
    threads: worker threads (default: every core the process may use); the
        result does not depend on it.
    dropna: drop the rows with a missing label (NaN, None, NaT) in a used
        column; otherwise such a row is an error. pandas.read_csv reads
        empty fields and words such as "null", "nan" and "none" as missing:
        pass it keep_default_na=False to keep them as labels.
    noise, max_sizes, min_area, top, contiguous: the exact mode's
        constraints, as the program's --noise, --max-sizes, --min-area,
        --top and --contiguous (four integers, four integers with 0 for no
        bound, then integers); None leaves each off. contiguous counts
        steps between values, so the values must be time (`time`, or a
        Period column) or, in a DataFrame, integers, which are then coded
        by value (every integer from the least to the greatest, at most
        10,000,000 of them).
    summary: None, or K: only the K concepts chosen greedily to cover the
        most records, each the one covering the most records that the ones
        before leave uncovered (the program's --summary: a concept with
        noise covers its present records only), in the order chosen, with
        the column `covered` (the records each newly covers) and
        attrs["covered"], attrs["records"] (all records covered, and the
        distinct records); fewer rows when no other concept covers a new
        record.
    stop_labels: None, or a mapping from a dimension ("users", "tags",
        "resources", "values", or the column given for it) to labels whose
        rows are left out before mining, as quadmine-prepare --stop-label
        drops records ({"keyword": ["fix", "docs"]}; under time=, values
        are the buckets, as a Period or as the program names them: "2023",
        "2023-W09"). They are left out once the columns are coded, so a
        left-out row still counts toward max_periods.
    missing: add the column missing, each concept's tuples of its box that
        the data lack (with noise), as tuples of four labels.

    Labels may be of any kind pandas holds: text, integers, timestamps
    (not bytes: decode them first). Each dimension is coded as
    quadmine-prepare codes it (by the byte order of the labels' text:
    integers in decimal, instants in ISO 8601; time in calendar order), so
    the rows come in the order of the program's result file on the same
    records. Repeated records count once.

    Returns a DataFrame with one column per set, named as the input names
    it (the DataFrame's column, or the file's header name; users, tags,
    resources and values for a file's column given by number, or for all
    four when two names are the same or one is the name of another column
    of the result: a count, rows or missing), holding lists of the original
    labels, sorted (numbers and instants by value, time in calendar order,
    other labels by their text); then n_users, n_tags, n_resources,
    n_values (the sizes of the four sets), area (their product), absent
    (the records of the concept's box missing from the data: 0 unless noise
    is tolerated), rows (the input rows inside the concept's box: repeated
    records each count) and, with missing=True, missing.

    Raises ValueError for a bad argument, an unknown column, a missing or
    empty label, a timestamp that does not parse or a bad record of a file
    (naming the row, or the file and line); TypeError for a label of bytes
    (naming the row); OSError when a file cannot be
    read; KeyboardInterrupt when interrupted (Ctrl-C), within a fraction of
    a second, the run stopping with it (the exact mode where it hands over
    a concept: with `top`, only at its end). Nothing is printed, and no
    file is written.
    """
    request = _frames.run_request(closed, min_sizes, threads, noise, max_sizes, min_area, top, contiguous,
                                  summary)
    columns = (users, tags, resources, values)
    prepared = _frames.prepare(data, columns, time, dropna, sep, header, contiguous is not None,
                               max_periods)
    prepared = _support.drop_stop_labels(prepared, stop_labels, columns)
    table = _frames._core.mine(prepared.base, request.without_summary())
    if request.summary is not None:
        return _frames.summary_frame(table, prepared, request.summary, missing)
    support = _support.support_columns(table, prepared, missing)
    # Building the frame is the call's peak, and needs no base.
    prepared.base = prepared.rows = None
    return _support.with_columns(_frames.frame(*table, prepared), support)


def read_result(path, dicts=None, any_set=False):
    """Read a result file of the program quadmine (either mode) as the
    DataFrame that `mine` returns, in the file's order.

    dicts: None, or a directory written by quadmine-prepare (users.dict,
        tags.dict, resources.dict, values.dict and prepare.json); then the
        lists hold labels (str; Periods for values prepared with --time)
        and the set columns are named as prepare.json names them (as
        `mine` names them), else they hold the integer codes, in columns
        users, tags, resources and values. Each list is in ascending order
        of the codes.

    any_set: a result of the exact mode names the base it was mined from
        (its fingerprint), and quadmine-prepare records the fingerprint of
        the base it writes; a result of another base than the set's in
        `dicts` is refused, as its labels would be wrong, unless any_set is
        True. Results without a fingerprint (the default run's, older ones)
        are read as before.

    attrs["partial"] is True when the file ends with the partial mark of a
    run that --max-concepts or --time-limit stopped (its rows are the
    concepts found before the stop), else False.

    Raises ValueError for a malformed result file or dictionary, a code
    that a dictionary lacks (naming the file and line, or the code), files
    of two runs of quadmine-prepare in `dicts`, or a result of another base
    than that set's; OSError when a file cannot be read.
    """
    return _frames.read_result(path, dicts, any_set)


# The formats of write_labels, as quadmine-label names them; text first.
label_formats = tuple(_core.label_formats())


def write_labels(result, output, format="text", dicts=None):
    """Write the concepts of the result file `result` with their labels to
    the file `output`, as quadmine-label --format FORMAT [--dicts DICTS]
    -o OUTPUT RESULT does, byte for byte: in file order, `output` replaced
    only once it is whole.

    format: one of label_formats (text, tsv, jsonl, html).
    dicts: None (the concepts' codes stand for their labels), or a directory
        written by quadmine-prepare.

    A warning of quadmine-label (a concept that is no box of the prepared
    base) is issued as a UserWarning. Raises ValueError for another format,
    a malformed result file or dictionary, a code that a dictionary lacks,
    files of two runs of quadmine-prepare in `dicts`, or an output that is
    one of the files read or cannot be written (naming it).
    """
    for line in _core.write_labels(os.fspath(result), os.fspath(output), format,
                                   None if dicts is None else os.fspath(dicts)).splitlines():
        warnings.warn(line.removeprefix("quadmine-label: "), UserWarning, stacklevel=2)


def __getattr__(name):
    # quadmine.dask imports Dask, which most uses do not need.
    if name == "dask":
        from . import dask
        return dask
    raise AttributeError(f"module 'quadmine' has no attribute {name!r}")
