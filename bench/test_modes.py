#!/usr/bin/python3
"""Tests of families.py and of the scoring in modes_lib.py (not in CTest):

    /usr/bin/python3 -m unittest bench/test_modes.py
"""
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import families  # noqa: E402
import score_modes  # noqa: E402
from modes_lib import (PAIR, POLE, Model, curve_values, fit, judge, load_truths, merge_poles,  # noqa: E402
                       mode_values, pair_roots, read_curve, returned_modes, split_pair, stderrs)


def write_families(out, names, count):
    for name in names:
        subprocess.run([sys.executable, os.path.join(HERE, "families.py"), os.path.join(out, name), "--family", name,
                        "--count", str(count), "--seed", "3"], check=True)


class Families(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        write_families(cls.tmp.name, list(families.FAMILIES), 2)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_curve_is_its_truth_plus_its_noise(self):
        for truth, folder in load_truths(self.tmp.name):
            with self.subTest(curve=truth["curve"]):
                s, y, sigma = read_curve(os.path.join(folder, truth["curve"]))
                self.assertEqual(s.size, truth["points"])
                noise = truth["noise"]
                clean = curve_values(s, truth)
                sd = noise["sigma"] if noise["model"] == "absolute" else noise["fraction"] * np.abs(clean)
                rms = math.sqrt(np.mean(((y - clean) / sd) ** 2))
                self.assertTrue(0.7 < rms < 1.4, rms)
                self.assertEqual(sigma is not None, truth["sigma_column"])
                if sigma is not None:
                    np.testing.assert_allclose(sigma, noise["fraction"] * np.abs(y), rtol=1e-5)

    def test_truth_is_consistent(self):
        for truth, folder in load_truths(self.tmp.name):
            with self.subTest(curve=truth["curve"]):
                modes = truth["modes"]
                self.assertEqual(truth["counts"]["pairs"], sum(m["kind"] == PAIR for m in modes))
                self.assertEqual(truth["counts"]["poles"], sum(m["kind"] == POLE for m in modes))
                self.assertEqual(truth["given_args"], ["--pairs", str(truth["counts"]["pairs"]),
                                                       "--poles", str(truth["counts"]["poles"])])
                for m in modes + truth["out_of_band_modes"]:
                    self.assertAlmostEqual(m["rho"], math.log(m["position"]), places=9)
                if truth["window"]:
                    lo, hi = truth["window"]
                    self.assertEqual(truth["extra_args"], ["--window", f"{lo!r}:{hi!r}"])
                    band = (lo, hi)
                else:
                    s, _, _ = read_curve(os.path.join(folder, truth["curve"]))
                    band = (s.min(), s.max())
                for m in modes:
                    self.assertTrue(band[0] <= m["position"] <= band[1], m)
                for m in truth["out_of_band_modes"]:
                    self.assertFalse(band[0] <= m["position"] <= band[1], m)
                if truth["family"] == "classic" and truth["known_modes"]:
                    self.assertTrue(os.path.exists(os.path.join(folder, truth["extra_args"][1])))

    def test_same_seed_same_bytes(self):
        with tempfile.TemporaryDirectory() as other:
            write_families(other, ["cut", "classic"], 2)
            for name in ("cut", "classic"):
                for f in os.listdir(os.path.join(other, name)):
                    with open(os.path.join(other, name, f), "rb") as a, \
                            open(os.path.join(self.tmp.name, name, f), "rb") as b:
                        self.assertEqual(a.read(), b.read(), f)

    def test_refuses_a_folder_it_did_not_write(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "notes.txt"), "w") as f:
                f.write("mine\n")
            p = subprocess.run([sys.executable, os.path.join(HERE, "families.py"), d, "--family", "poles"],
                               capture_output=True, text=True, check=False)
            self.assertNotEqual(p.returncode, 0)
            self.assertEqual(os.listdir(d), ["notes.txt"])


def pair_mode(pos, xi, a, b, **se):
    return dict({"kind": PAIR, "position": pos, "rho": math.log(pos), "xi": xi, "a": a, "b": b}, **se)


def pole_mode(pos, a, **se):
    return dict({"kind": POLE, "position": pos, "rho": math.log(pos), "a": a}, **se)


def truth_of(modes, oob=()):
    return {"modes": modes, "out_of_band_modes": list(oob), "known_modes": [], "constant": 0.1}


