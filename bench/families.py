#!/usr/bin/python3
"""Writes families of test curves for polident, each curve with its truth.

    families.py OUT_DIR --family NAME|all [--count N] [--seed S]
    families.py --list

Curve i of a family (fixed seeds: the same files on every run and machine)
is OUT_DIR/NAME-NNNN.csv (a header, then s,y or, where the family has a
standard deviation, s,y,sigma), OUT_DIR/NAME-NNNN.truth.json and, for the
classic family's known poles, OUT_DIR/NAME-NNNN.modes.id. With --family all
every family goes to OUT_DIR/NAME/. OUT_DIR must be new, empty or written by
this program before (it holds the marker .families); curves of an earlier,
larger count are removed from it.

The truth: `modes` (the modes to find, in the band fitted, sorted by
position: kind "pair" with position, rho = ln position, xi, a, b, or "real
pole" with position, rho, a; an overdamped pair also lists its two real
poles as `roots`), `out_of_band_modes` (in the data but outside the band:
not modes to find), `known_modes` (given with --modes), `constant`,
`noise` (absolute sigma or a relative fraction), `sigma_column`, `drift`,
`window` ([lo, hi] or null), `counts` (the pairs and real poles to find),
`extra_args` (what polident needs for the curve: --window, --modes) and
`given_args` (the true counts, --pairs and --poles).

The model is that of modes_lib.py. In every family but classic: the
abscissa's unit anywhere from 1e-3 to 1e6 (the centre of the range), points
evenly spaced in log s, a descending sweep on 30 % of the curves, pair
amplitudes a, b and real-pole amplitudes from N(0, 1) (|a| >= 0.2 for a
real pole), the constant from N(0, 1); unless a family says otherwise:
3 to 6 decades, 40 to 100 points a decade (at most 400), 1 to 3 pairs 0.7
decade apart and a quarter decade inside the band, dampings 0.08 to 0.6,
Gaussian noise log-uniform from 0.001 % to 0.5 % of the curve's range (over
the band fitted), and each mode's span over the fitted points (its largest
minus its smallest value) at least 30 times the noise. The terms are broad
(a pair's bump is over a decade wide whatever its damping), so neighbouring
modes are strongly correlated: the noise spans the levels at which most of
a family's modes are determined and those at which few are.

Families:
  classic     the curves of gencurves.py (its seeds, layouts, known poles
              given with --modes): 1 to 4 pairs, dampings 0.08 to 0.6, noise
              0.05 % to 0.5 % of the range.
  poles       1 to 2 real poles beside 1 to 2 pairs, all 0.7 decade apart,
              the real poles 0.4 decade inside the band; no --modes.
  overdamped  1 to 2 pairs with xi 1.05 to 3 (each two real poles) beside
              1 to 2 pairs with xi 0.08 to 0.6, 0.8 decade apart; noise
              0.0001 % to 0.1 % of the range.
  relative    noise sigma = f |y| (f 0.2 % to 2 %, one per curve) with a sigma
              column (f |y| of the measured y, as an instrument reports it);
              1 to 2 pairs a decade apart and half a decade inside, 100 to
              250 points a decade (at most 1000); the curve positive
              throughout (b from 0.3 to 1, a from 0.46 b to 1.54 b, the
              constant 1 % to 5 % of the sum of the b), so |y| spans 20 to
              100 times; each pair's largest value at least 10 sigma there.
  drift       1 to 3 pairs and a drift whose size (its value at the top of
              the range) is 2 % to 10 % of the curve's range, either sign;
              even curves linear in s, d s/s_max (the low-frequency tail of
              modes above the band, or an error growing with frequency), odd
              curves linear in ln s, d ln(s/s_min)/ln(s_max/s_min) (a
              logarithmic sweep at a constant dwell: a drift linear in time).
  cut         even curves: 4 to 6 decades sampled, a window (--window) of 3
              to 4.5 of them whose edge cuts 0.05 to 0.3 decade beside a
              neighbouring pair outside it, 1 to 3 pairs inside (0.7 decade
              from it); odd curves: no window, a pair 0.1 to 0.5 decade
              outside the sampled range beside 1 to 3 pairs inside. The pair
              outside is not a mode to find.
  unknown_pole 1 to 3 pairs and a real pole nobody gives (no --modes) from
              0.2 decade inside to 0.5 decade outside an end of the range,
              0.7 decade from the pairs: a mode to find when inside the
              range, out of band otherwise.
  many        5 to 10 pairs at least 0.5 decade apart (0.7 to 1.1 decade on
              average), dampings 0.05 to 0.4, 400 points; noise 0.00001 % to
              0.01 % of the range (a computed curve).
  close       2 to 3 pairs 0.3 to 0.5 decade apart, dampings 0.05 to 0.3;
              noise 0.0001 % to 0.1 % of the range.
  noisy       noise 1 % to 3 % of the range, 400 points over 3 to 5 decades,
              1 to 2 pairs 1.2 decade apart and a decade inside, each mode's
              span at least 10 times the noise (few modes are determined at
              this noise: the family tests mostly that no answer is
              confidently wrong).
  light       dampings 0.01 to 0.05, 100 to 200 points a decade over 2.5 to
              4 decades (at most 600); noise 0.0001 % to 0.1 % of the range.
  sparse      8 to 15 points a decade.
  amplitudes  2 to 3 pairs, the smallest pair's span 100 times smaller than
              the largest's (a third pair's between them); the noise 1/3000
              to 1/30 of the smallest pair's span (log-uniform).
"""
import argparse
import math
import os
import re
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gencurves  # noqa: E402
from modes_lib import PAIR, POLE, curve_values, mode_values, pair_roots, write_json, write_whole  # noqa: E402

