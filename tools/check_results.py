#!/usr/bin/env python3
"""Checks a quadmine result file against the base it was mined from.

usage: check_results.py BASE RESULT MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D

Properties checked on every written concept (U, T, R, D):
  (a) box        every (u, t, r, d) of U x T x R x D is a line of the base
  (b) thresholds |U|, |T|, |R|, |D| reach the four minimum sizes
  (c) no repeats no identifier occurs twice inside one set
  (d) distinct   no two written concepts are equal as sets
  (e) maximal    no written concept lies strictly inside another one
and the layout of the file itself: empty first line, one record per line,
"%d, " after every identifier, no line end after the last record.

Exit status: 0 when everything holds, 1 when a property fails, 2 when the
command line, the base or the result file cannot be read.
"""

import re
import sys
from collections import defaultdict

PROPERTIES = {
    "a": "box of the relation",
    "b": "reaches the thresholds",
    "c": "no repeated identifier in a set",
    "d": "no concept written twice",
    "e": "no concept strictly inside another",
    "format": "record layout",
}

# Violations shown per property; the counts are always complete.
SHOWN = 5

# The integers are those of quadmine's one grammar (src/common/integer_text.h):
# in the base, an optional sign and decimal digits, each ending at a blank or
# the line end; in the result, as quadmine writes them (no '+', no leading
# zero, no "-0"). Both within the signed 32-bit range.
_ID = r"(?:0|-?[1-9][0-9]*)"
_SET = r"((?:" + _ID + r", )*)"
RECORD = re.compile(
    r"U = \{" + _SET + r"\},  T = \{" + _SET + r"\},  R = \{" + _SET + r"\},  D = \{" + _SET + r"\}"
)
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
_BLANK = rb"[ \t\v\f]"
_FIELD = rb"([+-]?[0-9]+)"
LINE = re.compile(
    _BLANK + rb"*" + _FIELD + (_BLANK + rb"+" + _FIELD) * 3 + rb"(?:" + _BLANK + rb"|$)"
)
# A line ends at LF, CRLF or a lone CR.
LINE_END = re.compile(rb"\r\n|\r|\n")


class InputError(Exception):
    pass


def read_base(path):
    """Returns ({(tag, resource, value): set of users}, number of lines),
    reading lines as the miner does: blank lines skipped, four integers
    first, each ending at a blank or the line end, anything after the
    fourth and its blank ignored; any other line is refused."""
    relation = defaultdict(set)
    lines = 0
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        raise InputError(f"cannot read the base: {error}") from error
    rows = LINE_END.split(data)
    if rows and rows[-1] == b"":
        rows.pop()
    for number, raw in enumerate(rows, 1):
        if not raw.strip(b" \t\v\f"):
            continue
        match = LINE.match(raw)
        values = [int(x) for x in match.groups()] if match else []
        if not values or any(not INT32_MIN <= v <= INT32_MAX for v in values):
            raise InputError(f"{path}:{number}: not four 32-bit integers: {raw[:80]!r}")
        user, tag, resource, value = values
        relation[(tag, resource, value)].add(user)
        lines += 1
    return relation, lines


def ids(text):
    return [int(x) for x in text.split(", ") if x]


def read_result(path, report):
    """Returns the concepts as tuples of four lists, in file order."""
    try:
        with open(path, "rb") as f:
            data = f.read().decode("ascii")
    except (OSError, UnicodeDecodeError) as error:
        raise InputError(f"cannot read the result file: {error}") from error
    if not data:
        return []
    if not data.startswith("\n"):
        report("format", "the file does not begin with an empty line")
    if data.endswith("\n"):
        report("format", "the file ends with a line end")
    concepts = []
    for number, line in enumerate(data.split("\n")[1:], 2):
        match = RECORD.fullmatch(line)
        if match is None:
            report("format", f"line {number} is not a record: {line[:80]!r}")
            continue
        concept = tuple(ids(group) for group in match.groups())
        if any(not INT32_MIN <= x <= INT32_MAX for s in concept for x in s):
            report("format", f"line {number} has an identifier outside the 32-bit range: {line[:80]!r}")
            continue
        concepts.append(concept)
    return concepts


def show(concept):
    return "  ".join(
        f"{name} = {{{', '.join(map(str, s))}}}" for name, s in zip("UTRD", concept)
    )


def missing_line(relation, users, tags, resources, values):
    """A line of U x T x R x D that the base lacks, or None."""
    for t in tags:
        for r in resources:
            for d in values:
                absent = users - relation.get((t, r, d), frozenset())
                if absent:
                    return (min(absent), t, r, d)
    return None


def check(relation, concepts, thresholds, report):
    as_sets = [tuple(frozenset(s) for s in c) for c in concepts]

    for c, sets in zip(concepts, as_sets):
        users, tags, resources, values = sets
        missing = missing_line(relation, users, tags, resources, values)
        if missing is not None:
            report("a", f"{show(c)}: line {' '.join(map(str, missing))} is not in the base")
        if any(len(s) < m for s, m in zip(c, thresholds)):
            report("b", f"{show(c)}: sizes {[len(s) for s in c]} below {thresholds}")
        if any(len(s) != len(f) for s, f in zip(c, sets)):
            report("c", f"{show(c)}: repeated identifier")

    # Concepts that contain a given one must hold each of its identifiers:
    # intersect the posting lists of its identifiers, smallest first.
    postings = defaultdict(set)
    for index, sets in enumerate(as_sets):
        for dimension, s in enumerate(sets):
            for x in s:
                postings[(dimension, x)].add(index)
    for index, sets in enumerate(as_sets):
        lists = sorted(
            (postings[(dimension, x)] for dimension, s in enumerate(sets) for x in s), key=len
        )
        if not lists:
            continue
        holders = set(lists[0])
        for p in lists[1:]:
            holders &= p
            if len(holders) <= 1:
                break
        for other in sorted(holders - {index}):
            if as_sets[other] == sets:
                if other > index:
                    report("d", f"{show(concepts[index])} written at records {index + 1} and {other + 1}")
            else:
                report("e", f"{show(concepts[index])} lies strictly inside {show(concepts[other])}")


def main(argv):
    if len(argv) != 7:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        thresholds = [int(x) for x in argv[3:7]]
    except ValueError:
        print("thresholds must be integers", file=sys.stderr)
        return 2

    found = defaultdict(list)

    def report(prop, text):
        found[prop].append(text)

    try:
        relation, lines = read_base(argv[1])
        concepts = read_result(argv[2], report)
    except InputError as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    check(relation, concepts, thresholds, report)

    print(f"base: {lines} lines; result: {len(concepts)} concepts; thresholds {thresholds}")
    for prop, name in PROPERTIES.items():
        problems = found.get(prop, [])
        print(f"  ({prop}) {name}: {'holds' if not problems else f'{len(problems)} violation(s)'}")
        for text in problems[:SHOWN]:
            print(f"      {text}")
        if len(problems) > SHOWN:
            print(f"      ... {len(problems) - SHOWN} more")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
