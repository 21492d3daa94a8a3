#!/usr/bin/python3
"""The fixed cases of the whole-program benchmark.

    cases.py DIR        writes every case to DIR/<program>/<case>/ (the input
                        files of one run) and lists them, "program case" a line

Each case is a typical run of its program on a synthetic curve (or point
cloud) with a little noise from a fixed seed, so that every call writes the
same files. Besides the typical cases there are the capacity runs: polfitn
with 10 pairs on 100 points for 50 iterations, polfit1 on 133 points.
The same module gives the SciPy comparison (scipy_fits.py) its fits.
"""
import math
import os
import random
import sys

C10 = 2.3025851249694824  # ln 10 in single precision, as the programs use it


def pair_term(t, rho, xi, a, b):
    """The multiplicity-2 mode term at log-abscissa t."""
    u = t - rho
    d = (math.cosh(u) + xi) * 2
    return a / d + b * math.exp(-u) / d


def pole_term(t, rho, a):
    """The multiplicity-1 mode term at log-abscissa t."""
    return a / (math.exp(t - rho) + 1)


def num(v):
    return repr(float(v))


def write(path, lines):
    with open(path, "w") as f:
        for line in lines:
            f.write(line + "\n")


# Each case: program, name, and its parameters. The N-pair cases name their
# pairs (position as a base-10 logarithm, damping, a, b), the window (base-10
# logarithms) and the iterations.
def pairs_curve(n, lo, hi, pairs, const, noise, seed):
    rng = random.Random(seed)
    pts = []
    for i in range(n):
        x = lo + (hi - lo) * i / (n - 1)
        t = x * C10
        y = const + sum(pair_term(t, r * C10, xi, a, b) for r, xi, a, b in pairs)
        pts.append((x, y + rng.gauss(0.0, noise)))
    return pts


def spread_pairs(k, lo, hi, seed):
    """k pairs with positions spread evenly over [lo, hi] (base-10 logarithms)."""
    rng = random.Random(seed)
    out = []
    for j in range(k):
        r = lo + (hi - lo) * (j + 0.5) / k
        out.append((r, 0.3 + 0.5 * rng.random(), 0.5 + rng.random(), rng.uniform(-0.5, 0.5)))
    return out


NPAIR_CASES = [
    # program, name, pairs, points, iterations, window (base-10 logarithms)
    ("polfitn", "typical-2pairs", spread_pairs(2, -1.0, 1.0, 21), 60, 10, (-2.5, 2.5)),
    ("polfitn", "typical-4pairs", spread_pairs(4, -1.5, 1.5, 22), 100, 20, (-2.5, 2.5)),
    ("polfitn", "capacity-10pairs", spread_pairs(10, -2.0, 2.0, 23), 100, 50, (-2.5, 2.5)),
    # polfitn0 fits its amplitudes unscaled: a narrower window keeps the
    # powers of the abscissa within reach of the solver (no column scaling).
    ("polfitn0", "typical-2pairs", spread_pairs(2, -0.6, 0.6, 24), 60, 10, (-1.5, 1.5)),
    ("polfitn0", "typical-3pairs", spread_pairs(3, -0.8, 0.8, 25), 100, 20, (-1.5, 1.5)),
]


def npair_case(d, pairs, npts, niter, seed, lo, hi):
    """A curve of pairs for polfitn, started from the intervals (IFLAG = 0)."""
    pts = pairs_curve(npts, lo, hi, pairs, 0.1, 0.002, seed)
    write(os.path.join(d, "id.dat"), [f"{npts}"] + [f"{num(x)} {num(y)}" for x, y in pts])
    write(os.path.join(d, "modes.id"), ["0"])
    width = (hi - lo) / len(pairs)
    lines = [f"{len(pairs)}", f"{niter}", f"{lo - 0.01} {hi + 0.01}"]
    for j in range(len(pairs)):
        # The interval of each position: its slice of the window; the start
        # is its midpoint.
        z1 = lo + width * j
        z2 = z1 + width
        lines.append(f"{num(z1)} {num(z2)} 1 1")
    lines.append("0")
    write(os.path.join(d, "input.idn"), lines)


def polymul(p, q):
    out = [0.0] * (len(p) + len(q) - 1)
    for i, a in enumerate(p):
        for j, b in enumerate(q):
            out[i + j] += a * b
    return out


def polfitn0_amplitudes(pairs):
    """The pairs (natural-log position, damping, a, b) as polfitn0's model:
    the sum of (a*s + b)/(s^2 + 2*xi*s + 1), s = exp(x - rho), is Q/P with
    Q = sum of TQ(j)*exp((j-1)*x); returns TQ(1..2*IPP)."""
    quads = [[1.0, 2 * xi * math.exp(-r), math.exp(-2 * r)] for r, xi, _a, _b in pairs]
    q = [0.0] * (2 * len(pairs))
    for k, (r, _xi, a, b) in enumerate(pairs):
        term = [b, a * math.exp(-r)]
        for m, quad in enumerate(quads):
            if m != k:
                term = polymul(term, quad)
        for j, c in enumerate(term):
            q[j] += c
    return q