MARKER = ".families"
LN10 = math.log(10.0)


class Redraw(Exception):
    """The draw missed a condition: draw the curve again."""


def grid(rng, decades=(3.0, 6.0), per_decade=(40.0, 100.0), max_points=400, points=None):
    """Log-spaced abscissae: (s, lo10, hi10)."""
    dec = rng.uniform(*decades) if isinstance(decades, tuple) else decades
    n = points or int(min(max_points, round(dec * rng.uniform(*per_decade))))
    centre = rng.uniform(-3.0, 6.0)
    lo, hi = centre - dec / 2, centre + dec / 2
    return 10.0 ** np.linspace(lo, hi, n), lo, hi


def place(rng, n, lo, hi, gap, avoid=(), avoid_gap=0.7):
    """n sorted log10 positions in [lo, hi], gap apart, avoid_gap from avoid."""
    room = hi - lo - (n - 1) * gap
    if room < 0:
        raise Redraw
    for _ in range(1000):
        p = np.sort(rng.uniform(0.0, room, n)) + lo + gap * np.arange(n)
        if all(abs(q - a) >= avoid_gap for q in p for a in avoid):
            return list(p)
    raise Redraw


def pair(rng, pos10, xi_range=(0.08, 0.6), amp=None):
    a, b = amp if amp is not None else rng.normal(0.0, 1.0, 2)
    return {"kind": PAIR, "position": float(10.0 ** pos10), "rho": float(pos10 * LN10),
            "xi": float(rng.uniform(*xi_range)), "a": float(a), "b": float(b)}


def pole(rng, pos10):
    a = rng.normal(0.0, 1.0)
    a = math.copysign(max(abs(a), 0.2), a)
    return {"kind": POLE, "position": float(10.0 ** pos10), "rho": float(pos10 * LN10), "a": float(a)}


def span(v):
    return float(np.max(v) - np.min(v))


