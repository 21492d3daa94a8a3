#!/usr/bin/python3
"""The rate of polfit.identify on one core, against the SciPy anchor.

    PYTHONPATH=build-rel/python taskset -c 3 /usr/bin/python3 bench/python_rate.py
        [--count N] [--anchor M] [--seed S] [--reps R] [--cpu C]

The curves are those of gencurves.py --pairs 2 --points 200 --no-pole (two
pairs, 200 points, the seed's curves drawn in memory, at full precision).
polfit.identify chooses the count on every curve; the anchor is score.py's:
least_squares from 20 random starts with the true count, on the first M
curves. The process is pinned to one core (--cpu, default the first this
process may use; BLAS single-threaded). Printed: curves per second of each
(polfit: the best of R passes over the N curves), the ratio of the rates,
and for each the share of determined pairs found (score.py's rules).
"""
import argparse
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gencurves  # noqa: E402
import score  # noqa: E402

import polfit  # noqa: E402


def curves(count, seed):
    out = []
    for i in range(count):
        rng = np.random.default_rng([seed, i])
        s, y, truth = gencurves.draw_curve(rng, 2, 200, False, True)
        order = np.argsort(s, kind="stable")
        out.append((s[order], y[order], truth))
    return out


def found_share(results, cases, dets):
    found = det = 0
    for r, (_, _, truth), d in zip(results, cases, dets):
        flags, _ = score.judge(truth, r, d)
        det += sum(x["determined"] for x in d)
        found += sum(1 for f, x in zip(flags, d) if f and x["determined"])
    return found, det


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--anchor", type=int, default=20, help="curves fitted by the SciPy anchor")
    ap.add_argument("--seed", type=int, default=18)
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--cpu", type=int, default=None)
    args = ap.parse_args()
    cpu = args.cpu if args.cpu is not None else min(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})
    cases = curves(args.count, args.seed)
    dets = [score.determined_pairs(s, y, t) for s, y, t in cases]

    polfit.identify(*cases[0][:2])  # the first call loads what it needs
    best = float("inf")
    for _ in range(args.reps):
        t0 = time.perf_counter()
        results = [polfit.identify(s, y) for s, y, _ in cases]
        best = min(best, time.perf_counter() - t0)
    rate = args.count / best
    found, det = found_share([r.to_dict() for r in results], cases, dets)
    right = sum(len(r.pairs) == 2 for r in results)

    m = min(args.anchor, args.count)
    rng = np.random.default_rng(20)
    t0 = time.perf_counter()
    anchors = [score.anchor(s, y, t, 20, rng) for s, y, t in cases[:m]]
    anchor_rate = m / (time.perf_counter() - t0)
    a_found, a_det = found_share(anchors, cases[:m], dets[:m])
    p_found, p_det = found_share([r.to_dict() for r in results[:m]], cases[:m], dets[:m])

    print(f"core {cpu}; curves: two pairs, 200 points (gencurves.py --pairs 2 --points 200 --no-pole, "
          f"seed {args.seed})")
    print(f"polfit.identify, count chosen: {rate:.1f} curves/s ({1e3 / rate:.2f} ms a curve; best of {args.reps} "
          f"passes over {args.count}); right count on {right} of {args.count}; identified "
          f"{sum(r.identified for r in results)}")
    print(f"  found {found} of {det} determined pairs ({100.0 * found / max(det, 1):.1f} %)")
    print(f"SciPy anchor, 20 random starts, count given: {anchor_rate:.3f} curves/s ({1 / anchor_rate:.2f} s a curve, "
          f"{m} curves)")
    print(f"  found {a_found} of {a_det} determined pairs ({100.0 * a_found / max(a_det, 1):.1f} %); polfit on the "
          f"same {m}: {p_found} of {p_det} ({100.0 * p_found / max(p_det, 1):.1f} %)")
    print(f"ratio of the rates: {rate / anchor_rate:.0f}")


if __name__ == "__main__":
    main()
