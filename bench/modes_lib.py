"""What families.py, score_modes.py, run_modes.py and anchor_modes.py share.

The model of a curve (t = ln s):
  y(s) = C + sum of the pairs (a u + b)/(u^2 + 2 xi u + 1), u = s/s_k
           + sum of the real poles a/(1 + s/s_r)
           + the drift, when the curve has one:
               kind "s":     d s/s_ref (linear in s)
               kind "log_s": d ln(s/s_lo)/ln(s_hi/s_lo) (linear in ln s)
           + the known modes (fixed).
A pair is fitted as (rho, ln xi, a, b), a real pole as (rho, a): a standard
error of rho or of ln xi is the relative standard error of the position or
of the damping.

A pair with xi >= 1 is two real poles: with r = xi -+ sqrt(xi^2 - 1),
  (a u + b)/((u + r1)(u + r2)) = a1/(1 + s/(r1 s_k)) + a2/(1 + s/(r2 s_k)),
  a1 = (b - a r1)/(r1 (r2 - r1)), a2 = (a r2 - b)/(r2 (r2 - r1));
and any two real poles are one pair: s_k = sqrt(s_1 s_2),
xi = (s_1 + s_2)/(2 s_k), a = (a_1 s_1 + a_2 s_2)/s_k, b = a_1 + a_2.
"""
import hashlib
import json
import math
import os
import sys

import numpy as np
from scipy.optimize import least_squares, linear_sum_assignment
from scipy.special import expit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from curveio import read_points  # noqa: E402

PAIR, POLE = "pair", "real pole"
FOUND_POS, FOUND_XI = 0.02, 0.10  # found: position within 2 %, damping within 10 %
DET_POS, DET_XI = 0.01, 0.05  # determined: relative standard errors at most 1 % and 5 %
WRONG_SE = 4.0  # confidently wrong: beyond 4 of its standard errors
CALIB_SE = 2.0  # calibration: the truth within 2 reported standard errors
NO_MATCH = 1e6  # cost of a match across kinds (never made)


# ---------------------------------------------------------------- curves


def read_curve(path):
    """(s, y, sigma or None), sorted by s. Any layout of gencurves.py; a
    third column (the standard deviation) in the layouts with a header."""
    with open(path, encoding="ascii") as f:
        lines = [ln.strip() for ln in f if ln.strip() and not ln.lstrip().startswith("#")]
    head = lines[0].split()
    if head[-1] in ("points", "npts"):
        s, y = read_points(path)
        return s, y, None
    rows = []
    for ln in lines:
        if ";" in ln:
            parts = [p.replace(",", ".") for p in ln.split(";")]
        elif "\t" in ln:
            parts = [p.replace(",", ".") for p in ln.split("\t")]
        else:
            parts = ln.replace(",", " ").split()
        try:
            rows.append([float(p) for p in parts])
        except ValueError:
            continue
    width = min(len(r) for r in rows)
    vals = np.array([r[:width] for r in rows])
    order = np.argsort(vals[:, 0], kind="stable")
    vals = vals[order]
    sigma = vals[:, 2] if width >= 3 else None
    return vals[:, 0], vals[:, 1], sigma


