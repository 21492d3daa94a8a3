#!/usr/bin/python3
"""End-to-end checks of the modes polident finds beyond pairs alone.

    modes.py BUILD_DIR CASE

Each case builds its curve here (numpy, fixed seeds) from a known truth and
checks what a scientist reads in result.json and modes.id: real poles as
modes of their own, an overdamped pair as its two real poles, a weighted fit
of a curve with a standard-deviation column (and the column ignored or
assumed on request), a drift and a cut window as terms that are never modes,
many pairs, counts given (modes beyond the points as terms), and the stability
data.
"""
import json
import math
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, run_case  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
POLIDENT = os.path.join(BUILD, "polident", "polident")


def pair(s, sk, xi, a, b):
    u = s / sk
    return (a * u + b) / (u * u + 2 * xi * u + 1)


def pole(s, sr, a):
    return a / (1 + s / sr)


def write(path, columns, header="f,H"):
    np.savetxt(path, np.column_stack(columns), delimiter=",", header=header, comments="", fmt="%.10g")
    return path


def identify(tmp, name, columns, args=(), header="f,H"):
    curve = write(os.path.join(tmp, name + ".csv"), columns, header)
    out = os.path.join(tmp, name + ".polident")
    p = subprocess.run([POLIDENT, "--quiet", "--no-plots", *args, "--out", out, "--", curve], capture_output=True,
                       text=True, check=False)
    if not os.path.exists(os.path.join(out, "result.json")):
        check(False, f"{name}: no result.json (status {p.returncode}): {p.stderr.strip()}")
        return None, None
    with open(os.path.join(out, "result.json"), encoding="utf-8") as f:
        r = json.load(f)
    return p.returncode, r


def within(got, true, rel, se=None, k=3.0):
    """got within rel of true, or within k of its standard error."""
    return abs(got / true - 1) <= rel or (se is not None and abs(got - true) <= k * se)


def kinds(r):
    return [m["kind"] for m in r["modes"]]


S = np.logspace(-2, 3, 300)
TWO = dict(c=0.3, pairs=[(0.2, 0.15, 0.8, 0.5), (20, 0.2, -0.4, 0.6)])


def two_pairs(s):
    return TWO["c"] + sum(pair(s, *p) for p in TWO["pairs"])


def check_two_pairs(name, r, rel=0.01):
    pairs = [m for m in r["modes"] if m["kind"] == "pair"]
    check(len(pairs) == 2, f"{name}: two pairs ({kinds(r)})")
    for got, (sk, xi, _, _) in zip(pairs, TWO["pairs"]):
        check(within(got["position"], sk, rel, got["position_stderr"]), f"{name}: pair at {got['position']} (truth {sk})")
        check(within(got["xi"], xi, 5 * rel, got["xi_stderr"]), f"{name}: damping {got['xi']} (truth {xi})")


def case_real_poles(tmp):
    # A pair and a real pole from the curve alone: each a mode of its kind,
    # the pole in modes.id as a multiplicity-1 entry; counts given agree.
    rng = np.random.default_rng(5)
    y = 0.1 + pair(S, 0.2, 0.15, 0.8, 0.5) + pole(S, 30, 0.7) + rng.normal(0, 1e-4, S.size)
    for args, chosen_by in (((), "noise level"), (("--pairs", "1", "--poles", "1"), "given")):
        rc, r = identify(tmp, "pole" + str(len(args)), [S, y], args)
        if r is None:
            continue
        check(rc == 0 and r["verdict"] == "identified", f"pole {args}: identified (status {rc}, {r['reasons']})")
        check(r["pairs_chosen_by"] == chosen_by, f"pole {args}: chosen by {r['pairs_chosen_by']}")
        check(kinds(r) == ["pair", "real pole"], f"pole {args}: a pair then a real pole ({kinds(r)})")
        if kinds(r) != ["pair", "real pole"]:
            continue
        p = r["modes"][1]
        check(within(p["position"], 30, 0.01, p["position_stderr"]) and within(p["a"], 0.7, 0.01, p["a_stderr"]),
              f"pole {args}: the pole ({p['position']}, a {p['a']})")
        check(abs(p["rho"] - math.log(p["position"])) < 1e-12, f"pole {args}: rho is ln position")
        check(len(r["pairs"]) == 1 and len(r["poles"]) == 1, f"pole {args}: pairs and poles listed apart")
        with open(os.path.join(tmp, "pole" + str(len(args)) + ".polident", "modes.id"), encoding="utf-8") as f:
            words = [line.split() for line in f]
        mults = [w[0] for w in words if len(w) > 1 and w[1] in ("pair", "real")]
        check(mults == ["2", "1"], f"pole {args}: modes.id holds a pair and a multiplicity-1 entry ({mults})")
        at = [i for i, w in enumerate(words) if len(w) > 1 and w[1] == "real"]
        check(bool(at) and abs(float(words[at[0] + 1][0]) - p["rho"]) < 1e-9, f"pole {args}: modes.id's rho")


