"""polfit.identify and polfit.read_curve: the options checked as the command
checks them, the arrays handed to the extension."""
import math
import numbers
import operator
import os

import numpy as np

from . import _polfit
from ._identification import Identification


def identify(s, y, sigma=None, *, pairs=None, poles=None, weights=None, modes=None, window=None, threads=1):
    """Identifies the modes of the curve y(s) (pairs of complex poles, real
    poles, and the out-of-band terms of modes beyond the points) as
    ``polident --starts-only`` does: the same values, standard errors and
    verdict.

    s, y, sigma: one-dimensional float array-likes of one length (s > 0, the
    abscissa itself; sigma, the standard deviations: each point weighted by
    1/sigma). pairs: the number of pairs, 1 to 10; poles: the number of real
    poles, 0 to 10 (None: chosen from the curve). weights: None or "column"
    (1/sigma when sigma is given), "none" (every point 1), "relative" (sigma
    taken proportional to |y|). modes: known modes, subtracted first: the path of a mode
    list (the modes.id layout, rho = ln s) or a list of modes (mappings or
    objects with mult, rho, xi, a, b; or (mult, rho, xi, a, b) tuples).
    window: (lo, hi), only the points with lo <= s <= hi are fitted; either
    may be None. threads: how many threads the identification may use (the
    models it compares at each step fitted side by side; the same answer for
    any count); identify_many runs curves side by side instead.

    Returns an Identification. Raises ValueError, with polident's message,
    for input it refuses."""
    s = _vector(s, "s")
    y = _vector(y, "y")
    sigma = None if sigma is None else _vector(sigma, "sigma")
    lo, hi = _window(window)
    native = _polfit.identify(s, y, sigma, _pairs(pairs), _poles(poles), lo, hi, _weights(weights), _modes(modes),
                              _threads(threads))
    return Identification(native)


def read_curve(path):
    """Reads a curve file as polident reads it (any of its layouts: columns
    separated by blanks, tabs, commas or semicolons, decimal commas, the
    suite's id.dat and cpl.dat): (s, y, sigma or None), numpy arrays sorted
    by s. Raises ValueError, with polident's message, for a file it refuses."""
    return _polfit.read_curve(os.fsencode(path))


def _identify_file(path, pairs, poles, lo, hi, weights, known):
    """A curve file identified as the command identifies it: its name, layout
    and lines in the answer (the options already checked)."""
    return Identification(_polfit.identify_file(os.fsencode(path), pairs, poles, lo, hi, weights, known))


def _threads(threads):
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or not 1 <= threads <= 64:
        raise ValueError(f"threads must be a whole number from 1 to 64 (got {threads!r})")
    return int(threads)


def _vector(values, name):
    a = np.asarray(values, dtype=np.float64)
    if a.ndim != 1:
        raise ValueError(f"{name} must be a one-dimensional array of numbers (its shape is {a.shape})")
    return a


def _number(v):
    """A window bound as the command reads it back: the shortest digits."""
    text = repr(float(v))
    return text[:-2] if text.endswith(".0") else text


def _pairs(pairs):
    """The number of pairs for the extension: 0 when chosen from the curve."""
    if pairs is None:
        return 0
    try:
        n = operator.index(pairs)
    except TypeError:
        n = None
    if n is None or not 1 <= n <= 10:
        raise ValueError(f"--pairs {pairs}: a number of pairs from 1 to 10 is expected")
    return n


def _poles(poles):
    """The number of real poles for the extension: -1 when chosen from the curve."""
    if poles is None:
        return -1
    try:
        n = operator.index(poles)
    except TypeError:
        n = None
    if n is None or not 0 <= n <= 10:
        raise ValueError(f"--poles {poles}: a number of real poles from 0 to 10 is expected")
    return n


def _weights(weights):
    """How the points are weighted, as the command's --weights names it."""
    if weights is None:
        return "column"
    if weights not in ("column", "none", "relative"):
        raise ValueError(f"--weights {weights}: column, none or relative is expected")
    return weights


def _window(window):
    """(lo, hi) for the extension, each None when open."""
    if window is None:
        return None, None
    try:
        lo, hi = window
    except (TypeError, ValueError):
        raise ValueError(f"window={window!r}: a pair (lo, hi) of abscissae is expected, either may be None") from None
    bounds = []
    for v in (lo, hi):
        if v is not None and (not isinstance(v, numbers.Real) or not math.isfinite(v)):
            text = f"{'' if lo is None else lo}:{'' if hi is None else hi}"
            raise ValueError(f"--window {text}: LO:HI is expected (abscissae, either may be empty)")
        bounds.append(None if v is None else float(v))
    lo, hi = bounds
    if lo is not None and hi is not None and not lo < hi:
        raise ValueError(f"--window {_number(lo)}:{_number(hi)}: LO must be below HI")
    return lo, hi


def _field(mode, key, default=None):
    if isinstance(mode, dict):
        return mode.get(key, default)
    return getattr(mode, key, default)


def _modes(modes):
    """The known modes for the extension: (mult, rho, xi, a, b) tuples."""
    if modes is None:
        return []
    if isinstance(modes, (str, bytes, os.PathLike)):
        return _polfit.read_modes(os.fsencode(modes))
    out = []
    for e, m in enumerate(modes, 1):
        if isinstance(m, (tuple, list)):
            if len(m) != 5:
                raise ValueError(f"modes, entry {e}: (mult, rho, xi, a, b) is expected, not {m!r}")
            mult, rho, xi, a, b = m
        else:
            # A pair of an earlier answer is a known pair; a mode with a kind
            # says which it is.
            kind = _field(m, "kind", "pair")
            mult = _field(m, "mult", 1 if kind == "real pole" else 2)
            rho, xi, a, b = (_field(m, k, 0.0) for k in ("rho", "xi", "a", "b"))
            if rho is None or a is None:
                raise ValueError(f"modes, entry {e}: rho and a are needed (rho = ln s)")
        try:
            mult = operator.index(mult)
        except TypeError:
            raise ValueError(f"modes, entry {e}: multiplicity {mult!r} is not 1 or 2") from None
        if abs(mult) not in (1, 2):
            raise ValueError(f"modes, entry {e}: multiplicity {mult} is not 1 or 2")
        values = []
        for key, v in (("rho", rho), ("xi", xi), ("a", a), ("b", b)):
            if v is None:
                v = 0.0
            if not isinstance(v, numbers.Real) or not math.isfinite(v):
                raise ValueError(f"modes, entry {e}: {key} = {v!r} is not a finite number")
            values.append(float(v))
        out.append((mult, *values))
    return out