class Judge(unittest.TestCase):
    def test_a_pair_of_xi_above_1_is_its_two_real_poles(self):
        s = np.logspace(-3, 3, 300)
        p = pair_mode(1.0, 2.2, 0.7, -0.4)
        roots = pair_roots(p)
        np.testing.assert_allclose(mode_values(s, p), sum(mode_values(s, r) for r in roots), rtol=1e-12, atol=1e-14)

    def test_errors_of_a_reading_follow_the_scatter(self):
        """The standard errors of two real poles read as a pair, and of a
        pair read as its roots, are the spread of the reading over draws."""
        rng = np.random.default_rng(8)
        e1, e2 = 0.004, 0.007
        p1 = pole_mode(0.5, 0.3, position_stderr=0.5 * e1)
        p2 = pole_mode(4.0, 0.6, position_stderr=4.0 * e2)
        m = merge_poles(p1, p2)
        draws = [merge_poles(pole_mode(0.5 * math.exp(rng.normal(0, e1)), 0.3),
                             pole_mode(4.0 * math.exp(rng.normal(0, e2)), 0.6)) for _ in range(4000)]
        self.assertAlmostEqual(np.std([d["position"] for d in draws]) / m["position_stderr"], 1.0, delta=0.06)
        self.assertAlmostEqual(np.std([d["xi"] for d in draws]) / m["xi_stderr"], 1.0, delta=0.06)
        q = pair_mode(2.0, 1.6, 0.5, 1.0, position_stderr=2.0 * 0.003, xi_stderr=0.004)
        roots = split_pair(q)
        draws = [split_pair(pair_mode(2.0 * math.exp(rng.normal(0, 0.003)), 1.6 + rng.normal(0, 0.004), 0.5, 1.0))
                 for _ in range(4000)]
        for k in range(2):
            spread = np.std([d[k]["position"] for d in draws])
            self.assertAlmostEqual(spread / roots[k]["position_stderr"], 1.0, delta=0.06)

    def test_readings_of_overdamped_pairs_and_real_poles(self):
        od = pair_mode(2.0, 1.8, 0.5, 1.0)
        r1, r2 = pair_roots(od)
        small = {"position_stderr": 1e-4, "xi_stderr": 1e-4}
        cases = [
            # (true modes, returned modes, found, wrong, counts right)
            ("pair as a pair", [od], [dict(od, **small)], [True], False, True),
            ("pair as its roots", [od], [dict(r1, position_stderr=1e-4), dict(r2, position_stderr=1e-4)],
             [True], False, True),
            ("roots as one pair", [r1, r2], [dict(od, **small)], [True, True], False, True),
            ("roots 5 % off, sure", [od], [dict(r1, position=r1["position"] * 1.05, position_stderr=1e-4),
                                          dict(r2, position_stderr=1e-4)], [False], True, True),
        ]
        for name, modes, got, found, wrong, counts in cases:
            with self.subTest(name):
                j = judge(truth_of(modes), got)
                self.assertEqual(j["found"], found)
                self.assertEqual(bool(j["wrong"]), wrong, j["wrong"])
                self.assertEqual(j["counts_right"], counts)

    def test_misses_are_wrong_only_when_sure(self):
        t = pair_mode(10.0, 0.3, 1.0, 0.5)
        cases = [
            # (returned, found, wrong)
            ("within the bounds", [pair_mode(10.15, 0.32, 1, 0.5, position_stderr=1e-3, xi_stderr=1e-4)], True,
             False),
            ("5 % off, sure", [pair_mode(10.5, 0.3, 1, 0.5, position_stderr=0.05, xi_stderr=1e-3)], False, True),
            ("5 % off, unsure", [pair_mode(10.5, 0.3, 1, 0.5, position_stderr=0.2, xi_stderr=1e-3)], False, False),
            ("damping off, sure", [pair_mode(10.0, 0.4, 1, 0.5, position_stderr=0.01, xi_stderr=0.01)], False,
             True),
            ("no errors", [pair_mode(10.5, 0.3, 1, 0.5)], False, True),
            ("a real pole for a pair", [pole_mode(10.0, 1.0, position_stderr=0.01)], False, True),
        ]
        for name, got, found, wrong in cases:
            with self.subTest(name):
                j = judge(truth_of([t]), got)
                self.assertEqual(j["found"], [found])
                self.assertEqual(bool(j["wrong"]), wrong, j["wrong"])

    def test_extra_and_out_of_band_modes(self):
        t = pair_mode(10.0, 0.3, 1.0, 0.5)
        oob = pair_mode(1e4, 0.2, 1.0, 0.5)
        ok = dict(t, position_stderr=0.01, xi_stderr=0.001)
        cases = [
            # (returned besides the true one, out-of-band truth, wrong, counts right)
            ("extra, sure", [pair_mode(300.0, 0.3, 1, 1, position_stderr=100.0, xi_stderr=0.01)], [], True, False),
            ("extra, errors over a decade", [pair_mode(300.0, 0.3, 1, 1, position_stderr=3000.0)], [], False, False),
            ("the mode outside the band", [dict(oob, position_stderr=10.0, xi_stderr=0.001)], [oob], False, True),
            ("outside the band but wrong", [pair_mode(2e4, 0.2, 1, 1, position_stderr=1.0, xi_stderr=0.001)], [oob],
             True, False),
        ]
        for name, extra, others, wrong, counts in cases:
            with self.subTest(name):
                j = judge(truth_of([t], others), [ok] + extra)
                self.assertEqual(j["found"], [True])
                self.assertEqual(bool(j["wrong"]), wrong, j["wrong"])
                self.assertEqual(j["counts_right"], counts)

    def test_calibration(self):
        t = pair_mode(10.0, 0.3, 1.0, 0.5)
        for pse, xse, calibrated in ((0.1, 0.01, True), (0.04, 0.01, False), (0.1, 0.004, False)):
            with self.subTest(pse=pse, xse=xse):
                got = pair_mode(10.1, 0.31, 1, 0.5, position_stderr=pse, xi_stderr=xse)
                self.assertEqual(judge(truth_of([t]), [got])["calibrated"], [calibrated])

    def test_result_without_modes_reads_its_pairs(self):
        p = {"position": 3.0, "xi": 0.2, "a": 1.0, "b": 0.0}
        self.assertEqual(returned_modes({"pairs": [p]}), [dict(p, kind=PAIR)])
        m = {"modes": [dict(p, kind=POLE)], "pairs": [p], "out_of_band": [{"kind": "upper"}]}
        self.assertEqual(returned_modes(m), [dict(p, kind=POLE)])


