"""polfit.identify and polfit.read_curve on curves made here."""
import concurrent.futures
import os
import pickle

import numpy as np
import pytest

import polfit
from conftest import CONSTANT, PAIRS, two_pairs, write_csv


@pytest.fixture(scope="module")
def result(curve):
    return polfit.identify(*curve)


def test_attributes_and_values(result):
    r = result
    assert r.verdict == "identified" and r.identified is True and r.reasons == []
    assert r.points == 200 and r.pairs_chosen_by == "noise level"
    assert len(r.pairs) == 2
    for p, (sk, xi, a, b) in zip(r.pairs, PAIRS):
        assert p.position == pytest.approx(sk, rel=0.01) and p.xi == pytest.approx(xi, rel=0.05)
        assert p.a == pytest.approx(a, abs=0.05) and p.b == pytest.approx(b, abs=0.05)
        assert p.rho == pytest.approx(np.log(p.position), rel=1e-12)
        for k in ("position", "rho", "xi", "a", "b"):
            se = getattr(p, k + "_stderr")
            assert isinstance(se, float) and 0 < se < 0.1 * max(1.0, abs(getattr(p, k)))
    assert r.constant == pytest.approx(CONSTANT, abs=0.01) and 0 < r.constant_stderr < 0.01
    assert isinstance(r.chi2, float) and r.reduced_chi2 == pytest.approx(r.chi2 / (200 - 9), rel=1e-12)
    assert r.noise == pytest.approx(1e-3, rel=0.3)
    for a in (r.s, r.y, r.fitted, r.residuals):
        assert isinstance(a, np.ndarray) and a.dtype == np.float64 and a.shape == (200,)
    assert r.contributions.shape == (2, 200)


def test_model_and_residuals(result, curve):
    r = result
    s, y = curve
    assert np.array_equal(r.s, s) and np.array_equal(r.y, y)
    assert np.array_equal(r.residuals, r.y - r.fitted)
    assert np.sum(r.residuals ** 2) == pytest.approx(r.chi2, rel=1e-12)
    # The curve at any abscissae; at the points it is the fitted model (the
    # fit's own scaled abscissa differs in the last digits).
    assert np.allclose(r.model(r.s), r.fitted, rtol=0, atol=1e-7)
    assert np.allclose(r.fitted, r.constant + r.contributions.sum(axis=0), rtol=0, atol=1e-12)
    grid = np.array([[1e-4, 0.05], [3.0, 1e3]])
    m = r.model(grid)
    assert m.shape == (2, 2)
    # Far below every pair each term is its b.
    assert m[0, 0] == pytest.approx(r.constant + sum(p.b for p in r.pairs), abs=0.01)
    assert np.allclose(r.model(grid), r.constant + r.terms(grid.ravel()).sum(axis=0).reshape(2, 2))


def test_pickles_whole(result):
    back = pickle.loads(pickle.dumps(result))
    assert back.to_dict() == result.to_dict() and back.report() == result.report()
    assert back.pairs == result.pairs and np.array_equal(back.model(back.s), result.model(result.s))
    assert np.array_equal(back.residuals, result.residuals)


def test_to_dict_is_a_copy_and_records_follow_the_keys(result):
    d = result.to_dict()
    d["pairs"].clear()
    assert len(result.to_dict()["pairs"]) == 2
    # Every key is an attribute, objects as records: what the library adds flows through.
    def plain(v):
        if isinstance(v, polfit.Record):
            return v.to_dict()
        return [plain(e) for e in v] if isinstance(v, list) else v

    for key, value in result.to_dict().items():
        assert plain(getattr(result, key)) == value
    assert isinstance(result.count_trials[0], polfit.Record) and result.count_trials[0].pairs == 1
    with pytest.raises(AttributeError):
        result.no_such_key


def test_options_steer_the_fit(curve):
    s, y = curve
    three = polfit.identify(s, y, pairs=3)
    assert len(three.pairs) == 3 and three.pairs_chosen_by == "given"
    lo = polfit.identify(s, y, window=(None, 0.5))
    assert lo.points == int(np.sum(s <= 0.5)) and lo.s[-1] <= 0.5
    both = polfit.identify(s, y, window=(0.002, 20))
    assert both.points == int(np.sum((s >= 0.002) & (s <= 20)))
    # sigma is noted, not used: the same values.
    # A standard deviation of every point alike weights them alike: the
    # same optimum as without, the note saying how the points are weighted.
    withsig = polfit.identify(list(s), list(y), np.full(s.size, 1e-3))
    plain = polfit.identify(s, y)
    assert withsig.weights == "column" and any("weighted by 1/sigma" in n for n in withsig.notes)
    assert [p.position for p in withsig.pairs] == pytest.approx([p.position for p in plain.pairs], rel=1e-8)
    assert [p.position_stderr for p in withsig.pairs] == pytest.approx([p.position_stderr for p in plain.pairs], rel=1e-6)
    unweighted = polfit.identify(s, y, np.full(s.size, 1e-3), weights="none")
    assert unweighted.pairs == plain.pairs and unweighted.weights == "none"


def test_threads_give_the_serial_answer(curve):
    s, y = curve
    one = polfit.identify(s, y)
    four = polfit.identify(s, y, threads=4)
    assert four.to_dict() == one.to_dict()
    with pytest.raises(ValueError, match="threads"):
        polfit.identify(s, y, threads=0)


