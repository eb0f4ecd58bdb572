"""quadmine.dask.mine on a base split into CSV files, against one process.

    dask_parts.py one FILES... --min-sizes 2 2 2 2
        quadmine.mine on the files read into one pandas DataFrame, in this
        process: prints its peak memory (MiB) and concepts.
    dask_parts.py cluster FILES... --workers 4 --shards 8 --min-sizes 2 2 2 2
        a LocalCluster of worker processes started in a process of its
        own, and this process its client only: prints the client's growth
        (peak memory during the call less the memory before it), each
        worker's peak memory (MiB) and the concepts.
    --result FILE: also checks that the concepts are those of a result file
        of the program on the same records (labels are the integers).

The files are read with pandas' whitespace-separated reader, one header line
(u t r v).
"""

import argparse
import multiprocessing
import resource
import sys
import time


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def current_mib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize() / 2**20


def as_sets(concepts):
    return {tuple(tuple(sorted(int(x) for x in concepts[c].iloc[i])) for c in concepts.columns[:4])
            for i in range(len(concepts))}


def program_sets(path):
    found = set()
    with open(path) as result:
        for line in result:
            if not line.startswith("U = {"):
                continue
            sets = [part.split("}")[0] for part in line.split("{")[1:5]]
            found.add(tuple(tuple(sorted(int(x) for x in s.replace(" ", "").split(",") if x)) for s in sets))
    return found


def serve(queue, workers):
    from distributed import LocalCluster
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        queue.put(cluster.scheduler_address)
        queue.get()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("how", choices=["one", "cluster"])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--shards", type=int, default=8)
    parser.add_argument("--min-sizes", type=int, nargs=4, default=[2, 2, 2, 2])
    parser.add_argument("--result")
    args = parser.parse_args()
    import pandas as pd
    import quadmine
    start = time.time()
    if args.how == "one":
        frame = pd.concat([pd.read_csv(f, sep=" ") for f in args.files], ignore_index=True)
        concepts = quadmine.mine(frame, *"utrv", min_sizes=tuple(args.min_sizes), threads=1)
        print(f"one process: peak {peak_mib():.0f} MiB, {len(concepts)} concepts, {time.time() - start:.1f} s")
    else:
        import dask.dataframe as dd
        from distributed import Client
        import quadmine.dask
        queue = multiprocessing.get_context("spawn").Queue()
        server = multiprocessing.get_context("spawn").Process(target=serve, args=(queue, args.workers))
        server.start()
        address = queue.get()
        with Client(address) as client:
            files = dd.read_csv(args.files, sep=" ", blocksize=None)
            before = current_mib()
            start = time.time()
            concepts = quadmine.dask.mine(files, *"utrv", min_sizes=tuple(args.min_sizes), shards=args.shards,
                                          client=client)
            seconds = time.time() - start
            growth = peak_mib() - before
            workers = client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)
        queue.put("stop")
        server.join()
        print(f"cluster: client grew {growth:.0f} MiB (peak {peak_mib():.0f}), workers' peaks "
              f"{', '.join(f'{m:.0f}' for m in sorted(workers.values()))} MiB, {len(concepts)} concepts, "
              f"{seconds:.1f} s")
    if args.result:
        same = as_sets(concepts) == program_sets(args.result)
        print("same concepts as the program" if same else "NOT the program's concepts")
        if not same:
            sys.exit(1)


if __name__ == "__main__":
    main()