def finish(rng, s, modes, *, oob=(), constant=None, drift=None, window=None, frac=(1e-5, 5e-3),
           relative=None, min_ratio=30.0):
    """The curve of the modes with its noise and its truth; Redraw when a
    mode's span is below min_ratio times the noise."""
    truth = {"modes": sorted(modes, key=lambda m: m["position"]),
             "out_of_band_modes": sorted(oob, key=lambda m: m["position"]),
             "known_modes": [],
             "constant": float(rng.normal(0.0, 1.0) if constant is None else constant),
             "drift": drift, "window": window}
    clean = curve_values(s, truth)
    fit = np.ones(s.shape, bool) if window is None else (s >= window[0]) & (s <= window[1])
    sigma_col = None
    if relative is None:
        noise = 10.0 ** rng.uniform(math.log10(frac[0]), math.log10(frac[1])) * span(clean[fit])
        sigma = np.full(s.shape, noise)
        truth["noise"] = {"model": "absolute", "sigma": noise, "fraction_of_range": noise / span(clean[fit])}
    else:
        sigma = relative * np.abs(clean)
        truth["noise"] = {"model": "relative", "fraction": float(relative)}
    for m in truth["modes"] + truth["out_of_band_modes"]:
        v = mode_values(s[fit], m)
        m["span"] = span(v)
        if relative is None:
            ok = m["span"] >= min_ratio * sigma[0]
        else:
            k = int(np.argmax(np.abs(v)))
            ok = abs(v[k]) >= min_ratio * sigma[fit][k]
        if not ok:
            raise Redraw
        if m["kind"] == PAIR and m["xi"] > 1:
            m["roots"] = pair_roots(m)
    y = clean + rng.normal(0.0, 1.0, s.size) * sigma
    if relative is not None:
        sigma_col = relative * np.abs(y)
    return y, sigma_col, truth


# ------------------------------------------------------------ the families
# Each returns (s, y, sigma column or None, truth); Redraw to draw again.


def fam_poles(rng):
    s, lo, hi = grid(rng)
    npairs, npoles = int(rng.integers(1, 3)), int(rng.integers(1, 3))
    pos = place(rng, npairs + npoles, lo + 0.25, hi - 0.25, 0.7)
    kinds = [PAIR] * npairs + [POLE] * npoles
    rng.shuffle(kinds)
    modes = []
    for p, k in zip(pos, kinds):
        if k == POLE and not lo + 0.4 <= p <= hi - 0.4:
            raise Redraw
        modes.append(pair(rng, p) if k == PAIR else pole(rng, p))
    return (s,) + finish(rng, s, modes)


def fam_overdamped(rng):
    s, lo, hi = grid(rng)
    nod, nord = int(rng.integers(1, 3)), int(rng.integers(1, 3))
    pos = place(rng, nod + nord, lo + 0.25, hi - 0.25, 0.8)
    over = np.zeros(nod + nord, bool)
    over[rng.choice(nod + nord, nod, replace=False)] = True
    modes = [pair(rng, p, (1.05, 3.0) if o else (0.08, 0.6)) for p, o in zip(pos, over)]
    return (s,) + finish(rng, s, modes, frac=(1e-6, 1e-3))


def fam_relative(rng):
    s, lo, hi = grid(rng, per_decade=(100.0, 250.0), max_points=1000)
    n = int(rng.integers(1, 3))
    pos = place(rng, n, lo + 0.5, hi - 0.5, 1.0)
    modes = []
    for p in pos:
        b = rng.uniform(0.3, 1.0)
        modes.append(pair(rng, p, amp=(b * rng.uniform(0.3, 1.0) / 0.65, b)))
    top = sum(m["b"] for m in modes)
    const = top * rng.uniform(0.01, 0.05)
    return (s,) + finish(rng, s, modes, constant=const, relative=rng.uniform(0.002, 0.02), min_ratio=10.0)


def fam_drift(rng, i):
    s, lo, hi = grid(rng)
    n = int(rng.integers(1, 4))
    modes = [pair(rng, p) for p in place(rng, n, lo + 0.25, hi - 0.25, 0.7)]
    const = rng.normal(0.0, 1.0)
    size = rng.uniform(0.02, 0.10) * span(curve_values(s, {"modes": modes, "constant": const}))
    size *= rng.choice([-1.0, 1.0])
    if i % 2 == 0:
        drift = {"kind": "s", "d": float(size), "s_ref": float(s.max())}
    else:
        drift = {"kind": "log_s", "d": float(size), "s_lo": float(s.min()), "s_hi": float(s.max())}
    return (s,) + finish(rng, s, modes, constant=const, drift=drift)


