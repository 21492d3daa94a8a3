#!/usr/bin/python3
"""Writes realistic test curves for polident, each with its truth.

    gencurves.py OUT_DIR [--count N] [--seed S] [--pairs K] [--points M]
                         [--layouts LIST] [--no-pole] [--ascending]

For curve i (fixed seed: the same files on every run and machine) it writes
OUT_DIR/cNNNN.<ext> (the points), OUT_DIR/cNNNN.truth.json (the parameters
the curve was made from) and, when the curve holds a known real pole,
OUT_DIR/cNNNN.modes.id (that pole, in the mode-list layout, for --modes).

The model: y(s) = C + sum over pairs k of (a_k u + b_k)/(u^2 + 2 xi_k u + 1)
with u = s/s_k, plus (sometimes) a known real pole a/(s/s_p + 1), plus
Gaussian noise. Drawn per curve:
  - 1 to 4 pairs (or exactly --pairs), positions at least 0.7 decade apart,
    inside the sampled range, dampings 0.08 to 0.6;
  - the noise 0.05 % to 0.5 % of the curve's range, and each pair's largest
    contribution over the points at least 30 times the noise;
  - 40 to 100 points a decade over 3 to 6 decades, at most 400 points
    (or exactly --points spread over 3 to 6 decades);
  - the abscissa's unit anywhere from 1e-3 to 1e6 (the centre of the range);
  - a known real pole on 30 % of the curves, a descending sweep on 30 %;
  - the layout: CSV with a header, blanks with # comments, tabs,
    semicolons with decimal commas, the suite's id.dat or cpl.dat.
"""
import argparse
import json
import math
import os
import sys

import numpy as np

LAYOUTS = ["csv", "blank", "tab", "semicolon", "iddat", "cpldat"]
EXT = {"csv": "csv", "blank": "txt", "tab": "tsv", "semicolon": "csv", "iddat": "dat", "cpldat": "dat"}


def pair_term(s, sk, xi, a, b):
    u = s / sk
    return (a * u + b) / (u * u + 2 * xi * u + 1)


def pole_term(s, sp, a):
    return a / (s / sp + 1)


def draw_positions(rng, n, lo, hi):
    """n log10 positions in [lo, hi], pairwise at least 0.7 decade apart."""
    for _ in range(10000):
        p = np.sort(rng.uniform(lo, hi, n))
        if n == 1 or np.min(np.diff(p)) >= 0.7:
            return p
    raise RuntimeError("cannot place the pairs")


def draw_curve(rng, npairs, npoints_fixed, allow_pole, allow_descending):
    decades = rng.uniform(3.0, 6.0)
    if npoints_fixed:
        npts = npoints_fixed
    else:
        per_decade = rng.uniform(40.0, 100.0)
        npts = int(min(400, round(decades * per_decade)))
    centre = rng.uniform(-3.0, 6.0)
    lo, hi = centre - decades / 2, centre + decades / 2
    x10 = np.linspace(lo, hi, npts)
    s = 10.0 ** x10
    # Pairs need room: keep positions a quarter decade inside the range,
    # and the 0.7-decade spacing must fit.
    while 0.7 * (npairs - 1) > decades - 0.5:
        npairs -= 1
    pos10 = draw_positions(rng, npairs, lo + 0.25, hi - 0.25)
    xis = rng.uniform(0.08, 0.6, npairs)
    for _ in range(1000):
        amps = rng.normal(0.0, 1.0, (npairs, 2))
        const = rng.normal(0.0, 1.0)
        pole = None
        if allow_pole and rng.uniform() < 0.3:
            pole = (10.0 ** rng.uniform(lo - 0.5, hi + 0.5), rng.normal(0.0, 1.0))
        clean = np.full(npts, const)
        contrib = []
        for k in range(npairs):
            c = pair_term(s, 10.0 ** pos10[k], xis[k], amps[k, 0], amps[k, 1])
            contrib.append(np.max(np.abs(c)))
            clean += c
        if pole:
            clean += pole_term(s, pole[0], pole[1])
        frac = rng.uniform(0.0005, 0.005)
        noise = frac * (np.max(clean) - np.min(clean))
        if min(contrib) >= 30 * noise:
            break
    else:
        raise RuntimeError("cannot draw amplitudes")
    y = clean + rng.normal(0.0, noise, npts)
    descending = bool(allow_descending and rng.uniform() < 0.3)
    truth = {
        "constant": float(const),
        "noise": float(noise),
        "noise_fraction_of_range": float(frac),
        "points": int(npts),
        "decades": float(decades),
        "descending": descending,
        "pairs": [
            {"position": float(10.0 ** pos10[k]), "rho": float(pos10[k] * math.log(10.0)),
             "xi": float(xis[k]), "a": float(amps[k, 0]), "b": float(amps[k, 1]),
             "largest_contribution": float(contrib[k])}
            for k in range(npairs)
        ],
        "known_pole": None if pole is None else {"position": float(pole[0]), "rho": float(math.log(pole[0])),
                                                 "a": float(pole[1])},
    }
    order = np.arange(npts)[::-1] if descending else np.arange(npts)
    return s[order], y[order], truth