class TruthFit(unittest.TestCase):
    def test_standard_errors_match_the_scatter(self):
        """The reported standard errors are the spread of the fit over noise
        draws: absolute noise unweighted, relative noise weighted by 1/sigma."""
        rng = np.random.default_rng(5)
        s = np.logspace(-2, 2, 150)
        modes = [pair_mode(1.0, 0.4, 1.0, 0.6), pole_mode(30.0, 0.8)]
        model = Model([PAIR, POLE])
        p0 = model.pack(modes, 0.2)
        clean = curve_values(s, truth_of(modes))
        for relative in (False, True):
            with self.subTest(relative=relative):
                sd = 0.01 * np.abs(clean) if relative else np.full(s.shape, 0.002)
                xs, ses = [], []
                for _ in range(60):
                    y = clean + rng.normal(0.0, 1.0, s.size) * sd
                    r = fit(model, s, y, 0.01 * np.abs(y) if relative else None, p0)
                    xs.append(r.x)
                    ses.append(stderrs(r, s.size))
                ratio = np.std(xs, axis=0) / np.median(ses, axis=0)
                self.assertTrue(np.all((ratio > 0.7) & (ratio < 1.4)), ratio)


class Scorer(unittest.TestCase):
    def test_true_answers_score_full(self):
        """result.json holding the truth's modes: every determined mode found,
        every curve identified, counts right, nothing wrong."""
        with tempfile.TemporaryDirectory() as d:
            write_families(d, ["overdamped", "poles"], 3)
            res = os.path.join(d, "results")
            for truth, _ in load_truths(d):
                out = os.path.join(res, truth["family"], os.path.splitext(truth["curve"])[0] + ".polident")
                os.makedirs(out)
                modes = [dict(m, position_stderr=m["position"] * 1e-3, xi_stderr=1e-3) for m in truth["modes"]]
                with open(os.path.join(out, "result.json"), "w") as f:
                    json.dump({"verdict": "identified", "modes": modes}, f)
            p = subprocess.run([sys.executable, os.path.join(HERE, "score_modes.py"), d, res, "--json",
                                os.path.join(d, "score.json")], capture_output=True, text=True, check=True)
            with open(os.path.join(d, "score.json")) as f:
                all_ = json.load(f)["all"]
            self.assertEqual(all_["found"], all_["determined"], p.stdout)
            self.assertGreater(all_["determined"], 0)
            self.assertEqual(all_["wrong"], 0)
            self.assertEqual(all_["identified_curves"], all_["curves"])
            self.assertEqual(all_["counts_right"], all_["all_determined"])
            self.assertTrue(os.path.exists(os.path.join(d, "poles", "determined_modes.json")))
            self.assertEqual(score_modes.cell(1, 2, 90.0), "1/2 50.0%!")


if __name__ == "__main__":
    unittest.main()