def between(s, x10):
    """The geometric midpoint of the two samples around 10^x10."""
    k = int(np.clip(np.searchsorted(s, 10.0 ** x10), 1, s.size - 1))
    return float(math.sqrt(s[k - 1] * s[k]))


def fam_cut(rng, i):
    if i % 2 == 0:
        width = rng.uniform(3.0, 4.5)
        beyond, other = rng.uniform(0.7, 1.5), rng.uniform(0.0, 0.5)
        s, lo, hi = grid(rng, decades=width + beyond + other)
        low_side = rng.uniform() < 0.5
        if low_side:
            w_lo, w_hi = lo + beyond, hi - other
        else:
            w_lo, w_hi = lo + other, hi - beyond
        wl, wh = float(f"{between(s, w_lo):.10g}"), float(f"{between(s, w_hi):.10g}")
        w_lo, w_hi = math.log10(wl), math.log10(wh)
        off = rng.uniform(0.05, 0.3)
        cut = w_lo - off if low_side else w_hi + off
        n = int(rng.integers(1, 4))
        pos = place(rng, n, w_lo + 0.25, w_hi - 0.25, 0.7, avoid=[cut])
        modes = [pair(rng, p) for p in pos]
        y, sig, truth = finish(rng, s, modes, oob=[pair(rng, cut)], window=[wl, wh])
        truth["extra_args"] = ["--window", f"{wl!r}:{wh!r}"]
        return s, y, sig, truth
    s, lo, hi = grid(rng)
    off = rng.uniform(0.1, 0.5)
    out = lo - off if rng.uniform() < 0.5 else hi + off
    n = int(rng.integers(1, 4))
    pos = place(rng, n, lo + 0.25, hi - 0.25, 0.7, avoid=[out])
    return (s,) + finish(rng, s, [pair(rng, p) for p in pos], oob=[pair(rng, out)])


def fam_unknown_pole(rng):
    s, lo, hi = grid(rng)
    off = rng.uniform(-0.2, 0.5)
    at = lo - off if rng.uniform() < 0.5 else hi + off
    n = int(rng.integers(1, 4))
    pos = place(rng, n, lo + 0.25, hi - 0.25, 0.7, avoid=[at])
    p = pole(rng, at)
    inside = s.min() <= p["position"] <= s.max()
    modes = [pair(rng, q) for q in pos]
    return (s,) + finish(rng, s, modes + ([p] if inside else []), oob=[] if inside else [p])


def fam_many(rng):
    n = int(rng.integers(5, 11))
    dec = (n - 1) * rng.uniform(0.7, 1.1) + 0.5 + rng.uniform(0.5, 1.0)
    s, lo, hi = grid(rng, decades=dec, points=400)
    pos = place(rng, n, lo + 0.25, hi - 0.25, 0.5)
    return (s,) + finish(rng, s, [pair(rng, p, (0.05, 0.4)) for p in pos], frac=(1e-7, 1e-4))


def fam_close(rng):
    s, lo, hi = grid(rng)
    n = int(rng.integers(2, 4))
    gaps = rng.uniform(0.3, 0.5, n - 1)
    first = rng.uniform(lo + 0.25, hi - 0.25 - gaps.sum())
    if first < lo + 0.25:
        raise Redraw
    pos = first + np.concatenate([[0.0], np.cumsum(gaps)])
    return (s,) + finish(rng, s, [pair(rng, p, (0.05, 0.3)) for p in pos], frac=(1e-6, 1e-3))


def fam_noisy(rng):
    s, lo, hi = grid(rng, decades=(3.0, 5.0), points=400)
    n = int(rng.integers(1, 3))
    modes = [pair(rng, p) for p in place(rng, n, lo + 1.0, hi - 1.0, 1.2)]
    return (s,) + finish(rng, s, modes, frac=(0.01, 0.03), min_ratio=10.0)


