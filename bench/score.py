#!/usr/bin/python3
"""Scores polident's answers on curves written by gencurves.py.

    score.py CURVES_DIR RESULTS_DIR [--given] [--anchor N] [--starts K] [--json FILE]

RESULTS_DIR holds one folder <curve>.polident per curve (what polident
--out-dir... or polident --jobs writes in its working directory).

For each curve the least-squares fit started from the truth (SciPy) gives
each pair's relative standard errors; a pair is *determined* when they are
at most 1 % in position and 5 % in damping. A returned pair matched to a
true pair (nearest in log position, one to one) is *found* when its position
is within 2 % and its damping within 10 % of the truth; a returned pair
further than that must carry standard errors that cover the miss (within 4
of them), else the curve's answer is *confidently wrong*; a returned pair
matched to no true pair is confidently wrong unless its standard errors
cover a miss of a decade. The fits from the truth are kept in
CURVES_DIR/determined.json and reused.

Figures printed:
  with --given (polident ran with --pairs = the true count):
    found: % of determined pairs found (target >= 98 %)
    confidently wrong: % of curves called "identified" whose answer is
        confidently wrong (target <= 2 %)
  without --given:
    right count: % of curves whose pairs are all determined on which the
        returned number of pairs is right (target >= 90 %)
  --anchor N: SciPy least_squares from K random starts (default 20) with
    the true count on the first N curves: determined pairs found, s/curve.
"""
import argparse
import glob
import json
import math
import os
import sys
import time

import numpy as np
from scipy.optimize import least_squares, linear_sum_assignment

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from curveio import read_points  # noqa: E402


def model(p, s, npairs, pole):
    y = np.full(s.shape, p[-1])
    for k in range(npairs):
        rho, xi, a, b = p[4 * k: 4 * k + 4]
        u = s / math.exp(rho) if abs(rho) < 700 else s * 0.0
        y = y + (a * u + b) / (u * u + 2 * xi * u + 1)
    if pole is not None:
        y = y + pole["a"] / (s / pole["position"] + 1)
    return y


def truth_vector(truth):
    v = []
    for p in truth["pairs"]:
        v += [p["rho"], p["xi"], p["a"], p["b"]]
    return np.array(v + [truth["constant"]])


def fit(s, y, x0, npairs, pole, max_nfev=2000):
    def res(p):
        return model(p, s, npairs, pole) - y
    lo = np.full(x0.size, -np.inf)
    lo[1:4 * npairs:4] = 1e-4
    r = least_squares(res, x0, method="trf", bounds=(lo, np.inf), x_scale="jac", max_nfev=max_nfev)
    return r


def stderrs(r, m):
    J = r.jac
    p = J.shape[1]
    chi2 = float(np.sum(r.fun ** 2))
    try:
        cov = np.linalg.inv(J.T @ J) * chi2 / max(m - p, 1)
        return np.sqrt(np.abs(np.diag(cov)))
    except np.linalg.LinAlgError:
        return np.full(p, np.inf)


def determined_pairs(s, y, truth):
    n = len(truth["pairs"])
    r = fit(s, y, truth_vector(truth), n, truth["known_pole"])
    se = stderrs(r, s.size)
    out = []
    for k in range(n):
        rel_pos = se[4 * k]          # d(ln s_k) = ds_k / s_k
        rel_xi = se[4 * k + 1] / max(abs(r.x[4 * k + 1]), 1e-300)
        out.append({"rel_pos": float(rel_pos), "rel_xi": float(rel_xi), "determined": bool(rel_pos <= 0.01 and rel_xi <= 0.05)})
    return out


def match(true_pairs, got_pairs):
    if not true_pairs or not got_pairs:
        return []
    c = np.array([[abs(math.log(g["position"] / t["position"])) if g["position"] > 0 else 1e9
                   for g in got_pairs] for t in true_pairs])
    rows, cols = linear_sum_assignment(c)
    return list(zip(rows, cols))


def judge(truth, result, det):
    """(found flags per true pair, confidently wrong)."""
    tp = truth["pairs"]
    gp = result.get("pairs", [])
    found = [False] * len(tp)
    wrong = False
    matched = set()
    for ti, gi in match(tp, gp):
        matched.add(gi)
        t, g = tp[ti], gp[gi]
        dpos = g["position"] / t["position"] - 1
        dxi = g["xi"] / t["xi"] - 1
        if abs(dpos) <= 0.02 and abs(dxi) <= 0.10:
            found[ti] = True
            continue
        pse = g.get("position_stderr")
        xse = g.get("xi_stderr")
        miss_pos = abs(g["position"] - t["position"])
        miss_xi = abs(g["xi"] - t["xi"])
        ok_pos = abs(dpos) <= 0.02 or (pse is not None and miss_pos <= 4 * pse)
        ok_xi = abs(dxi) <= 0.10 or (xse is not None and miss_xi <= 4 * xse)
        if not (ok_pos and ok_xi):
            wrong = True
    for gi, g in enumerate(gp):
        if gi in matched:
            continue
        pse = g.get("position_stderr")
        if pse is None or pse < 10 * g["position"]:
            wrong = True
    return found, wrong


