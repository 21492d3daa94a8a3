#!/usr/bin/python3
"""End-to-end checks that polident's verdict can be trusted.

    trust.py BUILD_DIR CASE

Each case builds its curves here (numpy, fixed seeds) and states what a
scientist relies on: every point count ends with a status and a message;
--starts-only is judged like the classic road, with the same standard
errors; the joint step is not refused for a change its digits cannot hold
and stays replayable; no damping is ever negative; the noise estimate
survives outliers, uneven and repeated abscissae, and an exact curve gets
an exact answer; nothing that is not a number reaches a step.
"""
import glob
import json
import os
import shutil
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, run_case  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
POLIDENT = os.path.join(BUILD, "polident", "polident")
POLFITN0 = os.path.join(BUILD, "polfitn0", "polfitn0")


def pair(s, sk, xi, a, b):
    u = s / sk
    return (a * u + b) / (u * u + 2 * xi * u + 1)


def write(path, s, y, fmt="%.10g"):
    np.savetxt(path, np.c_[s, y], delimiter=",", fmt=fmt, header="s,y", comments="")
    return path


def run(args, cwd):
    return subprocess.run([POLIDENT, "--no-plots"] + args, cwd=cwd, capture_output=True, text=True, check=False)


def result(folder):
    with open(os.path.join(folder, "result.json"), encoding="utf-8") as f:
        return json.load(f)


def two_pairs(s):
    return 0.2 + pair(s, 0.3, 0.15, 1.0, 0.4) + pair(s, 40, 0.25, -0.6, 0.5)


def near(found, truth, pos=0.02, xi=0.1):
    """Every true (position, damping) matched by one returned pair, within
    the given relative errors or 4 of its standard errors."""
    if len(found) != len(truth):
        return False
    for (tp, tx), p in zip(sorted(truth), sorted(found, key=lambda p: p["position"])):
        dp, dx = abs(p["position"] - tp), abs(p["xi"] - tx)
        if dp > max(pos * tp, 4 * (p["position_stderr"] or 0)) or dx > max(xi * tx, 4 * (p["xi_stderr"] or 0)):
            return False
    return True


def case_short_curves(tmp):
    """8 to 12 points, every road: status 0, 1 or 4, always with a message."""
    for m in range(8, 13):
        s = np.logspace(-1, 1, m)
        y = 0.1 + pair(s, 1, 0.3, 1, 0.5) + np.random.default_rng(m).normal(0, 0.001, m)
        curve = write(os.path.join(tmp, f"short{m}.csv"), s, y)
        for extra in ([], ["--pairs", "1"], ["--pairs", "2"], ["--starts-only"], ["--pairs-first"]):
            label = f"{m} points {' '.join(extra) or '(count chosen)'}"
            p = run(["--force", "--out", f"out{m}"] + extra + [curve], tmp)
            check(p.returncode in (0, 1, 4), f"{label}: status {p.returncode}")
            check((p.stderr + p.stdout).strip() != "", f"{label}: no message")
            if p.returncode == 1:
                check("polident: " in p.stderr, f"{label}: status 1 without a message: {p.stderr!r}")
            if extra == ["--pairs", "2"] and m < 10:
                check(p.returncode == 1 and "at least 10 points" in p.stderr,
                      f"{label}: 9 parameters on {m} points: {p.returncode} {p.stderr!r}")


def case_starts_only(tmp):
    """--starts-only has standard errors, the classic step's to its digits, and is judged by the same rules."""
    s = np.logspace(-2, 3, 200)
    curve = write(os.path.join(tmp, "c.csv"), s, two_pairs(s) + np.random.default_rng(1).normal(0, 0.002, 200))
    a = run(["--out", "starts", "--starts-only", curve], tmp)
    b = run(["--out", "steps", curve], tmp)
    check(a.returncode == 0 and b.returncode == 0, f"statuses {a.returncode}, {b.returncode}: {a.stderr} {b.stderr}")
    ra, rb = result(os.path.join(tmp, "starts")), result(os.path.join(tmp, "steps"))
    check(ra["verdict"] == "identified", f"--starts-only: {ra['verdict']} {ra['reasons']}")
    check(ra["constant_stderr"] is not None, "--starts-only: no standard error of the constant")
    for pa, pb in zip(ra["pairs"], rb["pairs"]):
        for key, tol in (("position", 1e-3), ("rho", 1e-3), ("xi", 1e-3), ("a", 2e-2), ("b", 2e-2)):
            se_a, se_b = pa[key + "_stderr"], pb[key + "_stderr"]
            check(se_a is not None and se_a > 0, f"--starts-only: no {key}_stderr")
            if se_a and se_b:
                check(abs(se_a / se_b - 1) < tol, f"{key}_stderr: in-process {se_a:.6g}, polfitn0 {se_b:.6g}")
        check(abs(pa["position"] / pb["position"] - 1) < 1e-6, "the two roads give other positions")
    # A pair too small to be determined: the same refusal on both roads.
    y = two_pairs(s) + pair(s, 3, 0.4, 0.004, 0.0) + np.random.default_rng(2).normal(0, 0.002, 200)
    curve = write(os.path.join(tmp, "weak.csv"), s, y)
    a = run(["--out", "weak-starts", "--starts-only", "--pairs", "3", curve], tmp)
    b = run(["--out", "weak-steps", "--pairs", "3", curve], tmp)
    check(a.returncode == 4 and b.returncode == 4, f"an undetermined pair: statuses {a.returncode}, {b.returncode}")
    for folder in ("weak-starts", "weak-steps"):
        r = result(os.path.join(tmp, folder))
        check(any(t.startswith("pair ") for t in r["reasons"]), f"{folder}: no pair is refused: {r['reasons']}")


