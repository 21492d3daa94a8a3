"""Identification.plot: the data, the model, each mode and the residuals."""
import numpy as np


def plot(result, ax=None):
    import matplotlib.pyplot as plt

    if ax is None:
        fig, (curve, res) = plt.subplots(2, 1, sharex=True, figsize=(7, 5.5), gridspec_kw={"height_ratios": [3, 1]})
        res.set_xlabel("s")
    elif isinstance(ax, (tuple, list, np.ndarray)):
        curve, res = ax
        res.set_xlabel("s")
    else:
        curve, res = ax, ax.twinx()
    curve.set_xscale("log")
    res.set_xscale("log")
    if result.s.size == 0:
        curve.set_title(f"{result.verdict}: nothing fitted")
        return curve
    grid = np.geomspace(result.s[0], result.s[-1], 400)
    curve.plot(result.s, result.y, ".", color="0.3", markersize=3, label="data")
    curve.plot(grid, result.model(grid), "-", color="C0", label="model")
    names = [f"pair {j + 1} (s = {p.position:.4g}, xi = {p.xi:.3g})" for j, p in enumerate(result.pairs)]
    names += [f"known mode (s = {np.exp(k.rho):.4g})" for k in result.known_modes if k.mult > 0]
    for j, (name, term) in enumerate(zip(names, result.terms(grid))):
        curve.plot(grid, result.constant + term, "--", color=f"C{j + 1}", linewidth=1, label=name)
    curve.set_ylabel("y")
    curve.set_title(f"{result.curve or 'curve'}: {result.verdict}, {len(result.pairs)} pair(s)")
    curve.legend(fontsize="small")
    res.axhline(0, color="0.6", linewidth=0.8)
    res.plot(result.s, result.residuals, ".", color="C3", markersize=3, label="residuals")
    res.set_ylabel("residual")
    return curve
