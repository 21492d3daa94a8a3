#!/usr/bin/python3
"""The SciPy anchor: the true model fitted from random starts, family by family.

    anchor_modes.py CURVES_DIR [--first N] [--starts K] [--max-nfev M]
                    [--family NAME]... [--seed S] [--json FILE]

On the first N curves (default 5) of each family of CURVES_DIR (one family,
or a folder per family), least_squares (method "trf", analytic Jacobian,
weighted by 1/sigma where the curve has a sigma column) fits the true model
with the counts given: every pair and real pole of the truth (those outside
the band too), the constant, the drift's amplitude where the curve has one,
the known modes fixed, over the points of the window. From each of K random
starts (default 20: positions log-uniform over the band widened by half a
decade each side, dampings log-uniform from 0.01 to 3, the linear amplitudes
then solved by linear least squares) it runs at most M evaluations (default
300); the start of least chi2 is then run to convergence. Its modes are
scored as polident's (score_modes.py): determined modes found, and the
seconds a curve (wall time of the fits alone, in this process).
"""
import argparse
import math
import os
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modes_lib import PAIR, DeterminedCache, fit, fitted_points, judge, load_truths, stderrs, truth_model, write_json  # noqa: E402


def linear_indices(model):
    idx = []
    for kind, sl in zip(model.kinds, model.slices):
        idx += [sl.start + 2, sl.start + 3] if kind == PAIR else [sl.start + 1]
    idx.append(model.ic)
    if model.drift:
        idx.append(model.idrift)
    return np.array(idx)


def random_start(model, s, y, sigma, rng):
    lo, hi = math.log(s.min()) - 0.5 * math.log(10), math.log(s.max()) + 0.5 * math.log(10)
    p = np.zeros(model.size)
    for kind, sl in zip(model.kinds, model.slices):
        p[sl.start] = rng.uniform(lo, hi)
        if kind == PAIR:
            p[sl.start + 1] = rng.uniform(math.log(0.01), math.log(3.0))
    lin = linear_indices(model)
    w = 1.0 / sigma if sigma is not None else np.ones(s.shape)
    _, J = model.values_and_jac(p, s)
    sol, *_ = np.linalg.lstsq(J[:, lin] * w[:, None], (y - model.base(s)) * w, rcond=None)
    p[lin] = sol
    return p


def anchor(truth, folder, starts, max_nfev, rng):
    s, y, sigma = fitted_points(truth, folder)
    model, _, _ = truth_model(truth)
    best = None
    for _ in range(starts):
        try:
            r = fit(model, s, y, sigma, random_start(model, s, y, sigma, rng), max_nfev=max_nfev)
        except (ValueError, np.linalg.LinAlgError):
            continue
        if np.isfinite(r.cost) and (best is None or r.cost < best.cost):
            best = r
    if best is None:
        return []
    best = fit(model, s, y, sigma, best.x)
    return model.unpack(best.x, stderrs(best, s.size))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("curves")
    ap.add_argument("--first", type=int, default=5)
    ap.add_argument("--starts", type=int, default=20)
    ap.add_argument("--max-nfev", type=int, default=300)
    ap.add_argument("--family", action="append")
    ap.add_argument("--seed", type=int, default=20)
    ap.add_argument("--json", help="the figures and the per-curve table")
    args = ap.parse_args()
    truths = load_truths(args.curves)
    if args.family:
        truths = [(t, d) for t, d in truths if t.get("family") in args.family]
    if not truths:
        sys.exit(f"anchor_modes: no curves in {args.curves}: write them with families.py")
    rng = np.random.default_rng(args.seed)
    caches = {}
    rows = []
    taken = {}
    for truth, folder in truths:
        fam = truth.get("family", "")
        if taken.get(fam, 0) >= args.first:
            continue
        taken[fam] = taken.get(fam, 0) + 1
        det = caches.setdefault(folder, DeterminedCache(folder)).get(truth, folder)["modes"]
        t0 = time.perf_counter()
        got = anchor(truth, folder, args.starts, args.max_nfev, rng)
        dt = time.perf_counter() - t0
        j = judge(truth, got)
        rows.append({"family": fam, "curve": truth["curve"], "modes": len(truth["modes"]),
                     "determined": [d["determined"] for d in det], "found": j["found"], "seconds": dt})
    for c in caches.values():
        c.save()
    print(f"anchor: least_squares from {args.starts} random starts, at most {args.max_nfev} evaluations each, "
          "the counts given")
    print("family        curves  found of determined  s/curve (median, largest)")
    for fam in sorted({r["family"] for r in rows}):
        rs = [r for r in rows if r["family"] == fam]
        det = sum(sum(r["determined"]) for r in rs)
        found = sum(sum(1 for f, d in zip(r["found"], r["determined"]) if f and d) for r in rs)
        ts = [r["seconds"] for r in rs]
        pc = f"{100.0 * found / det:.1f}%" if det else "-"
        print(f"{fam:12s}  {len(rs):6d}  {found:4d}/{det:<4d} {pc:>7s}    {statistics.median(ts):7.2f} {max(ts):7.2f}")
    print("modes  curves  s/curve (median)")
    for n in sorted({r["modes"] for r in rows}):
        ts = [r["seconds"] for r in rows if r["modes"] == n]
        print(f"{n:5d}  {len(ts):6d}  {statistics.median(ts):7.2f}")
    if args.json:
        write_json(args.json, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