def case_overdamped(tmp):
    # A pair with xi = 2 is two real poles: their product is s_k^2 and their
    # sum 2 xi s_k; never an overdamped pair in the answer.
    rng = np.random.default_rng(6)
    y = 0.1 + pair(S, 0.2, 0.15, 0.8, 0.5) + pair(S, 20, 2.0, 0.3, 0.6) + rng.normal(0, 1e-4, S.size)
    rc, r = identify(tmp, "over", [S, y])
    if r is None:
        return
    check(rc == 0 and r["verdict"] == "identified", f"overdamped: identified (status {rc}, {r['reasons']})")
    check(kinds(r) == ["pair", "real pole", "real pole"], f"overdamped: a pair and two poles ({kinds(r)})")
    check(all(m["xi"] < 1 for m in r["modes"] if m["kind"] == "pair"), "overdamped: no pair with xi >= 1")
    poles = [m["position"] for m in r["modes"] if m["kind"] == "real pole"]
    if len(poles) == 2:
        check(within(math.sqrt(poles[0] * poles[1]), 20, 0.02), f"overdamped: poles' geometric mean ({poles})")
        check(within((poles[0] + poles[1]) / 2, 2.0 * 20, 0.02), f"overdamped: poles' mean ({poles})")
    # Asked for pairs alone, the poles are overdamped pairs again: each two
    # neighbouring poles one pair (any grouping is the same curve).
    truth = [(0.03, 2.5, 0.6, 0.4), (1.0, 0.2, -0.5, 0.5), (40, 1.8, 0.4, 0.6)]
    y = 0.1 + sum(pair(S, *p) for p in truth) + rng.normal(0, 1e-4, S.size)
    rc, r = identify(tmp, "over_given", [S, y], ("--pairs", "3", "--poles", "0"))
    if r is None:
        return
    check(rc == 0 and kinds(r) == ["pair"] * 3, f"overdamped, pairs given: three pairs ({kinds(r)}, status {rc})")
    for got, (sk, xi, _, _) in zip(r["modes"], truth):
        check(within(got["position"], sk, 0.02, got["position_stderr"]) and within(got["xi"], xi, 0.05, got["xi_stderr"]),
              f"overdamped, pairs given: the pair at {got['position']}, xi {got['xi']} (truth {sk}, {xi})")


def case_weights(tmp):
    # Relative noise with its sigma column: a weighted fit, chi2 near the
    # points' count, standard errors that hold the truth; the column
    # ignored on request, sigma proportional to |y| assumed on request.
    rng = np.random.default_rng(7)
    y0 = two_pairs(S)
    sigma = 0.01 * np.abs(y0)
    y = y0 + rng.normal(0, 1, S.size) * sigma
    rc, r = identify(tmp, "weighted", [S, y, sigma], header="f,H,sigma")
    if r is not None:
        check(rc == 0 and r["verdict"] == "identified", f"weights: identified (status {rc}, {r['reasons']})")
        check(r["weights"] == "column" and r["stderr_scaling"] == "reduced chi2", "weights: column, scaled errors")
        check(0.7 < r["reduced_chi2"] < 1.4, f"weights: reduced chi2 of the weighted fit ({r['reduced_chi2']})")
        check_two_pairs("weights", r, rel=0.05)
    rc, r = identify(tmp, "ignored", [S, y, sigma], ("--weights", "none"), header="f,H,sigma")
    if r is not None:
        check(r["weights"] == "none" and r["reduced_chi2"] < 1e-3, f"weights none: unweighted ({r['weights']})")
    rc, r = identify(tmp, "relative", [S, y], ("--weights", "relative"))
    if r is not None:
        check(rc == 0 and r["weights"] == "relative", f"weights relative: {r['weights']} (status {rc})")
        check_two_pairs("weights relative", r, rel=0.05)


def case_drift(tmp):
    # A drift linear in log s is a term of its own, not bent into the pairs
    # and never a mode.
    rng = np.random.default_rng(8)
    y = two_pairs(S) + 0.02 * np.log10(S / S[0]) + rng.normal(0, 1e-4, S.size)
    rc, r = identify(tmp, "drift", [S, y])
    if r is None:
        return
    check(rc == 0 and r["verdict"] == "identified", f"drift: identified (status {rc}, {r['reasons']})")
    check_two_pairs("drift", r)
    drift = [t for t in r["out_of_band"] if t["kind"] == "drift"]
    check(len(drift) == 1 and within(drift[0]["amplitude"], 0.02, 0.02, drift[0]["amplitude_stderr"]),
          f"drift: the drift term ({drift})")