def fam_light(rng):
    s, lo, hi = grid(rng, decades=(2.5, 4.0), per_decade=(100.0, 200.0), max_points=600)
    n = int(rng.integers(1, 4))
    modes = [pair(rng, p, (0.01, 0.05)) for p in place(rng, n, lo + 0.25, hi - 0.25, 0.7)]
    return (s,) + finish(rng, s, modes, frac=(1e-6, 1e-3))


def fam_sparse(rng):
    s, lo, hi = grid(rng, per_decade=(8.0, 15.0))
    n = int(rng.integers(1, 4))
    modes = [pair(rng, p) for p in place(rng, n, lo + 0.25, hi - 0.25, 0.7)]
    return (s,) + finish(rng, s, modes)


def fam_amplitudes(rng):
    s, lo, hi = grid(rng)
    n = int(rng.integers(2, 4))
    pos = place(rng, n, lo + 0.25, hi - 0.25, 0.7)
    modes = [pair(rng, p) for p in pos]
    small = int(rng.integers(0, n))
    spans = [span(mode_values(s, m)) for m in modes]
    big = max(range(n), key=lambda k: spans[k] if k != small else -1.0)
    scale = spans[big] / 100.0 / spans[small]
    modes[small]["a"] *= scale
    modes[small]["b"] *= scale
    for k in range(n):
        if k not in (small, big) and not spans[small] * scale <= spans[k] <= spans[big]:
            f = math.sqrt(spans[big] * spans[small] * scale) / spans[k]
            modes[k]["a"] *= f
            modes[k]["b"] *= f
    const = rng.normal(0.0, 1.0)
    truth = {"modes": modes, "constant": const}
    noise = span(mode_values(s, modes[small])) / 10.0 ** rng.uniform(math.log10(30.0), math.log10(3000.0))
    rel = noise / span(curve_values(s, truth))
    return (s,) + finish(rng, s, modes, constant=const, frac=(rel, rel))


FAMILIES = {
    # name: (fixed seed stream, the function, whether it takes the curve's index)
    "classic": (0, None, False),
    "poles": (1, fam_poles, False),
    "overdamped": (2, fam_overdamped, False),
    "relative": (3, fam_relative, False),
    "drift": (4, fam_drift, True),
    "cut": (5, fam_cut, True),
    "unknown_pole": (6, fam_unknown_pole, False),
    "many": (7, fam_many, False),
    "close": (8, fam_close, False),
    "noisy": (9, fam_noisy, False),
    "light": (10, fam_light, False),
    "sparse": (11, fam_sparse, False),
    "amplitudes": (12, fam_amplitudes, False),
}


def counts_of(truth):
    pairs = sum(1 for m in truth["modes"] if m["kind"] == PAIR)
    return {"pairs": pairs, "poles": len(truth["modes"]) - pairs}


def write_csv(path, s, y, sigma, descending):
    order = np.arange(s.size)[::-1] if descending else np.arange(s.size)
    lines = ["s,y,sigma\n" if sigma is not None else "s,y\n"]
    for k in order:
        if sigma is not None:
            lines.append(f"{s[k]:.10g},{y[k]:.10g},{sigma[k]:.6g}\n")
        else:
            lines.append(f"{s[k]:.10g},{y[k]:.10g}\n")
    write_whole(path, "".join(lines))


