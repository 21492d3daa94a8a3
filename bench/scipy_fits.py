#!/usr/bin/python3
"""The fits of the whole-program benchmark done by scipy.optimize.least_squares.

    scipy_fits.py BUILD_DIR [--reps N] [--cpu C] [--only PROGRAM[/CASE]]...

For every fitting case of cases.py the same fit (the program's model and
parametrisation, the same data and fit window, the same start values and the
same fitted parameters, the analytic Jacobian) is solved by least_squares
in this process (method "trf"), and timed: once with its default tolerances
(it runs to its own convergence), once allowed as many evaluations of the
model as the program made (its evaluations traced, "CHI2, CHI2INIT, CHI2L ",
and one at the start). The program is run on the case as a whole process,
interleaved with the fits, as programs.py runs it. Printed: the median time
of a run of the program and of each least_squares call, their ratios to the
program's, and the evaluations least_squares made.

Needs numpy and scipy (the Debian packages python3-numpy, python3-scipy).
"""
import argparse
import math
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np
import scipy.optimize

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402
import programs  # noqa: E402

C10 = cases.C10


def single(v):
    return float(np.float32(v))


def numbers(path):
    """Every number of a file, line by line (the labels after them dropped)."""
    out = []
    with open(path) as f:
        for line in f:
            vals = []
            for tok in line.replace(",", " ").split():
                try:
                    vals.append(float(tok.replace("d", "e").replace("D", "e")))
                except ValueError:
                    break
            out.append(vals)
    return out


def window(x, lo, hi):
    """i1, i2 (0-based, inclusive) as the programs choose them."""
    i1, i2 = 0, len(x) - 1
    for i, xi in enumerate(x):
        if xi < lo:
            i1 = i + 1
        if xi <= hi:
            i2 = i
    return i1, i2


class Problem:
    def __init__(self, fun, jac, x0):
        self.fun, self.jac, self.x0 = fun, jac, np.asarray(x0, dtype=float)


def npair_curve(d):
    recs = numbers(os.path.join(d, "id.dat"))
    n = int(recs[0][0])
    flat = [v for r in recs[1:] for v in r]
    x = np.array(flat[0:2 * n:2]) * C10
    y = np.array(flat[1:2 * n:2])
    return x, y


def polfitn_problem(d):
    """TQP (normalised amplitudes), the flagged positions and dampings, TC;
    the start of IFLAG = 0 (no amplitude, the interval midpoints, dampings 1,
    no constant): the program's pre-fit and full fit are one fit here."""
    s = numbers(os.path.join(d, "input.idn"))
    ipp, lo, hi = int(s[0][0]), s[2][0] * C10, s[2][1] * C10
    z = [(single(C10 * r[0]), single(C10 * r[1]), int(r[2]), int(r[3])) for r in s[3:3 + ipp]]
    x, y = npair_curve(d)
    i1, i2 = window(x, lo, hi)
    x, y = x[i1:i2 + 1], y[i1:i2 + 1]
    namp = 2 * ipp
    rho0 = np.array([(a + b) * 0.5 for a, b, _, _ in z])
    xi0 = np.ones(ipp)
    fr = np.array([f for _, _, f, _ in z], dtype=bool)
    fx = np.array([f for _, _, _, f in z], dtype=bool)
    E = np.exp(np.outer(x, np.arange(namp)))  # exp((j-1)*x)
    E2 = E * E

    def unpack(t):
        tqp = t[:namp]
        rho, xi = rho0.copy(), xi0.copy()
        k = namp
        rho[fr] = t[k:k + fr.sum()]
        k += fr.sum()
        xi[fx] = t[k:k + fx.sum()]
        return tqp, rho, xi, t[-1]

    def parts(t):
        tqp, rho, xi, tc = unpack(t)
        u = x[:, None] - rho[None, :]
        den2 = np.cosh(u) + xi[None, :]
        D = 1.0 / np.prod(2 * np.exp(x)[:, None] * den2, axis=1)
        FN = E2.T @ (D * D)
        e = E * (tqp / np.sqrt(FN))[None, :]
        return tqp, tc, u, den2, D, FN, e

    def fun(t):
        _, tc, _, _, D, _, e = parts(t)
        return y - (tc + D * e.sum(axis=1))

    def jac(t):
        _, _, u, den2, D, FN, e = parts(t)
        DR = np.sinh(u) * D[:, None] / den2
        DX = -D[:, None] / den2
        cols = [-(E * D[:, None]) / np.sqrt(FN)[None, :]]
        for Dk, flags in ((DR, fr), (DX, fx)):
            DN = E2.T @ (D[:, None] * Dk)  # half the derivative of FN
            dv = -(Dk * e.sum(axis=1)[:, None] - D[:, None] * (e @ (DN / FN[:, None])))
            cols.append(dv[:, flags])
        cols.append(-np.ones((len(x), 1)))
        return np.hstack(cols)

    x0 = np.concatenate([np.zeros(namp), rho0[fr], xi0[fx], [0.0]])
    return Problem(fun, jac, x0)