def anchor(s, y, truth, starts, rng):
    n = len(truth["pairs"])
    lo, hi = math.log(s.min()), math.log(s.max())
    best = None
    for _ in range(starts):
        x0 = []
        for _k in range(n):
            x0 += [rng.uniform(lo, hi), rng.uniform(0.05, 1.0), rng.normal(), rng.normal()]
        x0 = np.array(x0 + [float(np.mean(y))])
        try:
            r = fit(s, y, x0, n, truth["known_pole"], max_nfev=300)
        except ValueError:
            continue
        if best is None or r.cost < best.cost:
            best = r
    pairs = []
    se = stderrs(best, s.size)
    for k in range(n):
        pairs.append({"position": math.exp(best.x[4 * k]), "xi": best.x[4 * k + 1],
                      "position_stderr": math.exp(best.x[4 * k]) * se[4 * k], "xi_stderr": se[4 * k + 1]})
    return {"pairs": pairs}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("curves")
    ap.add_argument("results")
    ap.add_argument("--given", action="store_true", help="polident ran with --pairs given")
    ap.add_argument("--anchor", type=int, default=0)
    ap.add_argument("--starts", type=int, default=20)
    ap.add_argument("--json", help="write the per-curve table here")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()

    truths = sorted(glob.glob(os.path.join(args.curves, "*.truth.json")))
    # The fits from the truth depend on the curves only: kept beside them.
    cache_file = os.path.join(args.curves, "determined.json")
    cache = {}
    if os.path.exists(cache_file):
        with open(cache_file, encoding="ascii") as f:
            cache = json.load(f)
    rows = []
    rng = np.random.default_rng(20)
    anchor_found = anchor_det = 0
    anchor_time = 0.0
    for idx, tf in enumerate(truths):
        with open(tf, encoding="ascii") as f:
            truth = json.load(f)
        s, y = read_points(os.path.join(args.curves, truth["curve"]))
        if truth["curve"] not in cache:
            cache[truth["curve"]] = determined_pairs(s, y, truth)
        det = cache[truth["curve"]]
        rfile = os.path.join(args.results, truth["curve"] + ".polident", "result.json")
        base = os.path.splitext(truth["curve"])[0]
        if not os.path.exists(rfile):
            rfile = os.path.join(args.results, base + ".polident", "result.json")
        result = None
        if os.path.exists(rfile):
            with open(rfile, encoding="utf-8") as f:
                result = json.load(f)
        row = {"curve": truth["curve"], "true_pairs": len(truth["pairs"]),
               "determined": [d["determined"] for d in det], "result": result is not None}
        if result is not None:
            found, wrong = judge(truth, result, det)
            row.update({"returned_pairs": len(result.get("pairs", [])), "found": found, "wrong": wrong,
                        "verdict": result.get("verdict"), "chosen_by": result.get("pairs_chosen_by")})
        if idx < args.anchor:
            t0 = time.perf_counter()
            a = anchor(s, y, truth, args.starts, rng)
            anchor_time += time.perf_counter() - t0
            af, _ = judge(truth, a, det)
            anchor_det += sum(d["determined"] for d in det)
            anchor_found += sum(1 for f_, d in zip(af, det) if f_ and d["determined"])
        rows.append(row)
        if args.verbose and result is not None:
            print(row["curve"], row["true_pairs"], row["returned_pairs"], row["verdict"],
                  "det", "".join("D" if d else "-" for d in row["determined"]),
                  "found", "".join("F" if f_ else "-" for f_ in row["found"]), "WRONG" if row["wrong"] else "")

    with open(cache_file + ".tmp", "w", encoding="ascii") as f:
        json.dump(cache, f)
    os.replace(cache_file + ".tmp", cache_file)
    scored = [r for r in rows if r["result"]]
    print(f"curves: {len(rows)}, with a result: {len(scored)}")
    det_pairs = sum(sum(r["determined"]) for r in scored)
    found = sum(sum(1 for f_, d in zip(r["found"], r["determined"]) if f_ and d) for r in scored)
    ident = [r for r in scored if r["verdict"] == "identified"]
    wrong_ident = sum(1 for r in ident if r["wrong"])
    found_ident = sum(sum(1 for f_, d in zip(r["found"], r["determined"]) if f_ and d) for r in ident)
    det_ident = sum(sum(r["determined"]) for r in ident)
    print(f"pairs: {sum(r['true_pairs'] for r in scored)}, determined: {det_pairs}")
    print(f"identified: {len(ident)} of {len(scored)} curves ({100.0 * len(ident) / max(len(scored), 1):.1f} %)")
    if args.given:
        print(f"found: {found} of {det_pairs} determined pairs ({100.0 * found / max(det_pairs, 1):.1f} %; target >= 98 %)")
        print(f"  of which on curves called identified: {found_ident} of {det_ident}")
        print(f"confidently wrong: {wrong_ident} of {len(ident)} identified curves "
              f"({100.0 * wrong_ident / max(len(ident), 1):.1f} %; target <= 2 %)")
    else:
        alldet = [r for r in scored if all(r["determined"])]
        right = sum(1 for r in alldet if r["returned_pairs"] == r["true_pairs"])
        print(f"right count: {right} of {len(alldet)} curves whose pairs are all determined "
              f"({100.0 * right / max(len(alldet), 1):.1f} %; target >= 90 %)")
        print(f"found: {found} of {det_pairs} determined pairs ({100.0 * found / max(det_pairs, 1):.1f} %)")
        print(f"confidently wrong: {wrong_ident} of {len(ident)} identified curves")
    if args.anchor:
        n = min(args.anchor, len(rows))
        print(f"anchor (least_squares, {args.starts} random starts, count given, {n} curves): "
              f"found {anchor_found} of {anchor_det} determined pairs, {anchor_time / max(n, 1):.2f} s/curve")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(rows, f, indent=1)


if __name__ == "__main__":
    main()
