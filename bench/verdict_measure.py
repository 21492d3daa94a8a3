#!/usr/bin/python3
"""Measurements behind the verdict's thresholds (doc/classic.md, "Did the fit converge?").

Generates synthetic runs of every fitting program (fixed seeds): curves from
each program's own model with noise from none to 1 % of their range, good and
poor starts. Each case is run with a long NITER (the reference) and with
NITER = 1..30, 40, 50. The reference has settled when its last Gauss-Newton
step is below 0.001 of every standard error and no damping or rate is at its
floor and no step is frozen. A run of NITER = n is
  truly converged  when the reference has settled and the fitted values after
                   n and after n - 1 iterations both agree with it within 0.01
                   of their standard errors (the last iteration started at the
                   answer, so it can tell);
  not converged    when the reference has not settled, or a value after n
                   iterations is further from it than that;
and neither (it landed on the answer in its last step: no test of that step
can know it) otherwise. For both classes it prints the spread of the two
measures the verdict tests, |relative CHI2 change| and the largest last step
over its standard error, and how each pair of thresholds sorts them.

    /usr/bin/python3 bench/verdict_measure.py BUILD_DIR [--jobs J] [--cases N] [--csv FILE]
"""
import argparse
import csv
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np

C10 = float(np.float32(math.log(10.0)))
REF = 200
TOL = 0.01  # a truly converged value is within this part of its standard error of the reference
SHORT = list(range(1, 31)) + [40, 50]


def write(d, name, text):
    with open(os.path.join(d, name), "w") as f:
        f.write(text)


def pairs_curve(s, pairs, c):
    """C + sum over pairs of (a*u + b)/(u^2 + 2*xi*u + 1), u = s/exp(rho)."""
    y = np.full_like(s, c)
    for rho, xi, a, b in pairs:
        u = s / math.exp(rho)
        y += (a * u + b) / (u * u + 2 * xi * u + 1)
    return y


def noisy(rng, y, level):
    return y + rng.normal(0.0, level * (y.max() - y.min()), y.size)


def case_polfit2(rng, k):
    rho, xi = rng.uniform(-1.5, 1.5), rng.uniform(0.1, 1.5)
    ta, tb, tc = rng.uniform(0.3, 2.0), rng.uniform(0.3, 2.0), rng.uniform(-1, 1)
    t = np.linspace(-3.5, 3.5, int(rng.integers(25, 61)))
    u = t - rho
    d = (np.cosh(u) + xi) * 2
    y = noisy(rng, ta / d + tb * np.exp(-u) / d + tc, [0.0, 1e-4, 1e-3, 1e-2][k % 4])
    files = {"cpl.dat": f"{t.size}\n" + "".join(f"{math.exp(x):.17g} {v:.17g}\n" for x, v in zip(t, y)),
             "modes.id": "0\n"}
    start = k % 3
    if start == 0:
        files["fstappr.id2"] = ""
        iflag = 0
    else:
        files["fstappr.id2"] = f"{rho + rng.uniform(-2.5, 2.5):.6g}\n{rng.choice([0.03, 0.3, 1.0, 3.0]):.6g}\n"
        iflag = 1
    return files, lambda n: f"5\n{n}\n-3.5\n3.5\n{iflag}\n", "input.id2"


def npair_files(rng, k, pole_flags):
    npairs = 1 + k % 2
    rhos = sorted(rng.uniform(-1.0, 2.5, npairs))
    if npairs == 2 and rhos[1] - rhos[0] < 1.2:
        rhos[1] = rhos[0] + 1.2
    pairs = [(r, rng.uniform(0.08, 0.8), rng.uniform(-1, 1), rng.uniform(0.3, 1.5)) for r in rhos]
    n = int(rng.integers(40, 100))
    lg = np.linspace(-1.5, 2.0, n)  # log10 s
    y = noisy(rng, pairs_curve(10.0 ** lg, pairs, rng.uniform(-0.5, 0.5)), [0.0, 1e-4, 1e-3, 1e-2][k % 4])
    lines = []
    for r, _, _, _ in pairs:
        z = r / C10
        lines.append(f"{z - 0.7:.4f} {z + 0.7:.4f} " + ("2" if pole_flags else "1 1"))
    files = {"id.dat": f"{n}\n" + "".join(f"{x:.6f} {v:.17g}\n" for x, v in zip(lg, y)), "modes.id": "0\n"}
    if k % 3 == 0:
        iflag = 0
        files["fstappr.idn"] = ""
    else:
        iflag = 1
        files["fstappr.idn"] = (" ".join(f"{r + rng.uniform(-0.8, 0.8):.6g}" for r, _, _, _ in pairs) + "\n" +
                                " ".join(f"{rng.choice([0.05, 0.3, 1.0]):.6g}" for _ in pairs) + "\n")
    body = "\n".join(lines)
    return files, lambda nit: f"{npairs}\n{nit}\n-1.5 2.0\n{body}\n{iflag}\n", "input.idn"


