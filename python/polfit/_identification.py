"""The answer of an identification, as plain Python values and numpy arrays."""
import copy

import numpy as np

from . import _polfit


class Record:
    """A record of an answer (a pair, an outlier, a count tried, a known
    mode...): its keys of result.json as attributes."""

    def __init__(self, **fields):
        self.__dict__.update(fields)

    def to_dict(self):
        return {k: _plain(v) for k, v in self.__dict__.items()}

    def __eq__(self, other):
        return isinstance(other, Record) and self.__dict__ == other.__dict__

    def __repr__(self):
        return "Record(" + ", ".join(f"{k}={v!r}" for k, v in self.__dict__.items()) + ")"


def _records(value):
    """A value of result.json with its objects as Records."""
    if isinstance(value, dict):
        return Record(**{k: _records(v) for k, v in value.items()})
    if isinstance(value, list):
        return [_records(v) for v in value]
    return value


def _plain(value):
    if isinstance(value, Record):
        return value.to_dict()
    if isinstance(value, list):
        return [_plain(v) for v in value]
    return value


class Identification:
    """What polfit.identify found: every key of polident's result.json as an
    attribute, objects as Records: ``verdict``, ``reasons``, ``modes`` (every
    mode by position: ``kind`` "pair" or "real pole", ``position``, ``rho``,
    ``a`` and for pairs ``xi`` and ``b``, each with its ``_stderr``), ``pairs``
    and ``poles`` (the same, by kind), ``out_of_band`` (the terms of modes
    beyond the points and the drift: never modes), ``constant``,
    ``constant_stderr``, ``chi2``, ``reduced_chi2``, ``weights``,
    ``stderr_scaling``, ``noise``, ``points``, ``pairs_chosen_by``,
    ``count_reason``, ``count_trials`` and ``stability`` (each model tried,
    its modes and which stood), ``outliers``, ``notes``...; and the fitted
    points: ``s``, ``y``, ``sigma`` (their standard deviations when weighted,
    else None), ``fitted`` (the model there), ``residuals`` and
    ``contributions`` (one row per mode).
    A plain value: it pickles, so process pools and clusters return it."""

    def __init__(self, native):
        self._result = native["result"]
        self._report = native["report"]
        self.s = native["s"]
        self.y = native["y"]
        self.fitted = native["fitted"]
        self.sigma = native.get("sigma")
        self.contributions = native["contributions"]

    def __getattr__(self, name):
        # Only the keys of the answer; the private state is never looked up
        # here (an unpickled object before its state is set has none).
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            value = self._result[name]
        except KeyError:
            raise AttributeError(f"an Identification has no attribute {name!r}") from None
        return _records(value)

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._result))

    @property
    def identified(self):
        """True when the verdict is "identified"."""
        return self._result["verdict"] == "identified"

    @property
    def residuals(self):
        """y - model at the fitted points (numpy)."""
        return self.y - self.fitted

    def model(self, s):
        """The fitted curve (modes, out-of-band terms, known modes, constant) at
        the abscissae s (numpy, of the shape of s)."""
        at = np.asarray(s, dtype=np.float64)
        return _polfit.model(self._result, at.ravel()).reshape(at.shape)

    def terms(self, s):
        """Each term at the abscissae s: one row per pair, per real pole, per
        out-of-band term, then per active known mode (numpy; the model is the
        constant plus their sum)."""
        at = np.asarray(s, dtype=np.float64).ravel()
        return _polfit.terms(self._result, at)

    def report(self):
        """The table polident prints (its result.txt)."""
        return self._report

    def to_dict(self):
        """The keys and values of polident's result.json."""
        return copy.deepcopy(self._result)

    def plot(self, ax=None, xlabel="s", ylabel="y"):
        """Draws the data, the model, each mode and term (plus the constant,
        clipped to the data's range; the modes' positions marked, their
        values in the legend) and the residuals with matplotlib (imported
        only here). ax: None (a new figure, the residuals in a panel below),
        one Axes (the residuals on its right-hand scale) or two (curve,
        residuals). Returns the Axes of the curve."""
        from ._plot import plot

        return plot(self, ax, xlabel, ylabel)

    def plot_stability(self, ax=None, xlabel="s"):
        """The stability chart: each model tried (a row, in order, labelled
        by its counts), its modes by position, filled where the model before
        held the mode within 1 % in position (5 % in damping). Returns the
        Axes."""
        from ._plot import plot_stability

        return plot_stability(self, ax, xlabel)

    def __repr__(self):
        r = self._result
        return (f"<Identification {r['verdict']}: {len(r['pairs'])} pair(s), {len(r.get('poles', []))} real "
                f"pole(s), chi2 {r['chi2']!r} on {r['points']} points>")
