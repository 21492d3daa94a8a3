#!/usr/bin/python3
"""The standard errors of a run summary against an independent computation.

    stderr_check.py PROGRAM CASE_DIR

Reads the run's input files and its summary from CASE_DIR/expected/files,
evaluates the program's model here (numpy, written from the model's
definition, not from the program's code) at the summary's final values,
forms the Jacobian of the weighted residuals by central differences and
the standard errors sqrt(diag((J'J)^-1) * CHI2 / (M - N)), and compares them
with the summary's, which come from the program's own covariance. Every
parameter must be fitted (the checked cases fit them all). The program's
covariance is that of its last iteration, formed at the values that
iteration started from, a last step away from the final ones (in a
converged run less than 0.01 of a standard error): the standard errors
agree within a relative 1e-4 (central differences alone give about 1e-9).
Exit status 0 when every one does, 1 otherwise.
"""
import json
import math
import os
import sys

import numpy as np

C10 = float(np.float32(math.log(10.0)))  # ln 10 in single precision, as the programs take it


def values(line, k):
    """The first k numbers of a record (a comment may follow them)."""
    return [float(w.replace("D", "E").replace("d", "e")) for w in line.replace(",", " ").split()[:k]]


def records(path, k):
    with open(path) as f:
        return [values(line, k) for line in f]


def curve(path, k=2):
    """A curve file: its count, then one point of k values a record."""
    with open(path) as f:
        lines = f.read().splitlines()
    n = int(values(lines[0], 1)[0])
    return np.array([values(line, k) for line in lines[1:1 + n]])


def polfit2(files, s, p):
    xy = curve(os.path.join(files, "cpl.dat"))
    i1, i2 = s["window"]["first"], s["window"]["last"]
    x, y = np.log(xy[i1 - 1:i2, 0]), xy[i1 - 1:i2, 1]
    ta, tb, tc, trho, txi = p
    u = x - trho
    d = 2 * (np.cosh(u) + txi)
    return y - ta / d - tb * np.exp(-u) / d - tc


def npair_window(files, s):
    xy = curve(os.path.join(files, "id.dat"))
    i1, i2 = s["window"]["first"], s["window"]["last"]
    return xy[i1 - 1:i2, 0] * C10, xy[i1 - 1:i2, 1]


def split_npair(p, ipp):
    return p[:2 * ipp], p[2 * ipp:3 * ipp], p[3 * ipp:4 * ipp], p[4 * ipp]


def polfitn(files, s, p):
    """TC + sum of TQP(j) phi_j / sqrt(FN(j)), FN(j) the squared norm of phi_j over the window."""
    x, y = npair_window(files, s)
    ipp = (len(p) - 1) // 4
    tqp, trho, txi, tc = split_npair(p, ipp)
    den = np.ones_like(x)
    for k in range(ipp):
        den = den * 2 * np.exp(x) * (np.cosh(x - trho[k]) + txi[k])
    model = np.full_like(x, tc)
    for j in range(2 * ipp):
        phi = np.exp(j * x) / den
        model += tqp[j] * phi / math.sqrt(np.sum(phi * phi))
    return y - model


def polfitn0(files, s, p):
    """TC + Q/P, P = prod 2 exp(x - TRHO) (cosh(x - TRHO) + TXI), Q = sum TQ(j) exp((j-1) x)."""
    x, y = npair_window(files, s)
    ipp = (len(p) - 1) // 4
    tq, trho, txi, tc = split_npair(p, ipp)
    den = np.ones_like(x)
    for k in range(ipp):
        den = den * 2 * np.exp(x - trho[k]) * (np.cosh(x - trho[k]) + txi[k])
    num = sum(tq[j] * np.exp(j * x) for j in range(2 * ipp))
    return y - num / den - tc


def polfit2e(files, s, p):
    xy = curve(os.path.join(files, "cpl.dat"))
    i1, i2 = s["window"]["first"], s["window"]["last"]
    x, y = xy[i1 - 1:i2, 0], xy[i1 - 1:i2, 1] * 23.8  # the ordinates as the program scales them
    ta, tb, lam, mu = p
    return y - ta * np.exp(-lam * x) - tb * np.exp(-mu * x)


def polfit1(files, s, p):
    """Every equation: the prior on TC, then per point Z, X and Y (the order does not matter here)."""
    sigtc = records(os.path.join(files, "input.id1"), 1)[2][0]
    pts = curve(os.path.join(files, "Vertic_horiz_cloud_relat.dat"), 6)
    sigz, s5, s6, zobs, c5, c6 = pts.T
    xobs, yobs, sigx, sigy = c6 - c5, c5, np.sqrt(s6 * s6 + s5 * s5), s5
    n = len(zobs)
    ta, tb, tc = p[:3]
    x, yv = p[3:3 + n], p[3 + n:3 + 2 * n]
    return np.concatenate([[tc / sigtc], (zobs - ta * x - tb * yv - tc) / sigz, (x - xobs) / sigx, (yv - yobs) / sigy])


MODELS = {"polfit2": polfit2, "polfitn": polfitn, "polfitn0": polfitn0, "polfit2e": polfit2e, "polfit1": polfit1}


def main():
    prog, case = sys.argv[1], sys.argv[2]
    files = os.path.join(case, "expected", "files")
    with open(os.path.join(files, prog + ".json")) as f:
        s = json.load(f)
    model = MODELS[prog]
    p = np.array([q["value"] for q in s["parameters"]])
    n, m = len(p), s["points"]
    r = model(files, s, p)
    if len(r) != m:
        print(f"{prog}: the model gives {len(r)} residuals for {m} points")
        return 1
    jac = np.empty((m, n))
    for j in range(n):
        h = 1e-6 * max(abs(p[j]), 1e-2)
        up, down = p.copy(), p.copy()
        up[j] += h
        down[j] -= h
        jac[:, j] = (model(files, s, up) - model(files, s, down)) / (2 * h)
    chi2 = s["chi2"][-1]
    se = np.sqrt(np.diag(np.linalg.inv(jac.T @ jac)) * chi2 / (m - n))
    worst = 0.0
    for q, e in zip(s["parameters"], se):
        rel = abs(q["stderr"] - e) / e
        worst = max(worst, rel)
        print(f"  {q['name']:10s} summary {q['stderr']:.10e}  here {e:.10e}  relative difference {rel:.1e}")
    ok = worst <= 1e-4
    print(f"{prog} {os.path.basename(case)}: {'ok' if ok else 'FAIL'}: largest relative difference {worst:.1e}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