def polfitn0_case(d, pairs, npts, niter, seed, lo, hi):
    """A curve of polfitn0's own model, started from resu.idn (IFLAG = 2) with
    the positions and dampings a little off and the amplitudes as made."""
    natural = [(r * C10, xi, a, b) for r, xi, a, b in pairs]
    tq = polfitn0_amplitudes(natural)
    rng = random.Random(seed)
    pts = []
    for i in range(npts):
        x = lo + (hi - lo) * i / (npts - 1)
        t = x * C10
        pole = 1.0
        for r, xi, _a, _b in natural:
            s_ = math.exp(t - r)
            pole *= s_ * s_ + 2 * xi * s_ + 1
        y = 0.1 + sum(c * math.exp(j * t) for j, c in enumerate(tq)) / pole
        pts.append((x, y + rng.gauss(0.0, 0.002)))
    write(os.path.join(d, "id.dat"), [f"{npts}"] + [f"{num(x)} {num(y)}" for x, y in pts])
    write(os.path.join(d, "modes.id"), ["0"])
    lines = [f"{len(pairs)}", f"{niter}", f"{lo - 0.01} {hi + 0.01}"]
    for r, _xi, _a, _b in pairs:
        lines.append(f"{num(r - 0.4)} {num(r + 0.4)} 2")
    lines.append("2")
    write(os.path.join(d, "input.idn"), lines)
    write(os.path.join(d, "resu.idn"), [
        " ".join(num(r + 0.03) for r, _xi, _a, _b in natural) + "    rho",
        " ".join(num(xi * 1.05) for _r, xi, _a, _b in natural) + "    xi",
        " ".join(num(c) for c in tq) + "    amplitudes"])


def polfit2_case(d, npts, niter, seed):
    # Started from fstappr.id2, a little off the pair the curve holds.
    rng = random.Random(seed)
    rho, xi, a, b, c = 0.3, 0.4, 0.8, 0.5, 0.2
    lines = [f"{npts}"]
    for i in range(npts):
        t = -4.0 + 8.0 * i / (npts - 1)  # natural logarithm of the abscissa
        y = c + pair_term(t, rho, xi, a, b) + rng.gauss(0.0, 0.002)
        lines.append(f"{num(math.exp(t))} {num(y)}")
    write(os.path.join(d, "cpl.dat"), lines)
    write(os.path.join(d, "modes.id"), ["0"])
    write(os.path.join(d, "fstappr.id2"), [num(rho + 0.4), num(xi + 0.2)])
    write(os.path.join(d, "input.id2"), ["5", f"{niter}", "-3.9", "3.9", "1"])


def polfit2e_case(d, npts, niter, seed):
    rng = random.Random(seed)
    ta, tl, tb, tm = 1.2, 1.5, 0.6, 0.25
    lines = [f"{npts}"]
    for i in range(npts):
        x = 0.1 + 10.0 * i / (npts - 1)
        y = ta * math.exp(-tl * x) + tb * math.exp(-tm * x) + rng.gauss(0.0, 0.002)
        lines.append(f"{num(x)} {num(y)}")
    write(os.path.join(d, "cpl.dat"), lines)
    write(os.path.join(d, "modes.id"), ["0"])
    write(os.path.join(d, "input.id2"), ["4", f"{niter}", "0.05", "10.2", "0"])


def polfit1_case(d, ndata, niter, seed):
    rng = random.Random(seed)
    ta, tb, tc = 0.8, 1.3, 0.4
    lines = [f"{ndata}"]
    for _ in range(ndata):
        sz, s5, s6 = 0.1, 0.05, 0.3
        y = rng.uniform(1.0, 5.0)      # column 5
        x = rng.uniform(0.5, 6.0)      # column 6 - column 5
        z = ta * x + tb * y + tc
        lines.append(" ".join(num(v) for v in (
            sz, s5, s6, z + rng.gauss(0.0, sz), y + rng.gauss(0.0, s5), x + y + rng.gauss(0.0, s6))))
    write(os.path.join(d, "Vertic_horiz_cloud_relat.dat"), lines)
    write(os.path.join(d, "input.id1"), ["3", f"{niter}", "10."])
    write(os.path.join(d, "modes.id"), ["0"])


def polstrip_case(d, npts, seed):
    pts = pairs_curve(npts, -3.0, 3.0, spread_pairs(3, -2.0, 2.0, seed), 0.1, 0.002, seed)
    write(os.path.join(d, "id.dat"), [f"{npts}"] + [f"{num(x)} {num(y)}" for x, y in pts])
    modes = ["4", "1", "0.5", "0.3"]
    for r, xi, a, b in spread_pairs(3, -2.0, 2.0, seed):
        modes += ["2", num(r * C10), num(xi), num(a), num(b)]
    write(os.path.join(d, "modes.id"), modes)


def cases():
    """(program, case, writer) for every case."""
    out = []
    for k, (program, name, pairs, npts, niter, (lo, hi)) in enumerate(NPAIR_CASES):
        make = npair_case if program == "polfitn" else polfitn0_case
        out.append((program, name, lambda d, m=make, q=pairs, n=npts, it=niter, s=100 + k, a=lo, b=hi:
                    m(d, q, n, it, s, a, b)))
    out.append(("polfit2", "typical-60", lambda d: polfit2_case(d, 60, 8, 31)))
    out.append(("polfit2", "typical-100", lambda d: polfit2_case(d, 100, 12, 32)))
    out.append(("polfit2e", "typical-50", lambda d: polfit2e_case(d, 50, 8, 41)))
    out.append(("polfit2e", "typical-100", lambda d: polfit2e_case(d, 100, 12, 42)))
    out.append(("polfit1", "typical-30", lambda d: polfit1_case(d, 30, 5, 51)))
    out.append(("polfit1", "capacity-133", lambda d: polfit1_case(d, 133, 5, 52)))
    out.append(("polstrip", "typical-200", lambda d: polstrip_case(d, 200, 61)))
    out.append(("polstrip", "typical-1000", lambda d: polstrip_case(d, 1000, 62)))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: cases.py DIR")
    for program, name, writer in cases():
        d = os.path.join(sys.argv[1], program, name)
        os.makedirs(d, exist_ok=True)
        writer(d)
        print(program, name)


if __name__ == "__main__":
    main()