def polfitn0_problem(d):
    """TQ, the positions (IFPOLE >= 1), the dampings (IFPOLE = 2), TC, from
    resu.idn (IFLAG = 2) and the weighted-mean constant."""
    s = numbers(os.path.join(d, "input.idn"))
    ipp, lo, hi = int(s[0][0]), s[2][0] * C10, s[2][1] * C10
    flags = np.array([int(r[2]) for r in s[3:3 + ipp]])
    r = numbers(os.path.join(d, "resu.idn"))
    rho0, xi0, tq0 = np.array(r[0][:ipp]), np.array(r[1][:ipp]), np.array(r[2][:2 * ipp])
    x, y = npair_curve(d)
    i1, i2 = window(x, lo, hi)
    x, y = x[i1:i2 + 1], y[i1:i2 + 1]
    namp = 2 * ipp
    E = np.exp(np.outer(x, np.arange(namp)))
    fr, fx = flags >= 1, flags == 2

    def unpack(t):
        rho, xi = rho0.copy(), xi0.copy()
        k = namp
        rho[fr] = t[k:k + fr.sum()]
        k += fr.sum()
        xi[fx] = t[k:k + fx.sum()]
        return t[:namp], rho, xi, t[-1]

    def pq(t):
        tq, rho, xi, tc = unpack(t)
        u = x[:, None] - rho[None, :]
        ex, den2 = np.exp(u), np.cosh(u) + xi[None, :]
        P = np.prod(2 * ex * den2, axis=1)
        return tq, rho, xi, tc, ex, den2, P, E @ tq

    def fun(t):
        _, _, _, tc, _, _, P, Q = pq(t)
        return y - Q / P - tc

    def jac(t):
        _, _, xi, _, ex, den2, P, Q = pq(t)
        g = (Q * (1.0 / P))[:, None]
        cols = [-E * (1.0 / P)[:, None], (-(ex + xi[None, :]) * g / den2)[:, fr], (g / den2)[:, fx],
                -np.ones((len(x), 1))]
        return np.hstack(cols)

    _, _, _, _, _, _, P, Q = pq(np.concatenate([tq0, rho0[fr], xi0[fx], [0.0]]))
    tc0 = np.sum(y - Q / P) / len(x)
    return Problem(fun, jac, np.concatenate([tq0, rho0[fr], xi0[fx], [tc0]]))


def cpl_curve(d):
    recs = numbers(os.path.join(d, "cpl.dat"))
    n = int(recs[0][0])
    flat = [v for r in recs[1:] for v in r]
    return np.array(flat[0:2 * n:2]), np.array(flat[1:2 * n:2])


def polfit2_problem(d):
    """TA, TB, TC, TRHO, TXI from fstappr.id2 (IFLAG = 1) and the start rules."""
    s = numbers(os.path.join(d, "input.id2"))
    lo, hi = s[2][0], s[3][0]
    f = numbers(os.path.join(d, "fstappr.id2"))
    x, y = cpl_curve(d)
    x = np.log(x)
    i1, i2 = window(x, lo, hi)
    x, y = x[i1:i2 + 1], y[i1:i2 + 1]

    def terms(t):
        u = x - t[3]
        D = (np.cosh(u) + t[4]) * 2
        e = np.exp(-u)
        return u, D, e, 1 / D, e / D

    def fun(t):
        _, _, _, p, q = terms(t)
        return y - t[0] * p - t[1] * q - t[2]

    def jac(t):
        u, D, e, p, q = terms(t)
        ta, tb, txi = t[0], t[1], t[4]
        drho = 2 * np.sinh(u) / D / D * ta + (e * txi + 1) * 2 / D / D * tb
        dxi = -(2 / D / D) * ta - (2 * e / D / D) * tb
        return np.column_stack([-p, -q, -np.ones_like(x), -drho, -dxi])

    tc = min(y[0], y[-1])
    tb = y[0] - y[-1]
    ta = y.max() - (tb + tc)
    t0 = np.array([ta, tb, tc, f[0][0], f[1][0]])
    _, _, _, p, q = terms(t0)
    t0[2] = np.mean(y - (ta * p + tb * q))
    return Problem(fun, jac, t0)


def polfit2e_problem(d):
    """TA, TB, TLAMBDA, TMU from the automatic first approximation (iappr = 0)."""
    s = numbers(os.path.join(d, "input.id2"))
    lo, hi = s[2][0], s[3][0]
    x, y = cpl_curve(d)
    y = y * 23.8
    i1, i2 = window(x, lo, hi)
    x, y = x[i1:i2 + 1], y[i1:i2 + 1]

    def fun(t):
        return y - t[0] * np.exp(-t[2] * x) - t[1] * np.exp(-t[3] * x)

    def jac(t):
        e1, e2 = np.exp(-t[2] * x), np.exp(-t[3] * x)
        return np.column_stack([-e1, -e2, t[0] * x * e1, t[1] * x * e2])

    lam = 2.0 / (lo + hi)
    mu = lam / 2.0
    ta = y.max() * 9.0 / 10.0
    tb = ta / 9.0
    return Problem(fun, jac, [math.exp(x[0] * lam) * ta, math.exp(x[0] * mu) * tb, lam, mu])