def case_polfitn(rng, k):
    return npair_files(rng, k, False)


def case_polfitn0(rng, k):
    return npair_files(rng, k, True)


def case_polfit2e(rng, k):
    lam, mu = rng.uniform(0.8, 2.5), rng.uniform(0.1, 0.6)
    a, b = rng.uniform(5, 30), rng.uniform(2, 20)
    x = np.linspace(0.1, float(rng.uniform(5, 12)), int(rng.integers(25, 60)))
    y = noisy(rng, a * np.exp(-lam * x) + b * np.exp(-mu * x), [0.0, 1e-4, 1e-3, 1e-2][k % 4]) / 23.8
    files = {"cpl.dat": f"{x.size}\n" + "".join(f"{p:.17g} {v:.17g}\n" for p, v in zip(x, y)), "modes.id": "0\n"}
    if k % 3 == 0:
        iappr = 0
        files["fstappr.id2"] = ""
    else:
        iappr = 1
        files["fstappr.id2"] = f"{lam * rng.uniform(0.2, 4):.6g}\n{mu * rng.uniform(0.2, 4):.6g}\n"
    return files, lambda n: f"4\n{n}\n{x[0]:.6g}\n{x[-1]:.6g}\n{iappr}\n", "input.id2"


def case_polfit1(rng, k):
    nd = int(rng.integers(5, 40))
    ta, tb, tc = rng.uniform(-2, 2), rng.uniform(-2, 2), rng.uniform(-1, 1)
    xt = rng.uniform(0.0 if k % 3 == 0 else 0.5, 5, nd)
    yt = rng.uniform(0.5, 5, nd)
    sz, s5, s6 = 0.1 * (1 + k % 3), 0.05, 0.1 * (1 + k % 2)
    yo = yt + rng.normal(0, s5, nd)
    xo = np.maximum(xt + rng.normal(0, math.hypot(s5, s6), nd), 0.0)
    zo = ta * xt + tb * yt + tc + rng.normal(0, sz, nd)
    rows = "".join(f"{sz:g} {s5:g} {s6:g} {z:.10g} {c5:.10g} {c5 + x:.10g}\n" for z, c5, x in zip(zo, yo, xo))
    files = {"Vertic_horiz_cloud_relat.dat": f"{nd}\n" + rows, "modes.id": "0\n"}
    return files, lambda n: f"3\n{n}\n10.\n", "input.id1"


CASES = {"polfit2": case_polfit2, "polfitn": case_polfitn, "polfitn0": case_polfitn0,
         "polfit2e": case_polfit2e, "polfit1": case_polfit1}