# Per layout: the header, then the line of one point (s, y).
POINT_LINES = {
    "csv": ("frequency,response\n", lambda s, y: f"{s:.10g},{y:.10g}\n"),
    "blank": ("# a measured response\n# s  y\n", lambda s, y: f"  {s:.10g}   {y:.10g}\n"),
    "tab": ("s\ty\n", lambda s, y: f"{s:.10g}\t{y:.10g}\n"),
    "semicolon": ("Frequenz;Antwort\n", lambda s, y: f"{s:.10g};{y:.10g}\n".replace(".", ",")),
    "iddat": ("{n}   Nombre de points\n", lambda s, y: f"{math.log10(s):.10g} {y:.10g}\n"),
    "cpldat": ("{n}   npts\n", lambda s, y: f"{s:.10g} {y:.10g}\n"),
}


def write_points(path, layout, s, y):
    header, line = POINT_LINES[layout]
    with open(path, "w", encoding="ascii") as f:
        f.write(header.format(n=len(s)))
        for a, b in zip(s, y):
            f.write(line(a, b))


def write_modes(path, pole):
    with open(path, "w", encoding="ascii") as f:
        f.write("1            number of entries\n1            a real pole, known\n")
        f.write(f"{pole['rho']:.10g}   rho\n{pole['a']:.10g}   a\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--seed", type=int, default=18)
    ap.add_argument("--pairs", type=int, default=0, help="exactly this many pairs (default: 1 to 4)")
    ap.add_argument("--points", type=int, default=0, help="exactly this many points")
    ap.add_argument("--layouts", default=",".join(LAYOUTS))
    ap.add_argument("--no-pole", action="store_true")
    ap.add_argument("--ascending", action="store_true")
    args = ap.parse_args()
    layouts = args.layouts.split(",")
    for lay in layouts:
        if lay not in LAYOUTS:
            sys.exit(f"gencurves: unknown layout {lay}")
    os.makedirs(args.out, exist_ok=True)
    for i in range(args.count):
        rng = np.random.default_rng([args.seed, i])
        npairs = args.pairs if args.pairs else int(rng.integers(1, 5))
        s, y, truth = draw_curve(rng, npairs, args.points, not args.no_pole, not args.ascending)
        layout = layouts[int(rng.integers(0, len(layouts)))]
        name = f"c{i:04d}"
        curve = f"{name}.{EXT[layout]}"
        write_points(os.path.join(args.out, curve), layout, s, y)
        truth["curve"] = curve
        truth["layout"] = layout
        truth["seed"] = [args.seed, i]
        if truth["known_pole"]:
            truth["modes"] = f"{name}.modes.id"
            write_modes(os.path.join(args.out, truth["modes"]), truth["known_pole"])
        with open(os.path.join(args.out, f"{name}.truth.json"), "w", encoding="ascii") as f:
            json.dump(truth, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