def classic_curve(out, name, seed, i):
    """Curve i of gencurves.py with this seed, in its layout."""
    rng = np.random.default_rng([seed, i])
    npairs = int(rng.integers(1, 5))
    s, y, t = gencurves.draw_curve(rng, npairs, 0, True, True)
    layout = gencurves.LAYOUTS[int(rng.integers(0, len(gencurves.LAYOUTS)))]
    curve = f"{name}.{gencurves.EXT[layout]}"
    tmp = os.path.join(out, f".{curve}.tmp")
    gencurves.write_points(tmp, layout, s, y)
    os.replace(tmp, os.path.join(out, curve))
    truth = {"curve": curve, "layout": layout, "seed": [seed, i],
             "modes": [{"kind": PAIR, "position": p["position"], "rho": p["rho"], "xi": p["xi"], "a": p["a"],
                        "b": p["b"], "largest_contribution": p["largest_contribution"]} for p in t["pairs"]],
             "out_of_band_modes": [], "known_modes": [], "constant": t["constant"],
             "noise": {"model": "absolute", "sigma": t["noise"], "fraction_of_range": t["noise_fraction_of_range"]},
             "drift": None, "window": None, "points": t["points"], "descending": t["descending"]}
    if t["known_pole"]:
        kp = t["known_pole"]
        truth["known_modes"] = [{"kind": POLE, "position": kp["position"], "rho": kp["rho"], "a": kp["a"]}]
        tmp = os.path.join(out, f".{name}.modes.id.tmp")
        gencurves.write_modes(tmp, kp)
        os.replace(tmp, os.path.join(out, f"{name}.modes.id"))
        truth["extra_args"] = ["--modes", f"{name}.modes.id"]
    return truth


def one_curve(out, family, seed, i):
    name = f"{family}-{i:04d}"
    stream, fn, indexed = FAMILIES[family]
    if fn is None:
        truth = classic_curve(out, name, seed, i)
    else:
        rng = np.random.default_rng([seed, stream, i])
        for _ in range(1000):
            try:
                s, y, sig, truth = fn(rng, i) if indexed else fn(rng)
                break
            except Redraw:
                continue
        else:
            raise RuntimeError(f"{name}: cannot draw the curve")
        descending = bool(rng.uniform() < 0.3)
        truth["curve"] = f"{name}.csv"
        truth["seed"] = [seed, stream, i]
        truth["points"] = int(s.size)
        truth["descending"] = descending
        write_csv(os.path.join(out, truth["curve"]), s, y, sig, descending)
        truth["sigma_column"] = sig is not None
    truth.setdefault("sigma_column", False)
    truth.setdefault("extra_args", [])
    truth["family"] = family
    truth["counts"] = counts_of(truth)
    truth["given_args"] = ["--pairs", str(truth["counts"]["pairs"]), "--poles", str(truth["counts"]["poles"])]
    write_json(os.path.join(out, f"{name}.truth.json"), truth)


def prepare(out):
    """OUT_DIR made, or checked to be empty or this program's."""
    if os.path.lexists(out) and not os.path.isdir(out):
        sys.exit(f"families: {out} is not a folder: name a new folder")
    os.makedirs(out, exist_ok=True)
    if os.listdir(out) and not os.path.exists(os.path.join(out, MARKER)):
        sys.exit(f"families: {out} holds files this program did not write: name a new or empty folder")
    write_whole(os.path.join(out, MARKER), "curves written by bench/families.py\n")


def remove_stale(out, family, count):
    pat = re.compile(re.escape(family) + r"-(\d{4})\.(csv|txt|tsv|dat|truth\.json|modes\.id)$")
    for f in os.listdir(out):
        m = pat.match(f)
        if m and int(m.group(1)) >= count:
            os.remove(os.path.join(out, f))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out", nargs="?")
    ap.add_argument("--family", help="a family, or all (each in OUT_DIR/NAME/)")
    ap.add_argument("--count", type=int, default=20)
    ap.add_argument("--seed", type=int, default=24)
    ap.add_argument("--list", action="store_true", help="print the families and exit")
    args = ap.parse_args()
    if args.list:
        print("\n".join(FAMILIES))
        return 0
    if not args.out or not args.family:
        ap.error("OUT_DIR and --family are needed (or --list)")
    if args.family != "all" and args.family not in FAMILIES:
        ap.error(f"unknown family {args.family}: one of {', '.join(FAMILIES)} or all (--list)")
    if args.count < 1:
        ap.error("--count must be at least 1")
    prepare(args.out)
    names = list(FAMILIES) if args.family == "all" else [args.family]
    for family in names:
        out = os.path.join(args.out, family) if args.family == "all" else args.out
        if out != args.out:
            prepare(out)
        remove_stale(out, family, args.count)
        for i in range(args.count):
            one_curve(out, family, args.seed, i)
    return 0


if __name__ == "__main__":
    sys.exit(main())
