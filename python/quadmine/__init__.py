"""Frequent quadratic concepts of a 4-ary relation, from pandas.

A concept is four sets U, T, R, D (users, tags, resources, values) such
that every combination of their elements is a record of the data, each set
at least a minimum size. `mine` finds them in a DataFrame or a CSV/TSV file
and returns them as a DataFrame; `read_result` reads the result file of the
program `quadmine`; `quadmine.dask.mine` splits the exact mode's search
over a Dask cluster.

    >>> import pandas as pd, quadmine
    >>> df = pd.read_csv("commits.csv")
    >>> quadmine.mine(df, users="author", tags="keyword", resources="path",
    ...               values="date", time="year", min_sizes=(2, 2, 2, 2))
"""

from . import _frames, _support

__all__ = ["mine", "read_result", "dask"]
__version__ = "1.1.0"


def mine(data, users=None, tags=None, resources=None, values=None, min_sizes=(2, 1, 1, 1),
         closed=True, time=None, threads=None, dropna=False, sep=None, header=None,
         noise=None, max_sizes=None, min_area=None, top=None, contiguous=None,
         stop_labels=None, missing=False, max_periods=None):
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
        --time reads) put into UTC buckets of that size, labelled "2024",
        "2024-03", "2024-W09", "2024-03-01" or "2024-03-01T17". Every
        period from the earliest value to the latest gets a code.
    max_periods: with time, the most such periods (default 1,000,000, as
        quadmine-prepare --max-periods); more raise ValueError naming the
        rows of the earliest and the latest value.
    threads: worker threads (default: every core the process may use); the
        result does not depend on it.
    dropna: drop the rows with a missing label (NaN, None, NaT) in a used
        column; otherwise such a row is an error.
    noise, max_sizes, min_area, top, contiguous: the exact mode's
        constraints, as the program's --noise, --max-sizes, --min-area,
        --top and --contiguous (four integers, four integers with 0 for no
        bound, then integers); None leaves each off.
    stop_labels: None, or a mapping from a dimension ("users", "tags",
        "resources", "values", or the column given for it) to labels whose
        rows are left out before mining, as quadmine-prepare --stop-label
        drops records ({"keyword": ["fix", "docs"]}; under time=, values
        are the buckets, "2023").
    missing: add the column missing, each concept's tuples of its box that
        the data lack (with noise), as tuples of four labels.

    Labels may be of any kind pandas holds: text, integers, timestamps.
    Each dimension is coded as quadmine-prepare codes it (by the byte order
    of the labels' text: integers in decimal, instants in ISO 8601), so the
    rows come in the order of the program's result file on the same
    records. Repeated records count once.

    Returns a DataFrame with columns users, tags, resources, values (lists
    of the original labels, sorted: numbers and instants by value, other
    labels by their text), n_users, n_tags, n_resources, n_values, area
    (the product of the four sizes) and absent (the records of the
    concept's box missing from the data: 0 unless noise is tolerated),
    rows (the input rows inside the concept's box: repeated records each
    count) and, with missing=True, missing.

    Raises ValueError for a bad argument, an unknown column, a missing or
    empty label, a timestamp that does not parse or a bad record of a file
    (naming the row, or the file and line); OSError when a file cannot be
    read; KeyboardInterrupt when interrupted (Ctrl-C), within a fraction of
    a second, the run stopping with it (the exact mode where it hands over
    a concept: with `top`, only at its end). Nothing is printed, and no
    file is written.
    """
    request = _frames.run_request(closed, min_sizes, threads, noise, max_sizes, min_area, top, contiguous)
    columns = (users, tags, resources, values)
    prepared = _frames.prepare(data, columns, time, dropna, sep, header, max_periods)
    prepared = _support.drop_stop_labels(prepared, stop_labels, columns)
    table = _frames._core.mine(prepared.base, request)
    return _support.add_support(_frames.frame(*table, prepared), table, prepared, missing)


def read_result(path, dicts=None):
    """Read a result file of the program quadmine (either mode) as the
    DataFrame that `mine` returns, in the file's order.

    dicts: None, or a directory holding users.dict, tags.dict,
        resources.dict and values.dict as quadmine-prepare writes them;
        then the lists hold labels (str), else the integer codes. Each list
        is in ascending order of the codes.

    Raises ValueError for a malformed result file or dictionary, or a code
    that a dictionary lacks (naming the file and line, or the code);
    OSError when a file cannot be read.
    """
    return _frames.read_result(path, dicts)


def __getattr__(name):
    # quadmine.dask imports Dask, which most uses do not need.
    if name == "dask":
        from . import dask
        return dask
    raise AttributeError(f"module 'quadmine' has no attribute {name!r}")
