"""Identification.plot and plot_stability: the plots polident draws, with matplotlib."""
import numpy as np


def _axes(ax, xlabel):
    import matplotlib.pyplot as plt

    if ax is None:
        _, (curve, res) = plt.subplots(2, 1, sharex=True, figsize=(8, 6), gridspec_kw={"height_ratios": [3, 1]})
        res.set_xlabel(xlabel)
    elif isinstance(ax, (tuple, list, np.ndarray)):
        curve, res = ax
        res.set_xlabel(xlabel)
    else:
        curve, res = ax, ax.twinx()
        curve.set_xlabel(xlabel)
    return curve, res


def _terms(result):
    """The title and marked position of each row of result.terms(): the
    pairs, the real poles, each out-of-band term, the active known modes."""
    def pm(v):
        return "?" if v is None else f"{v:.2g}"

    out = [(f"pair {j + 1}: s = {p.position:.6g} \u00b1 {pm(p.position_stderr)}, \u03be = {p.xi:.4g} \u00b1 "
            f"{pm(p.xi_stderr)}", p.position, f"P{j + 1}") for j, p in enumerate(result.pairs)]
    out += [(f"real pole {q + 1}: s = {p.position:.6g} \u00b1 {pm(p.position_stderr)}, a = {p.a:.4g}", p.position,
             f"R{q + 1}") for q, p in enumerate(result.poles)]
    out += [(f"out-of-band term ({t.kind}, {t.form}; not a mode)", None, None) for t in result.out_of_band]
    out += [(f"known {'pair' if k.mult == 2 else 'real pole'}: s = {np.exp(k.rho):.4g}", float(np.exp(k.rho)), "K")
            for k in result.known_modes if k.mult > 0]
    return out


def _mark(ax, terms):
    for _, position, mark in terms:
        if position is None:
            continue
        ax.axvline(position, color="0.5", linestyle=":", linewidth=0.8)
        ax.annotate(mark, (position, 1), xycoords=("data", "axes fraction"), xytext=(0, 2),
                    textcoords="offset points", ha="center", va="bottom", fontsize="small")


def plot(result, ax=None, xlabel="s", ylabel="y"):
    curve, res = _axes(ax, xlabel)
    curve.set_xscale("log")
    res.set_xscale("log")
    if result.s.size == 0:
        curve.set_title(f"{result.verdict}: nothing fitted")
        return curve
    grid = np.geomspace(result.s[0], result.s[-1], 400)
    curve.plot(result.s, result.y, ".", color="0.3", markersize=3, label="data")
    curve.plot(grid, result.model(grid), "-", color="C3", linewidth=1.5, label="model")
    terms = _terms(result)
    for j, ((name, _, _), term) in enumerate(zip(terms, result.terms(grid))):
        curve.plot(grid, result.constant + term, "--", color=f"C{j % 10}", linewidth=1, label=name)
    # The data's range: the terms' curves clipped to it.
    lo = min(result.y.min(), result.fitted.min())
    hi = max(result.y.max(), result.fitted.max())
    span = hi - lo if hi > lo else max(1.0, abs(hi))
    curve.set_ylim(lo - 0.08 * span, hi + 0.08 * span)
    curve.set_xlim(result.s[0], result.s[-1])
    _mark(curve, terms)
    curve.set_ylabel(ylabel)
    counts = f"{len(result.pairs)} pair(s)" + (f", {len(result.poles)} real pole(s)" if result.poles else "")
    curve.set_title(f"{result.curve or 'curve'}: {result.verdict}, {counts}", pad=14)
    curve.legend(fontsize="x-small", ncol=2 if len(terms) > 3 else 1)
    res.axhline(0, color="0.6", linewidth=0.8)
    weighted = result.weights != "none" and result.sigma is not None
    r = result.residuals / result.sigma if weighted else result.residuals
    res.plot(result.s, r, ".", color="C0", markersize=3, label="residuals")
    for v in (result.noise, -result.noise):
        res.axhline(v, color="0.5", linestyle="--", linewidth=0.8)
    res.set_ylabel(f"({ylabel} \u2212 model)/\u03c3" if weighted else f"{ylabel} \u2212 model")
    return curve


def plot_stability(result, ax=None, xlabel="s"):
    import matplotlib.pyplot as plt

    if ax is None:
        _, ax = plt.subplots(figsize=(8, 5))
    ax.set_xscale("log")
    rows = []
    styles = {(True, True): ("o", "C2", "pair, stable"), (True, False): ("o", "none", "pair"),
              (False, True): ("^", "C1", "real pole, stable"), (False, False): ("^", "none", "real pole")}
    seen = set()
    trials = result.count_trials
    for k, trial in enumerate(result.stability):
        label = f"{sum(m.kind == 'pair' for m in trial.modes)} P"
        poles = sum(m.kind == "real pole" for m in trial.modes)
        label += f" + {poles} R" if poles else ""
        if k < len(trials):
            label += "".join(f", {w}" for w, key in (("lo", "lower"), ("up", "upper"), ("drift", "drift"))
                             if getattr(trials[k], key, False))
        rows.append(label if trial.taken else f"({label})")
        for m in trial.modes:
            key = (m.kind == "pair", bool(m.stable))
            marker, face, name = styles[key]
            edge = "C2" if key[0] else "C1"
            ax.plot(m.position, k, marker, markerfacecolor=face, markeredgecolor=edge, markersize=7,
                    label=None if key in seen else name)
            seen.add(key)
    ax.set_yticks(range(len(rows)), rows)
    ax.set_ylim(-0.5, len(rows) - 0.5)
    if result.s.size:
        ax.set_xlim(result.s[0], result.s[-1])
    _mark(ax, [t for t in _terms(result) if t[2] != "K"])
    ax.set_xlabel(xlabel)
    ax.set_ylabel("model (its counts)")
    ax.set_title(f"{result.curve or 'curve'}: the models tried, in order (in brackets: not taken)", pad=14)
    ax.legend(fontsize="small")
    return ax
