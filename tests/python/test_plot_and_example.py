"""Identification.plot draws the data, the model, each mode and the
residuals; the example script runs as the README shows it."""
import os
import subprocess
import sys

import matplotlib
import numpy as np
import pytest

import polfit
from conftest import TOP, python_env, two_pairs

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def labels(ax):
    """The labels of the drawn lines (not of the marks of the positions)."""
    return [line.get_label() for line in ax.get_lines() if not line.get_label().startswith("_")]


def test_plot_draws_every_part():
    s, y = two_pairs(9)
    y = y + 0.7 / (s / 0.4 + 1) + 0.3 / (1 + s / 10)
    r = polfit.identify(s, y, modes=[(1, np.log(0.4), 0, 0.7, 0)])
    assert [m.kind for m in r.modes] == ["pair", "pair", "real pole"]
    curve = r.plot(xlabel="f [Hz]", ylabel="H")
    names = labels(curve)
    assert names[:2] == ["data", "model"] and len(names) == 6
    assert names[2].startswith("pair 1: s = 0.05") and names[3].startswith("pair 2: s = 3")
    assert names[4].startswith("real pole 1: s = ") and names[5].startswith("known real pole: s = 0.4")
    # Each mode's position marked; the data's range, the terms clipped to it.
    marks = [a.get_text() for a in curve.texts]
    assert marks == ["P1", "P2", "R1", "K"]
    lo, hi = curve.get_ylim()
    assert lo < r.y.min() and hi > r.y.max() and hi - lo < 1.2 * (r.y.max() - r.y.min())
    assert curve.get_xlabel() == "" and curve.figure.axes[1].get_xlabel() == "f [Hz]" and curve.get_ylabel() == "H"
    data = curve.get_lines()[0]
    assert np.array_equal(data.get_xdata(), r.s) and np.array_equal(data.get_ydata(), r.y)
    model = curve.get_lines()[1]
    assert np.allclose(model.get_ydata(), r.model(model.get_xdata()))
    # The residuals in the panel below.
    assert len(curve.figure.axes) == 2
    res = curve.figure.axes[1]
    residuals = [line for line in res.get_lines() if line.get_label() == "residuals"]
    assert len(residuals) == 1 and np.array_equal(residuals[0].get_ydata(), r.residuals)
    assert np.array_equal(residuals[0].get_xdata(), r.s)
    assert curve.get_xscale() == "log" and curve.get_legend() is not None
    plt.close("all")


def test_plot_on_given_axes():
    r = polfit.identify(*two_pairs(9))
    fig, ax = plt.subplots()
    assert r.plot(ax) is ax
    assert labels(ax)[:2] == ["data", "model"] and len(fig.axes) == 2 and "residuals" in labels(fig.axes[1])
    fig, (top, bottom) = plt.subplots(2, 1)
    assert r.plot((top, bottom)) is top and labels(bottom)[-1] == "residuals" and len(fig.axes) == 2
    plt.close("all")


def test_stability_chart():
    r = polfit.identify(*two_pairs(9))
    ax = r.plot_stability()
    rows = [label.get_text() for label in ax.get_yticklabels()]
    assert len(rows) == len(r.stability) == len(r.count_trials) and rows[0] == "1 P"
    # The last model taken holds the answer's modes, marked stable where the one before held them.
    last = max(k for k, t in enumerate(r.stability) if t.taken)
    at_last = [line for line in ax.get_lines() if line.get_ydata()[0] == last]
    assert sorted(round(float(line.get_xdata()[0]), 6) for line in at_last) == sorted(
        round(m.position, 6) for m in r.stability[last].modes)
    assert {"pair", "pair, stable"} <= set(labels(ax))
    plt.close("all")


def test_example_script(tmp_path):
    env = python_env(MPLBACKEND="Agg")
    run = subprocess.run([sys.executable, os.path.join(TOP, "examples", "python_identify.py"), "--plot", "fit.png"],
                         cwd=tmp_path, env=env, capture_output=True, text=True, check=False, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "verdict: identified" in run.stdout and "pair 2: s = 2.99" in run.stdout
    with open(tmp_path / "fit.png", "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    assert sorted(os.listdir(tmp_path)) == ["fit.png"]
    # Never over an existing file.
    again = subprocess.run([sys.executable, os.path.join(TOP, "examples", "python_identify.py"), "--plot", "fit.png"],
                           cwd=tmp_path, env=env, capture_output=True, text=True, check=False, timeout=120)
    assert again.returncode == 2 and "fit.png exists" in again.stderr


@pytest.mark.parametrize("curve", [None, "c.csv"])
def test_example_reads_a_curve(tmp_path, curve):
    (tmp_path / "c.csv").write_text("s,y\n" + "".join(f"{a!r},{b!r}\n" for a, b in zip(*two_pairs(4))))
    bad = tmp_path / "bad.csv"
    bad.write_text("s,y\n1,2\n")
    run = subprocess.run([sys.executable, os.path.join(TOP, "examples", "python_identify.py"), "--curve",
                          str(tmp_path / (curve or "bad.csv")), "--plot", str(tmp_path / "p.png")],
                         capture_output=True, text=True, check=False, timeout=120)
    if curve:
        assert run.returncode == 0 and os.path.exists(tmp_path / "p.png")
    else:
        assert run.returncode == 1 and run.stderr.startswith("python_identify: " + str(bad))