def fixed_point_family():
    """Sixty draws of a two-pair curve (pairs 0.9 decade apart, noise 1e-4 to
    1e-2) on which the joint step used to settle only in its last digits."""
    rng = np.random.default_rng(7)
    for family in range(5):
        m = int(rng.integers(60, 400))
        s = np.logspace(-2, 3, m)
        p1 = 10 ** rng.uniform(-1.5, 0.5)
        p2 = p1 * 10 ** rng.uniform(0.8, 2)
        base = 0.2 + pair(s, p1, rng.uniform(0.05, 0.6), 1.0, 0.4) + pair(s, p2, rng.uniform(0.05, 0.6), -0.6, 0.5)
        draws = [base + np.random.default_rng(1000 + k + 100 * family).normal(0, 10 ** rng.uniform(-4, -2), m)
                 for k in range(60)]
    return s, draws


def case_fixed_point(tmp):
    """No refusal for a results file that only changes below its digits; every step folder replays."""
    s, draws = fixed_point_family()
    curves = [write(os.path.join(tmp, f"d{k:02d}.csv"), s, y) for k, y in enumerate(draws)]
    p = run(["--quiet", "--jobs", "2", "--pairs", "2", "--out", "many"] + curves, tmp)
    check(p.returncode in (0, 4), f"status {p.returncode}: {p.stderr[-300:]}")
    changing = 0
    for folder in sorted(glob.glob(os.path.join(tmp, "many", "*.polident"))):
        r = result(folder)
        changing += any("still changes" in t for t in r["reasons"])
        step = os.path.join(folder, "steps", "01-polfitn0-joint")
        again = os.path.join(tmp, "again")
        shutil.rmtree(again, ignore_errors=True)
        shutil.copytree(step, again)
        with open(os.path.join(again, "stdout.txt"), "w", encoding="ascii") as out:
            subprocess.run([POLFITN0], cwd=again, stdout=out, stderr=subprocess.DEVNULL, check=False)
        with open(os.path.join(step, "resu.idn"), "rb") as f1, open(os.path.join(again, "resu.idn"), "rb") as f2:
            same = f1.read() == f2.read()
        cycle = any("last of its nine digits" in n for n in r["notes"])
        check(same or cycle, f"{os.path.basename(folder)}: the step gives another resu.idn when run again")
    check(changing == 0, f"{changing} of 60 curves refused because the results file still changes")


def case_dampings(tmp):
    """A curve no sum of stable pairs fits (|H(j w)| of a light resonance): never a negative damping."""
    w = np.logspace(-1, 1, 200)
    for k, zeta in enumerate((0.01, 0.05)):
        y = np.abs(1 / (1 - w**2 + 2j * zeta * w)) * (1 + np.random.default_rng(3).normal(0, 0.002, 200))
        curve = write(os.path.join(tmp, f"h{k}.csv"), w, y)
        for extra in ([], ["--pairs", "2"], ["--starts-only"]):
            label = f"zeta {zeta} {' '.join(extra)}"
            p = run(["--force", "--out", f"h{k}"] + extra + [curve], tmp)
            check(p.returncode == 4, f"{label}: status {p.returncode}")
            r = result(os.path.join(tmp, f"h{k}"))
            check(all(q["xi"] >= 0 for q in r["pairs"]), f"{label}: negative damping {r['pairs']}")
            check(all(x > 0 for t in r["count_trials"] for x in t["dampings"]), f"{label}: a trial with xi <= 0")
            for reason in r["reasons"]:
                check(" -" not in reason.split("within")[-1] if "within" in reason else True,
                      f"{label}: a negative relative error: {reason}")


