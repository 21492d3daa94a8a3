#!/usr/bin/python3
"""polfit.identify_many on dask.distributed LocalClusters of 1 and of 4
worker processes: the rates and their ratio.

    PYTHONPATH=build-rel/python /usr/bin/python3 bench/dask_scaling.py [--count N] [--workers 1,4] [--seed S]

The curves are those of python_rate.py (gencurves.py --pairs 2 --points 200
--no-pole), passed as arrays; each cluster has one thread per worker. A
first small run on each cluster lets its workers import polfit before the
timed run. The ratio cannot exceed the cores this process may use (printed).
"""
import argparse
import os
import sys
import time

import distributed

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from python_rate import curves  # noqa: E402

import polfit  # noqa: E402


def rate(workers, cases):
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        client.wait_for_workers(workers)
        polfit.identify_many(cases[:4 * workers], client=client)
        t0 = time.perf_counter()
        results = polfit.identify_many(cases, client=client)
        elapsed = time.perf_counter() - t0
    return len(results) / elapsed, sum(r.identified for r in results)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--workers", default="1,4")
    ap.add_argument("--seed", type=int, default=18)
    args = ap.parse_args()
    cases = [(s, y) for s, y, _ in curves(args.count, args.seed)]
    print(f"{args.count} curves; cores this process may use: {len(os.sched_getaffinity(0))}")
    rates = {}
    for w in [int(v) for v in args.workers.split(",")]:
        rates[w], identified = rate(w, cases)
        print(f"{w} worker(s): {rates[w]:.1f} curves/s ({identified} identified)")
    base = min(rates)
    for w in sorted(rates):
        if w != base:
            print(f"ratio {w} to {base} worker(s): {rates[w] / rates[base]:.2f}")


if __name__ == "__main__":
    main()