def test_known_modes_as_file_or_list(tmp_path):
    s, y = two_pairs(2)
    y = y + 0.7 / (s / 0.4 + 1)  # a real pole, known
    modes = tmp_path / "modes.id"
    modes.write_text(f"1   entries\n1   a real pole\n{np.log(0.4)!r}   rho\n0.7   a\n")
    from_file = polfit.identify(s, y, modes=str(modes))
    assert from_file.identified and len(from_file.pairs) == 2
    assert from_file.known_modes[0].mult == 1 and from_file.known_modes[0].rho == pytest.approx(np.log(0.4))
    as_lists = ([(1, np.log(0.4), 0.0, 0.7, 0.0)], [{"mult": 1, "rho": np.log(0.4), "a": 0.7}], from_file.known_modes)
    for given in as_lists:
        assert polfit.identify(s, y, modes=given).to_dict() == from_file.to_dict()
    # The model holds the known mode.
    assert np.allclose(from_file.model(from_file.s), from_file.fitted, atol=1e-7)
    # The pairs of an answer are known pairs of the next: nothing is left to fit but the constant.
    again = polfit.identify(s, y, pairs=1, modes=from_file.known_modes + from_file.pairs[:1])
    assert again.pairs[0].position == pytest.approx(from_file.pairs[1].position, rel=1e-3)


def test_threads_give_the_serial_answers():
    curves = [two_pairs(seed) for seed in range(10, 16)]
    serial = [polfit.identify(*c).to_dict() for c in curves]
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        assert [r.to_dict() for r in pool.map(lambda c: polfit.identify(*c), curves)] == serial


S8 = np.logspace(0, 1, 8)
BAD = [
    ("too few points", (S8[:7], S8[:7]), {}, "7 point(s): at least 8 are needed to identify a pair"),
    ("NaN", (S8, np.r_[S8[:3], np.nan, S8[4:]]), {}, "point 4: s = 2.683, y = nan: not a finite number"),
    ("negative s", (-S8, S8), {}, "point 1: the abscissa -1 is not positive (s itself is expected, not its logarithm)"),
    ("mismatched lengths", (S8, S8[:6]), {}, "s and y are of different lengths (8 and 6)"),
    ("sigma length", (S8, S8, S8[:3]), {}, "sigma holds 3 values for 8 points"),
    ("not one-dimensional", (S8.reshape(2, 4), S8), {}, "s must be a one-dimensional array of numbers"),
    ("window order", (S8, S8), {"window": (5, 1.5)}, "--window 5:1.5: LO must be below HI"),
    ("window of too few", (S8, S8), {"window": (2, None)},
     "the window holds 5 point(s) of distinct abscissae too few: at least 8 are needed"),
    ("window not a pair", (S8, S8), {"window": 3}, "window=3: a pair (lo, hi) of abscissae is expected"),
    ("window not finite", (S8, S8), {"window": (float("nan"), 2)}, "--window nan:2: LO:HI is expected"),
    ("pairs=0", (S8, S8), {"pairs": 0}, "--pairs 0: a number of pairs from 1 to 10 is expected"),
    ("pairs=11", (S8, S8), {"pairs": 11}, "--pairs 11: a number of pairs from 1 to 10 is expected"),
    ("pairs=1.5", (S8, S8), {"pairs": 1.5}, "--pairs 1.5: a number of pairs from 1 to 10 is expected"),
    ("pairs beyond the points", (S8, S8), {"pairs": 2},
     "--pairs 2 fits 9 parameters, which need at least 10 points; the window holds 8"),
    ("missing mode file", (S8, S8), {"modes": "no-such-modes.id"}, "no-such-modes.id: the file does not exist"),
    ("mode multiplicity", (S8, S8), {"modes": [(3, 0.0, 0.0, 1.0, 0.0)]},
     "modes, entry 1: multiplicity 3 is not 1 or 2"),
    ("mode far away", (S8, S8), {"modes": [(1, 1000.0, 0.0, 1.0, 0.0)]}, "--modes, entry 1: rho = 1000 puts the mode"),
]


@pytest.mark.parametrize("args,options,message", [c[1:] for c in BAD], ids=[c[0] for c in BAD])
def test_bad_input_raises_value_error(args, options, message):
    with pytest.raises(ValueError) as e:
        polfit.identify(*args, **options)
    assert str(e.value).startswith(message)


def test_read_curve_layouts(tmp_path, curve):
    s, y = curve
    csv = write_csv(tmp_path / "c.csv", s[::-1], y[::-1])  # a descending sweep: read sorted
    rs, ry, rsig = polfit.read_curve(csv)
    assert rsig is None and np.array_equal(rs, np.array([float(f"{v:.10g}") for v in s]))
    assert np.array_equal(ry, np.array([float(f"{v:.10g}") for v in y]))
    iddat = tmp_path / "id.dat"
    iddat.write_text(f"{s.size}   Nombre de points\n" + "".join(f"{np.log10(a):.10g} {b:.10g}\n" for a, b in zip(s, y)))
    ds, dy, dsig = polfit.read_curve(iddat)
    assert dsig is None and np.allclose(ds, s, rtol=1e-9) and np.array_equal(dy, ry)
    three = tmp_path / "sig.txt"
    three.write_text("".join(f"{a!r} {b!r} 0.002\n" for a, b in zip(s, y)))
    ts, ty, tsig = polfit.read_curve(os.fspath(three))
    assert np.array_equal(ts, s) and np.array_equal(ty, y) and np.array_equal(tsig, np.full(s.size, 0.002))


@pytest.mark.parametrize("text,message", [
    ("s,y\n1,2\n2,oops\n", "bad.csv, line 3: \"oops\" is not a number"),
    (None, "bad.csv: the file does not exist"),
])
def test_read_curve_refuses_with_the_readers_message(tmp_path, text, message):
    bad = tmp_path / "bad.csv"
    if text is not None:
        bad.write_text(text)
    with pytest.raises(ValueError) as e:
        polfit.read_curve(bad)
    assert str(e.value).startswith(str(tmp_path / message))