def case_window(tmp):
    # A window that cuts off a third pair above it: what the pair leaves in
    # the window goes into out-of-band terms; the modes are the two inside.
    rng = np.random.default_rng(9)
    y = two_pairs(S) + pair(S, 400, 0.1, 0.3, 0.4) + rng.normal(0, 1e-4, S.size)
    rc, r = identify(tmp, "cut", [S, y], ("--window", "0.01:100"))
    if r is None:
        return
    check(rc == 0 and r["verdict"] == "identified", f"window: identified (status {rc}, {r['reasons']})")
    check_two_pairs("window", r)
    check(all(0.01 <= m["position"] <= 100 for m in r["modes"]), f"window: every mode within it ({kinds(r)})")
    check(any(t["kind"] == "upper" for t in r["out_of_band"]), "window: an upper out-of-band term")


def case_many_pairs(tmp):
    # Seven pairs a decade apart over seven decades, thinned to polfitn0's
    # capacity: every pair found, cross-checked by classic steps in groups.
    rng = np.random.default_rng(10)
    s = np.logspace(-3, 4, 800)
    truth = [(p, 0.08 + 0.02 * k, 0.3 * (-1) ** k, 0.4 + 0.05 * k) for k, p in enumerate(np.logspace(-2.5, 3.5, 7))]
    y = 0.1 + sum(pair(s, *t) for t in truth) + rng.normal(0, 1e-4, s.size)
    rc, r = identify(tmp, "many", [s, y])
    if r is None:
        return
    check(rc == 0 and r["verdict"] == "identified", f"many: identified (status {rc}, {r['reasons']})")
    check(kinds(r) == ["pair"] * 7, f"many: seven pairs ({kinds(r)})")
    for got, (sk, xi, _, _) in zip(r["modes"], truth):
        check(within(got["position"], sk, 0.02, got["position_stderr"]) and within(got["xi"], xi, 0.1, got["xi_stderr"]),
              f"many: pair at {got['position']}, xi {got['xi']} (truth {sk}, {xi})")
    check(len(r["steps"]) >= 2 and all(st["status"] == 0 for st in r["steps"]), "many: cross-checks in groups")


def case_counts_given(tmp):
    # Counts given hold the modes within the points: a real pole beyond them
    # is an out-of-band term beside the pairs given, and fewer pairs than
    # the curve holds keep the strongest.
    rng = np.random.default_rng(12)
    y = two_pairs(S) + pole(S, 5000, 0.5) + rng.normal(0, 1e-4, S.size)
    rc, r = identify(tmp, "given", [S, y], ("--pairs", "2", "--poles", "0"))
    if r is not None:
        check(rc == 0 and r["pairs_chosen_by"] == "given", f"counts given: status {rc}, {r['pairs_chosen_by']}")
        check_two_pairs("counts given", r)
        check(any(t["kind"] == "upper" for t in r["out_of_band"]), f"counts given: no upper term ({r['out_of_band']})")
    y = TWO["c"] + pair(S, 0.2, 0.15, 0.8, 0.5) + pair(S, 20, 0.2, -0.04, 0.06) + rng.normal(0, 1e-4, S.size)
    rc, r = identify(tmp, "fewer", [S, y], ("--pairs", "1"))
    if r is not None:
        inside = [m for m in r["modes"] if m["kind"] == "pair"]
        check(len(inside) == 1 and within(inside[0]["position"], 0.2, 0.05), f"one pair given: {kinds(r)} {inside}")


def case_stability(tmp):
    # The stability data: every model tried, the one taken last holding the
    # answer's modes, marked stable where the model before had them.
    rng = np.random.default_rng(11)
    y = two_pairs(S) + rng.normal(0, 1e-4, S.size)
    rc, r = identify(tmp, "stable", [S, y])
    if r is None:
        return
    st = r["stability"]
    check(rc == 0 and len(st) >= 2, f"stability: models tried ({len(st)})")
    taken = [t for t in st if t["taken"]]
    check(bool(taken) and taken[-1]["modes_count"] == len(r["modes"]), "stability: the last model taken is the answer")
    check(len(r["count_trials"]) == len(st), "stability: one entry per count tried")
    last = taken[-1]["modes"] if taken else []
    check(any(m["stable"] for m in st[-1]["modes"]) or any(m["stable"] for m in last),
          "stability: the answer's modes stand in the model after it")
    for m in last:
        check(any(within(m["position"], sk, 0.01) for sk, _, _, _ in TWO["pairs"]), f"stability: mode at {m['position']}")


if __name__ == "__main__":
    run_case(globals())