def run(build, prog, files, settings, name, niter):
    d = tempfile.mkdtemp()
    try:
        for f, t in files.items():
            write(d, f, t)
        write(d, name, settings(niter))
        subprocess.run([os.path.join(build, prog, prog)], cwd=d, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        p = os.path.join(d, prog + ".json")
        if not os.path.exists(p):
            return None
        with open(p) as f:
            return json.load(f)
    finally:
        shutil.rmtree(d)


def settled(s):
    if s is None or s["verdict"] == "failed":
        return False
    li = s.get("last_iteration", {})
    step = li.get("largest_step_of_stderr")
    if step is None or step > TOL / 10:
        return False
    return not any("at its floor" in r or "froze" in r or "shortened" in r for r in s["reasons"])


def one_case(args):
    build, prog, seed = args
    rng = np.random.default_rng(seed)
    files, settings, name = CASES[prog](rng, seed)
    ref = run(build, prog, files, settings, name, REF)
    good_ref = settled(ref)
    rows = []
    near = {}  # n: the values after n iterations agree with the reference
    for n in [0] + SHORT:
        s = run(build, prog, files, settings, name, n)
        if s is None:
            continue
        near[n] = good_ref and all(
            p["value"] is not None and q["stderr"] is not None and q["stderr"] > 0 and
            abs(p["value"] - q["value"]) <= TOL * q["stderr"] for p, q in zip(s["parameters"], ref["parameters"]))
        if n == 0 or s["verdict"] == "failed":
            continue
        if any("exact" in r for r in s["reasons"]):
            truth = "exact"
        elif near[n] and near.get(n - 1, False):
            truth = "converged"
        elif near[n]:
            truth = "landed"
        else:
            truth = "not"
        li = s["last_iteration"]
        rows.append({"program": prog, "seed": seed, "niter": n, "truth": truth,
                     "chi2_change": abs(li["chi2_change"]) if li.get("chi2_change") is not None else None,
                     "step": li.get("largest_step_of_stderr"), "ratio": li.get("ratio"),
                     "floor": any("at its floor" in r for r in s["reasons"]),
                     "frozen": any("froze" in r or "shortened" in r for r in s["reasons"]),
                     "verdict": s["verdict"], "ref_settled": good_ref})
    return rows


def quantiles(v):
    if not v:
        return "-"
    v = sorted(v)
    pick = lambda q: v[min(len(v) - 1, int(q * (len(v) - 1)))]
    return f"n={len(v)} min {v[0]:.2g} median {pick(0.5):.2g} p99 {pick(0.99):.2g} max {v[-1]:.2g}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--cases", type=int, default=24)
    ap.add_argument("--csv")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    work = [(build, p, seed) for p in CASES for seed in range(a.cases)]
    with Pool(a.jobs) as pool:
        rows = [r for rs in pool.map(one_case, work) for r in rs]
    if a.csv:
        with open(a.csv, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
            w.writeheader()
            w.writerows(rows)
    for prog in list(CASES) + ["all"]:
        sel = [r for r in rows if prog == "all" or r["program"] == prog]
        conv = [r for r in sel if r["truth"] == "converged"]
        other = [r for r in sel if r["truth"] == "not"]
        exact = [r for r in sel if r["truth"] == "exact"]
        print(f"== {prog}: {len(sel)} runs: {len(conv)} truly converged, {len(other)} not, {len(exact)} exact fits "
              f"(noise-free data, CHI2 at the rounding level), "
              f"{len(sel) - len(conv) - len(other) - len(exact)} landed on the answer in their last step")
        for label, group in (("truly converged", conv), ("not converged", other)):
            print(f"  {label}:")
            print("    |CHI2 change|  ", quantiles([r["chi2_change"] for r in group if r["chi2_change"] is not None]))
            print("    step/stderr    ", quantiles([r["step"] for r in group if r["step"] is not None]))
            ratios = [abs(r["ratio"]) for r in group if r["ratio"] is not None]
            print("    at floor", sum(r["floor"] for r in group), " confined (ratio < 1)",
                  sum(q < 1 for q in ratios), " frozen (|ratio| < 1e-6)", sum(q < 1e-6 for q in ratios),
                  " verdict converged", sum(r["verdict"] == "converged" for r in group))
    print("== thresholds (all programs): wrong verdicts, as (truly converged called not, not converged called converged)")
    for cc in (1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4):
        cells = []
        for st in (1e-3, 3e-3, 0.01, 0.03, 0.1):
            fn = fp = 0
            for r in rows:
                ok = (r["chi2_change"] is not None and r["chi2_change"] <= cc and
                      (r["step"] is None or r["step"] <= st) and not r["floor"] and not r["frozen"])
                if r["truth"] == "converged" and not ok:
                    fn += 1
                if r["truth"] == "not" and ok:
                    fp += 1
            cells.append(f"step {st:g}: {fn:3d} {fp:3d}")
        print(f"  CHI2 {cc:g}: " + " | ".join(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
