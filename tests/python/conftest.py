"""Shared pieces of the tests of the Python package polfit: two-pair curves
made here (numpy, fixed seeds), written as the command reads them, and the
command of this build."""
import os
import subprocess

import numpy as np
import pytest

BUILD = os.path.abspath(os.environ.get("POLFIT_BUILD", os.path.join(os.path.dirname(__file__), "../../build")))
POLIDENT = os.path.join(BUILD, "polident", "polident")
TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))

# Two pairs (position, xi, a, b) a decade and a half apart, and a constant.
PAIRS = [(0.05, 0.3, 0.5, -0.8), (3.0, 0.2, -0.9, 0.6)]
CONSTANT = 0.6


def pair_term(s, sk, xi, a, b):
    u = s / sk
    return (a * u + b) / (u * u + 2 * xi * u + 1)


def two_pairs(seed, points=200, noise=1e-3, pairs=PAIRS):
    """A two-pair curve over four decades with Gaussian noise: (s, y)."""
    rng = np.random.default_rng(seed)
    s = np.logspace(-3, 1.5, points)
    y = np.full(points, CONSTANT)
    for p in pairs:
        y += pair_term(s, *p)
    return s, y + rng.normal(0.0, noise, points)


def write_csv(path, s, y):
    np.savetxt(path, np.c_[s, y], delimiter=",", fmt="%.10g", header="s,y", comments="")
    return str(path)


def python_env(**extra):
    """The environment of a Python child run elsewhere: this package on its path."""
    path = [os.path.abspath(p) for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    return dict(os.environ, PYTHONPATH=os.pathsep.join(path), **extra)


def polident(args, cwd):
    """The command of this build: (status, stdout, stderr)."""
    if not os.access(POLIDENT, os.X_OK):
        pytest.fail(f"{POLIDENT} is not built (cmake --build build --target polident)")
    r = subprocess.run([POLIDENT, "--no-plots", "--quiet"] + args, cwd=cwd, capture_output=True, text=True,
                       check=False)
    return r.returncode, r.stdout, r.stderr


@pytest.fixture(scope="session")
def curve():
    return two_pairs(1)