def polfit1_problem(d):
    """TA, TB, TC and every point's X(i), Y(i), from the two fits through the origin."""
    s = numbers(os.path.join(d, "input.id1"))
    sigtc = s[2][0]
    recs = numbers(os.path.join(d, "Vertic_horiz_cloud_relat.dat"))
    n = int(recs[0][0])
    c = np.array([v for r in recs[1:] for v in r][:6 * n]).reshape(n, 6)
    xobs, sigx = c[:, 5] - c[:, 4], np.sqrt(c[:, 2] ** 2 + c[:, 1] ** 2)
    yobs, sigy, zobs, sigz = c[:, 4], c[:, 1], c[:, 3], c[:, 0]

    def fun(t):
        ta, tb, tc, X, Y = t[0], t[1], t[2], t[3:3 + n], t[3 + n:]
        return np.concatenate([[tc / sigtc], (zobs - ta * X - tb * Y - tc) / sigz, (X - xobs) / sigx,
                               (Y - yobs) / sigy])

    def jac(t):
        ta, tb, X, Y = t[0], t[1], t[3:3 + n], t[3 + n:]
        J = np.zeros((3 * n + 1, 2 * n + 3))
        J[0, 2] = 1 / sigtc
        rows = np.arange(n)
        J[1 + rows, 0] = -X / sigz
        J[1 + rows, 1] = -Y / sigz
        J[1 + rows, 2] = -1 / sigz
        J[1 + rows, 3 + rows] = -ta / sigz
        J[1 + rows, 3 + n + rows] = -tb / sigz
        J[1 + n + rows, 3 + rows] = 1 / sigx
        J[1 + 2 * n + rows, 3 + n + rows] = 1 / sigy
        return J

    w = 1 / sigz ** 2
    ta = np.sum(zobs * xobs * w) / np.sum(xobs ** 2 * w)
    tb = np.sum(zobs * yobs * w) / np.sum(yobs ** 2 * w)
    return Problem(fun, jac, np.concatenate([[ta, tb, 0.0], xobs, yobs]))


PROBLEMS = {"polfitn": polfitn_problem, "polfitn0": polfitn0_problem, "polfit2": polfit2_problem,
            "polfit2e": polfit2e_problem, "polfit1": polfit1_problem}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--reps", type=int, default=7)
    ap.add_argument("--cpu", type=int)
    ap.add_argument("--only", action="append", default=[])
    args = ap.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="polfit_scipy_")
    print(f"# {build}, {args.reps} runs each, cpu {args.cpu if args.cpu is not None else 'any'}, "
          f"load {os.getloadavg()[0]:.2f}, numpy {np.__version__}, scipy {scipy.__version__}")
    print(f"{'case':30} {'program ms':>11} {'evals':>5} | {'converged ms':>12} {'ratio':>6} {'nfev':>5} | "
          f"{'same evals ms':>13} {'ratio':>6} {'nfev':>5}")
    for program, name, writer in cases.cases():
        if program not in PROBLEMS:
            continue
        if args.only and not any(sel in (program, f"{program}/{name}") for sel in args.only):
            continue
        case_dir = os.path.join(work, "cases", program, name)
        os.makedirs(case_dir)
        writer(case_dir)
        problem = PROBLEMS[program](case_dir)
        exe = os.path.join(build, program, program)
        run = os.path.join(work, "run")
        prog_t, fit_t, same_t = [], [], []
        evals = 0
        for _ in range(args.reps):
            programs.fresh(case_dir, run)
            stdout = os.path.join(work, "stdout")
            t, status = programs.timed_run([exe], run, stdout)
            if status != 0:
                sys.exit(f"{exe} on {name}: status {status}")
            prog_t.append(t)
            with open(stdout, errors="replace") as f:
                evals = 1 + sum(1 for line in f if line.startswith(" CHI2, CHI2INIT, CHI2L"))
            t0 = time.perf_counter()
            res = scipy.optimize.least_squares(problem.fun, problem.x0, jac=problem.jac, method="trf")
            fit_t.append(time.perf_counter() - t0)
            t0 = time.perf_counter()
            same = scipy.optimize.least_squares(problem.fun, problem.x0, jac=problem.jac, method="trf",
                                                max_nfev=evals)
            same_t.append(time.perf_counter() - t0)
        p, f, g = statistics.median(prog_t), statistics.median(fit_t), statistics.median(same_t)
        print(f"{program + '/' + name:30} {p * 1e3:11.2f} {evals:5d} | {f * 1e3:12.2f} {f / p:6.2f} {res.nfev:5d} | "
              f"{g * 1e3:13.2f} {g / p:6.2f} {same.nfev:5d}", flush=True)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
