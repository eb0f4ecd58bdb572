"""The bases bench.py's cases run on, by name (BASES): the real ones of the
data folder, read in place, and those generated or written into the work
directory and kept there while they are current.
"""

import random
import subprocess

from measuring import BenchError


def generated(ctx, name, tool, *args, transform=None):
    """A base made by a generator of the build, kept in the work directory
    while the generator is older than it (the same arguments give the same
    bytes)."""
    generator = ctx.program(tool)
    path = ctx.work / "bases" / name
    if path.is_file() and path.stat().st_mtime >= generator.stat().st_mtime:
        return path
    path.parent.mkdir(parents=True, exist_ok=True)
    ctx.log(f"bench: generating {name}")
    partial = path.with_suffix(".partial")
    with open(partial, "wb") as out:
        if subprocess.run([str(generator), *map(str, args)], stdout=out).returncode != 0:
            raise BenchError(f"{tool} {' '.join(map(str, args))} failed")
    if transform:
        transform(partial)
    partial.replace(path)
    return path


def four_timestamps(path):
    """The label tables' worst case: the raw records' timestamp column in
    all four places."""
    lines = path.read_bytes().split(b"\n")
    text = b"\n".join(b"\t".join([line.split(b"\t")[3]] * 4) for line in lines if line)
    path.write_bytes(text + b"\n")


def made(ctx, name, lines):
    """A small base written from `lines` (tuples of four ints, made
    deterministically), rewritten only when its bytes would change."""
    path = ctx.work / "bases" / name
    text = "".join(f"{u} {t} {r} {d}\n" for u, t, r, d in lines).encode()
    if not (path.is_file() and path.read_bytes() == text):
        path.parent.mkdir(parents=True, exist_ok=True)
        ctx.log(f"bench: writing {name}")
        partial = path.with_suffix(".partial")
        partial.write_bytes(text)
        partial.replace(path)
    return path


def grid_without_diagonal(n):
    """The full n^4 grid less its n diagonal tuples (x, x, x, x): 4^n - 4
    concepts at 1 1 1 1, each x in exactly three of their sets."""
    return [(u, t, r, d) for u in range(n) for t in range(n) for r in range(n) for d in range(n)
            if not u == t == r == d]


def random_cells(sizes, density, seed):
    """Each cell of the grid of `sizes` present with probability `density`,
    drawn in order from Python's generator seeded with `seed`."""
    draw = random.Random(seed).random
    return [(u, t, r, d) for u in range(sizes[0]) for t in range(sizes[1]) for r in range(sizes[2])
            for d in range(sizes[3]) if draw() < density]


BASES = {
    "curl-small": lambda ctx: ctx.real("curl-quads-small.txt"),
    "curl": lambda ctx: ctx.real("curl-quads.txt"),
    "block-40000": lambda ctx: generated(ctx, "block-40000.txt", "generate_base", "--block", 40000, 1),
    "flat-5000000": lambda ctx: generated(ctx, "flat-5000000.txt", "generate_base", "--flat", 5000000),
    "raw-120000": lambda ctx: generated(ctx, "raw-120000.tsv", "generate_raw", 120000, 1),
    "raw-1200000": lambda ctx: generated(ctx, "raw-1200000.tsv", "generate_raw", 1200000, 1),
    "four-1200000": lambda ctx: generated(ctx, "four-1200000.tsv", "generate_raw", 1200000, 1,
                                          transform=four_timestamps),
    "words-15000": lambda ctx: generated(ctx, "words-15000.txt", "generate_base", "--words", 15000, 1),
}
for _n in range(8, 13):
    BASES[f"grid-{_n}"] = (lambda n: lambda ctx: made(ctx, f"grid-{n}.txt", grid_without_diagonal(n)))(_n)
BASES["random-12-70"] = lambda ctx: made(ctx, "random-12-70.txt", random_cells((12, 12, 12, 12), 0.7, 7))
BASES["noisy-9998-80"] = lambda ctx: made(ctx, "noisy-9998-80.txt", random_cells((9, 9, 9, 8), 0.8, 9))
for _n in (10000, 100000, 1000000, 10000000):
    BASES[f"gen-{_n}"] = (lambda n: lambda ctx: generated(ctx, f"gen-{n}.txt", "generate_base", n, 1))(_n)


def base_size(base):
    """Lines of a generated base from its name (gen-N), for growth fits."""
    return int(base.split("-")[1]) if base.startswith("gen-") else None