def file_digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def write_whole(path, text):
    """Writes text to path through a temporary beside it, renamed into place."""
    tmp = os.path.join(os.path.dirname(path) or ".", f".{os.path.basename(path)}.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def write_json(path, obj, indent=1):
    write_whole(path, json.dumps(obj, indent=indent) + "\n")


def load_truths(curves_dir):
    """[(truth, curve folder)] of every *.truth.json in curves_dir or in its
    immediate subfolders (one per family), sorted by family then name."""
    out = []
    for root in [curves_dir] + sorted(os.path.join(curves_dir, d) for d in os.listdir(curves_dir)):
        if not os.path.isdir(root):
            continue
        for name in sorted(os.listdir(root)):
            if name.endswith(".truth.json"):
                with open(os.path.join(root, name), encoding="utf-8") as f:
                    out.append((json.load(f), root))
    out.sort(key=lambda tr: (tr[0].get("family", ""), tr[0]["curve"]))
    return out


def fitted_points(truth, folder):
    """(s, y, sigma) of the points the curve's fit uses (its window)."""
    s, y, sigma = read_curve(os.path.join(folder, truth["curve"]))
    if truth.get("window"):
        lo, hi = truth["window"]
        keep = (s >= lo) & (s <= hi)
        s, y = s[keep], y[keep]
        sigma = sigma[keep] if sigma is not None else None
    return s, y, sigma


# ---------------------------------------------------------------- terms


def pair_term(s, sk, xi, a, b):
    u = s / sk
    return (a * u + b) / (u * u + 2 * xi * u + 1)


def pole_term(s, sr, a):
    return a * expit(-np.log(s / sr))


def drift_basis(s, drift):
    if drift["kind"] == "s":
        return s / drift["s_ref"]
    return np.log(s / drift["s_lo"]) / math.log(drift["s_hi"] / drift["s_lo"])


def mode_values(s, m):
    if m["kind"] == PAIR:
        return pair_term(s, m["position"], m["xi"], m["a"], m["b"])
    return pole_term(s, m["position"], m["a"])


def curve_values(s, truth):
    """The clean curve of a truth at s."""
    y = np.full(s.shape, float(truth["constant"]))
    for m in truth["modes"] + truth.get("out_of_band_modes", []) + truth.get("known_modes", []):
        y = y + mode_values(s, m)
    if truth.get("drift"):
        y = y + truth["drift"]["d"] * drift_basis(s, truth["drift"])
    return y


def pair_roots(m):
    """The two real poles (position, a) of a pair with xi >= 1."""
    xi, sk, a, b = m["xi"], m["position"], m["a"], m["b"]
    w = math.sqrt(max(xi * xi - 1.0, 0.0))
    r1, r2 = xi - w, xi + w
    if r2 - r1 <= 0:
        return None
    a1 = (b - a * r1) / (r1 * (r2 - r1))
    a2 = (a * r2 - b) / (r2 * (r2 - r1))
    return [{"kind": POLE, "position": r1 * sk, "rho": math.log(r1 * sk), "a": a1},
            {"kind": POLE, "position": r2 * sk, "rho": math.log(r2 * sk), "a": a2}]


# ---------------------------------------------------------------- the model fitted


class Model:
    """The free modes, the constant and the drift's amplitude as one
    parameter vector; the known modes fixed."""

    def __init__(self, kinds, drift=None, fixed=()):
        self.kinds = list(kinds)
        self.drift = drift
        self.fixed = list(fixed)
        self.slices = []
        k = 0
        for kind in self.kinds:
            n = 4 if kind == PAIR else 2
            self.slices.append(slice(k, k + n))
            k += n
        self.ic = k
        self.idrift = k + 1 if drift else None
        self.size = k + (2 if drift else 1)

    def pack(self, modes, constant, d=0.0):
        p = np.zeros(self.size)
        for sl, m in zip(self.slices, modes):
            if m["kind"] == PAIR:
                p[sl] = [math.log(m["position"]), math.log(m["xi"]), m["a"], m["b"]]
            else:
                p[sl] = [math.log(m["position"]), m["a"]]
        p[self.ic] = constant
        if self.drift:
            p[self.idrift] = d
        return p

    def unpack(self, p, se=None):
        """The modes of p (with standard errors from se, when given)."""
        out = []
        for kind, sl in zip(self.kinds, self.slices):
            q = p[sl]
            m = {"kind": kind, "rho": float(q[0]), "position": math.exp(q[0])}
            if kind == PAIR:
                m.update({"xi": math.exp(q[1]), "a": float(q[2]), "b": float(q[3])})
            else:
                m["a"] = float(q[1])
            if se is not None:
                e = se[sl]
                m["rho_stderr"] = float(e[0])
                m["position_stderr"] = m["position"] * float(e[0])
                if kind == PAIR:
                    m["xi_stderr"] = m["xi"] * float(e[1])
            out.append(m)
        return out

    def base(self, s):
        y = np.zeros(s.shape)
        for m in self.fixed:
            y = y + mode_values(s, m)
        return y

    def values_and_jac(self, p, s, need_jac=True):
        t = np.log(s)
        y = np.full(s.shape, p[self.ic])
        J = np.zeros((s.size, self.size)) if need_jac else None
        for kind, sl in zip(self.kinds, self.slices):
            q = p[sl]
            x = np.clip(t - q[0], -300.0, 300.0)
            if kind == PAIR:
                xi = math.exp(min(q[1], 300.0))
                u = np.exp(x)
                D = u * u + 2 * xi * u + 1
                N = q[2] * u + q[3]
                y = y + N / D
                if need_jac:
                    J[:, sl.start] = -u * (q[2] * D - N * (2 * u + 2 * xi)) / (D * D)
                    J[:, sl.start + 1] = -N * 2 * u * xi / (D * D)
                    J[:, sl.start + 2] = u / D
                    J[:, sl.start + 3] = 1 / D
            else:
                g = expit(-x)
                y = y + q[1] * g
                if need_jac:
                    J[:, sl.start] = q[1] * g * (1 - g)
                    J[:, sl.start + 1] = g
        if need_jac:
            J[:, self.ic] = 1.0
        if self.drift:
            basis = drift_basis(s, self.drift)
            y = y + p[self.idrift] * basis
            if need_jac:
                J[:, self.idrift] = basis
        return y, J


def fit(model, s, y, sigma, p0, max_nfev=2000):
    """least_squares of the model weighted by 1/sigma (1 when None)."""
    w = 1.0 / sigma if sigma is not None else np.ones(s.shape)
    base = model.base(s)

    def res(p):
        v, _ = model.values_and_jac(p, s, need_jac=False)
        return (v + base - y) * w

    def jac(p):
        _, J = model.values_and_jac(p, s)
        return J * w[:, None]

    with np.errstate(over="ignore", invalid="ignore"):
        return least_squares(res, p0, jac=jac, method="trf", x_scale="jac", max_nfev=max_nfev)


def stderrs(r, m):
    """Standard errors from the Jacobian, scaled by the reduced chi2; inf for
    a parameter in a direction the data do not fix."""
    J = r.jac
    p = J.shape[1]
    chi2 = float(np.sum(r.fun ** 2))
    norms = np.sqrt(np.sum(J * J, axis=0))
    norms[norms == 0] = 1.0
    try:
        _, sv, vt = np.linalg.svd(J / norms, full_matrices=False)
    except np.linalg.LinAlgError:
        return np.full(p, np.inf)
    keep = sv > sv[0] * 1e-12
    cov = (vt[keep].T / sv[keep] ** 2) @ vt[keep]
    var = np.diag(cov) / norms ** 2 * chi2 / max(m - p, 1)
    se = np.sqrt(np.abs(var))
    if not np.all(keep):
        loose = np.any(np.abs(vt[~keep]) > 1e-3, axis=0)
        se[loose] = np.inf
    return se


def truth_model(truth):
    """The true model (every mode of the truth free, the known modes fixed)
    and its parameters at the truth."""
    modes = truth["modes"] + truth.get("out_of_band_modes", [])
    model = Model([m["kind"] for m in modes], truth.get("drift"), truth.get("known_modes", []))
    d = truth["drift"]["d"] if truth.get("drift") else 0.0
    return model, model.pack(modes, truth["constant"], d), modes


def determine(truth, folder):
    """The fit from the truth: each mode's relative standard errors and
    whether it is determined (position <= 1 %, damping <= 5 %)."""
    s, y, sigma = fitted_points(truth, folder)
    model, p0, modes = truth_model(truth)
    r = fit(model, s, y, sigma, p0)
    se = stderrs(r, s.size)
    out = []
    for m, sl in zip(modes[:len(truth["modes"])], model.slices):
        rel_pos = float(se[sl][0])
        rel_xi = float(se[sl][1]) if m["kind"] == PAIR else 0.0
        ok = rel_pos <= DET_POS and (m["kind"] != PAIR or rel_xi <= DET_XI)
        out.append({"rel_pos": rel_pos, "rel_xi": rel_xi if m["kind"] == PAIR else None,
                    "determined": bool(ok)})
    return {"modes": out, "reduced_chi2": float(2 * r.cost / max(s.size - model.size, 1))}


class DeterminedCache:
    """The fits from the truth, kept in CURVES_DIR/determined_modes.json by
    curve (with the digest of the curve file: a curve written again is fitted
    again)."""

    def __init__(self, curves_dir):
        self.path = os.path.join(curves_dir, "determined_modes.json")
        self.data = {}
        self.dirty = False
        if os.path.exists(self.path):
            with open(self.path, encoding="utf-8") as f:
                self.data = json.load(f)

    def get(self, truth, folder):
        key = os.path.relpath(os.path.join(folder, truth["curve"]), os.path.dirname(self.path))
        digest = file_digest(os.path.join(folder, truth["curve"]))
        hit = self.data.get(key)
        if hit is None or hit.get("digest") != digest:
            hit = determine(truth, folder)
            hit["digest"] = digest
            self.data[key] = hit
            self.dirty = True
        return hit

    def save(self):
        if self.dirty:
            write_json(self.path, self.data, indent=None)


# ---------------------------------------------------------------- results


def returned_modes(result):
    """polident's modes: the `modes` list, or today's `pairs` when it has none;
    and the real poles it fitted beyond the points (out-of-band terms, marked
    "oob"): never modes, but a root of a true overdamped pair whose other root
    is in band."""
    if result.get("modes") is not None:
        got = [dict(m) for m in result["modes"] if m.get("kind") in (PAIR, POLE)]
        got += [dict(t, kind=POLE, oob=True) for t in result.get("out_of_band", []) if t.get("form") == POLE]
        return got
    return [dict(m, kind=PAIR) for m in result.get("pairs", [])]


def find_result(results_dir, truth):
    """RESULTS_DIR[/family]/<curve name>.polident/result.json, or None."""
    stem = os.path.splitext(truth["curve"])[0]
    for d in (os.path.join(results_dir, truth.get("family", "")), results_dir):
        for name in (stem, truth["curve"]):
            p = os.path.join(d, name + ".polident", "result.json")
            if os.path.exists(p):
                return p
    return None


def _se(m, key):
    v = m.get(key)
    return float(v) if v is not None and math.isfinite(float(v)) else None


def merge_poles(p1, p2):
    """Two returned real poles as one pair (independent errors assumed)."""
    s1, s2 = p1["position"], p2["position"]
    sk = math.sqrt(s1 * s2)
    half = 0.5 * abs(math.log(s1 / s2))
    r1 = _se(p1, "position_stderr")
    r2 = _se(p2, "position_stderr")
    m = {"kind": PAIR, "position": sk, "xi": math.cosh(half), "a": (p1["a"] * s1 + p2["a"] * s2) / sk,
         "b": p1["a"] + p2["a"], "made_of": "two real poles"}
    if r1 is not None and r2 is not None:
        e = 0.5 * math.hypot(r1 / s1, r2 / s2)
        m["position_stderr"] = sk * e
        m["xi_stderr"] = math.sinh(half) * e
    return m


def split_pair(p):
    """A returned pair with xi >= 1 as its two real poles."""
    roots = pair_roots(p)
    if roots is None:
        return None
    pse, xse = _se(p, "position_stderr"), _se(p, "xi_stderr")
    if pse is not None and xse is not None and p["xi"] > 1:
        e = math.hypot(pse / p["position"], xse / math.sqrt(p["xi"] ** 2 - 1))
        for r in roots:
            r["position_stderr"] = r["position"] * e
    for r in roots:
        r["made_of"] = "an overdamped pair"
    return roots


def _matchings(items):
    """Every set of disjoint pairs of items (the empty set included)."""
    if len(items) < 2:
        yield []
        return
    first, rest = items[0], items[1:]
    yield from _matchings(rest)
    for j, other in enumerate(rest):
        for m in _matchings(rest[:j] + rest[j + 1:]):
            yield [(first, other)] + m


def regroupings(got, truth_modes, limit=4096):
    """The returned modes as they may be read: a pair with xi >= 1 as its two
    real poles (when the truth holds real poles), two real poles as one pair
    (when the truth holds a pair with xi >= 0.9)."""
    has_poles = any(m["kind"] == POLE for m in truth_modes)
    has_od = any(m["kind"] == PAIR and m["xi"] >= 0.9 for m in truth_modes)
    od = [i for i, g in enumerate(got) if g["kind"] == PAIR and g.get("xi", 0) >= 1] if has_poles else []
    poles = [i for i, g in enumerate(got) if g["kind"] == POLE] if has_od else []
    merges = list(_matchings(poles))
    if (2 ** len(od)) * len(merges) > limit:
        od, merges = [], [[]]
    for mask in range(2 ** len(od)):
        for merge in merges:
            used = set()
            units = []
            for bit, i in enumerate(od):
                if mask >> bit & 1:
                    roots = split_pair(got[i])
                    if roots:
                        units += roots
                        used.add(i)
            for i, j in merge:
                units.append(merge_poles(got[i], got[j]))
                used |= {i, j}
            # A pole beyond the points counts only as the root of a pair.
            units += [got[i] for i in range(len(got)) if i not in used and not got[i].get("oob")]
            yield units


def compare(t, g):
    """(found, confidently wrong) of a returned mode g against a true mode t."""
    dpos = g["position"] / t["position"] - 1
    pse = _se(g, "position_stderr")
    pos_in = abs(dpos) <= FOUND_POS
    ok_pos = pos_in or (pse is not None and abs(g["position"] - t["position"]) <= WRONG_SE * pse)
    if t["kind"] != PAIR:
        return pos_in, not ok_pos
    dxi = g["xi"] / t["xi"] - 1
    xse = _se(g, "xi_stderr")
    xi_in = abs(dxi) <= FOUND_XI
    ok_xi = xi_in or (xse is not None and abs(g["xi"] - t["xi"]) <= WRONG_SE * xse)
    return pos_in and xi_in, not (ok_pos and ok_xi)


def calibrated(t, g):
    """The truth within 2 reported standard errors (position; damping of a pair)."""
    pse = _se(g, "position_stderr")
    if pse is None or abs(g["position"] - t["position"]) > CALIB_SE * pse:
        return False
    if t["kind"] == PAIR:
        xse = _se(g, "xi_stderr")
        return xse is not None and abs(g["xi"] - t["xi"]) <= CALIB_SE * xse
    return True


def covers_a_decade(g):
    pse = _se(g, "position_stderr")
    return pse is not None and pse >= 10 * g["position"]


def judge_units(modes, others, units):
    """One reading of the returned modes against the true modes to find
    (modes) and the others (out of band, known): a Hungarian match on
    |ln position ratio| within a kind."""
    targets = modes + others
    n = len(modes)
    found = [False] * n
    unit_of = [None] * n
    wrong = []
    neutral = set()
    cost = 0.0
    matched = set()
    if targets and units:
        c = np.array([[abs(math.log(g["position"] / t["position"])) if g["kind"] == t["kind"] and g["position"] > 0
                       else NO_MATCH for g in units] for t in targets])
        for ti, gi in zip(*linear_sum_assignment(c)):
            if c[ti, gi] >= NO_MATCH:
                continue
            matched.add(gi)
            cost += c[ti, gi]
            f, w = compare(targets[ti], units[gi])
            if ti < n:
                found[ti] = f
                unit_of[ti] = gi
                if w:
                    wrong.append(f"{units[gi]['kind']} at s = {units[gi]['position']:.4g} misses the one at "
                                 f"{targets[ti]['position']:.4g}")
            elif not w:
                neutral.add(gi)
            else:
                wrong.append(f"{units[gi]['kind']} at s = {units[gi]['position']:.4g} misses the mode outside "
                             f"the band at {targets[ti]['position']:.4g}")
    # A real pole left over may be one root of a true overdamped pair (its
    # other root too weak to show): a mode missed, not a wrong one.
    roots = [r for t in targets if t["kind"] == PAIR and t["xi"] >= 1 for r in (pair_roots(t) or [])]
    for gi, g in enumerate(units):
        if gi in matched or covers_a_decade(g):
            continue
        if g["kind"] == POLE and any(not compare(r, g)[1] for r in roots):
            continue
        wrong.append(f"{g['kind']} at s = {g['position']:.4g} matches no mode")
    counted = [g for gi, g in enumerate(units) if gi not in neutral]
    pairs = sum(1 for g in counted if g["kind"] == PAIR)
    counts_right = (pairs == sum(1 for m in modes if m["kind"] == PAIR) and
                    len(counted) - pairs == sum(1 for m in modes if m["kind"] == POLE))
    calib = [calibrated(modes[ti], units[gi]) for ti, gi in enumerate(unit_of) if gi is not None]
    return {"found": found, "wrong": wrong, "counts_right": counts_right, "calibrated": calib,
            "returned": {"pairs": pairs, "poles": len(counted) - pairs}, "cost": cost,
            "units": units, "unit_of": unit_of}


def judge(truth, got):
    """The best reading of the returned modes: the most modes found, then the
    fewest confidently wrong, then the right counts, then the closest."""
    others = truth.get("out_of_band_modes", []) + truth.get("known_modes", [])
    best, key = None, None
    for units in regroupings(got, truth["modes"] + others):
        j = judge_units(truth["modes"], others, units)
        k = (sum(j["found"]), -len(j["wrong"]), j["counts_right"], -j["cost"])
        if key is None or k > key:
            best, key = j, k
    return best
