#!/usr/bin/python3
"""Identifies the pole pairs of a curve with the Python package polfit,
prints the table polident prints and saves a plot of the answer.

    PYTHONPATH=build/python python3 examples/python_identify.py [--curve FILE] [--plot PNG]

Without --curve, a curve of two pairs with a little noise is made here
(fixed seed). The plot (default python_identify.png) is written whole, and
never over an existing file. Exit status: 0 identified, 4 not identified,
1 bad input, 2 the plot could not be written.
"""
import argparse
import os
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import polfit  # noqa: E402


def made_curve():
    """Two pairs (at s = 0.05 and 3) and a constant, 200 points over 4.5 decades."""
    s = np.logspace(-3, 1.5, 200)
    y = np.full(s.size, 0.6)
    for sk, xi, a, b in [(0.05, 0.3, 0.5, -0.8), (3.0, 0.2, -0.9, 0.6)]:
        u = s / sk
        y += (a * u + b) / (u * u + 2 * xi * u + 1)
    return s, y + np.random.default_rng(1).normal(0.0, 1e-3, s.size)


def save(fig, path):
    """The figure in path, through a temporary beside it."""
    if os.path.lexists(path):
        raise FileExistsError(f"{path} exists: give another --plot or remove it")
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".png",
                               dir=os.path.dirname(os.path.abspath(path)))
    try:
        with os.fdopen(fd, "wb") as f:
            fig.savefig(f, format="png", dpi=100)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--curve", help="a curve file in any layout polident reads (default: a curve made here)")
    ap.add_argument("--plot", default="python_identify.png", help="the PNG file to write")
    args = ap.parse_args()
    try:
        s, y, sigma = polfit.read_curve(args.curve) if args.curve else (*made_curve(), None)
        result = polfit.identify(s, y, sigma)
    except ValueError as e:
        print(f"python_identify: {e}", file=sys.stderr)
        return 1
    print(result.report(), end="")
    for j, p in enumerate(result.pairs, 1):
        print(f"pair {j}: s = {p.position:.5g} +- {p.position_stderr:.2g}, xi = {p.xi:.4g} +- {p.xi_stderr:.2g}")
    fig = plt.figure(figsize=(7, 5.5))
    top, bottom = fig.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": [3, 1]})
    result.plot((top, bottom))
    try:
        save(fig, args.plot)
    except OSError as e:
        print(f"python_identify: {e}", file=sys.stderr)
        return 2
    print(f"plot: {args.plot}")
    return 0 if result.identified else 4


if __name__ == "__main__":
    sys.exit(main())