def case_noise(tmp):
    """The noise estimate: an outlier is named, not fitted; uneven and repeated abscissae; one pair too few."""
    sigma = 0.006
    rng = np.random.default_rng(11)
    s = np.logspace(-2, 3, 200)
    y = two_pairs(s) + rng.normal(0, sigma, 200)
    y[120] += 50 * sigma
    curve = write(os.path.join(tmp, "outlier.csv"), s, y)
    p = run(["--out", "outlier", curve], tmp)
    r = result(os.path.join(tmp, "outlier"))
    check(p.returncode == 4 and len(r["pairs"]) == 2, f"outlier: status {p.returncode}, {len(r['pairs'])} pairs")
    check(near(r["pairs"], [(0.3, 0.15), (40, 0.25)]), f"outlier: pairs {r['pairs']}")
    # Line 122: the header, then the 121st point (index 120).
    named = [t for t in r["reasons"] if "line 122" in t and f"s = {s[120]:.4g}" in t]
    check(len(named) == 1 and len(r["reasons"]) == 1, f"outlier: reasons {r['reasons']}")
    check(abs(r["noise"] / sigma - 1) < 0.25, f"outlier: noise {r['noise']:.3g} for {sigma}")

    su = np.sort(10 ** rng.uniform(-2, 3, 200))
    curve = write(os.path.join(tmp, "uneven.csv"), su, two_pairs(su) + rng.normal(0, sigma, 200))
    p = run(["--out", "uneven", curve], tmp)
    r = result(os.path.join(tmp, "uneven"))
    check(abs(r["noise"] / sigma - 1) < 0.25, f"uneven: noise {r['noise']:.3g} for {sigma}")
    check(p.returncode == 0 and near(r["pairs"], [(0.3, 0.15), (40, 0.25)]), f"uneven: {r['verdict']} {r['reasons']}")
    p = run(["--out", "uneven-one", "--pairs", "1", curve], tmp)
    r = result(os.path.join(tmp, "uneven-one"))
    check(p.returncode == 4 and any("above the noise" in t for t in r["reasons"]),
          f"uneven, one pair too few: {p.returncode} {r['reasons']}")

    sd = np.repeat(np.logspace(-2, 3, 100), 2)
    curve = write(os.path.join(tmp, "twice.csv"), sd, two_pairs(sd) + rng.normal(0, sigma, 200))
    p = run(["--out", "twice", curve], tmp)
    r = result(os.path.join(tmp, "twice"))
    check(abs(r["noise"] / sigma - 1) < 0.25, f"repeated abscissae: noise {r['noise']:.3g} for {sigma}")
    check(p.returncode == 0, f"repeated abscissae: {r['verdict']} {r['reasons']}")


def case_exact(tmp):
    """A curve without noise, in all its digits: identified, with its own pairs."""
    s = np.logspace(-2, 2, 200)
    y = 0.5 + pair(s, 0.1, 0.2, 1, 0.5) + pair(s, 10, 0.1, 0.5, 0.3)
    curve = write(os.path.join(tmp, "exact.csv"), s, y, fmt="%.17g")
    for extra in ([], ["--pairs", "2"], ["--starts-only"]):
        label = " ".join(extra) or "count chosen"
        p = run(["--force", "--out", "exact"] + extra + [curve], tmp)
        r = result(os.path.join(tmp, "exact"))
        check(p.returncode == 0, f"exact, {label}: {r['verdict']} {r['reasons']}")
        check(near(r["pairs"], [(0.1, 0.2), (10, 0.1)], 1e-6, 1e-6), f"exact, {label}: pairs {r['pairs']}")


def case_not_finite(tmp):
    """A mode list beyond the points and a step-shaped curve: a message, never a non-finite value in a step."""
    s = np.logspace(-2, 2, 200)
    curve = write(os.path.join(tmp, "c.csv"), s, 0.5 + pair(s, 0.1, 0.2, 1, 0.5))
    for rho in ("800", "-800"):
        modes = os.path.join(tmp, f"modes{rho}.id")
        with open(modes, "w", encoding="ascii") as f:
            f.write(f"1\n2\n{rho}\n0.3\n1\n0.5\n")
        p = run(["--force", "--out", "m", "--modes", modes, curve], tmp)
        check(p.returncode == 1 and "rho = " + rho in p.stderr and "decades from the points" in p.stderr,
              f"--modes rho {rho}: {p.returncode} {p.stderr!r}")
    y = np.where(s < 1, 1.0, 0.0) + np.random.default_rng(1).normal(0, 0.001, 200)
    curve = write(os.path.join(tmp, "step.csv"), s, y)
    for extra in ([], ["--pairs", "1"], ["--pairs", "4"], ["--pairs-first"], ["--pairs-first", "--pairs", "3"]):
        label = f"step curve {' '.join(extra)}"
        p = run(["--force", "--out", "st"] + extra + [curve], tmp)
        check(p.returncode == 4, f"{label}: status {p.returncode}: {p.stderr[-200:]}")
        for path in glob.glob(os.path.join(tmp, "st", "steps", "**", "*"), recursive=True):
            if os.path.isfile(path) and not path.endswith(".json"):
                with open(path, encoding="ascii", errors="replace") as f:
                    text = f.read().lower()
                check("nan" not in text and "inf" not in text.replace("info", ""),
                      f"{label}: {os.path.relpath(path, tmp)} holds a value that is not a number")


if __name__ == "__main__":
    run_case(globals())
