"""polfit gives what polident --starts-only gives on the same curve: the same
numbers in result.json, the same table, the same messages for bad input."""
import json
import os

import numpy as np
import pytest

import polfit
from conftest import PAIRS, polident, two_pairs, write_csv


def command_result(folder):
    with open(os.path.join(folder, "result.json"), encoding="utf-8") as f:
        j = json.load(f)
    with open(os.path.join(folder, "result.txt"), encoding="utf-8") as f:
        return j, f.read()


# A curve of each kind of answer: chosen count, given count, a window, a
# curve not identified (three pairs fitted with two), a descending file.
CASES = [
    ("chosen", two_pairs(3), [], {}),
    ("given", two_pairs(4), ["--pairs", "3"], {"pairs": 3}),
    ("window", two_pairs(5), ["--window", "0.001:2"], {"window": (0.001, 2)}),
    ("not identified", two_pairs(6, pairs=PAIRS + [(0.4, 0.1, 0.3, 0.2)]), ["--pairs", "2"], {"pairs": 2}),
    ("descending", tuple(a[::-1] for a in two_pairs(7)), [], {}),
]


@pytest.mark.parametrize("curve,args,options", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_same_answer_as_the_command(tmp_path, monkeypatch, curve, args, options):
    path = write_csv(tmp_path / "c.csv", *curve)
    status, out, err = polident(["--starts-only", "--out", "out"] + args + ["c.csv"], tmp_path)
    assert status in (0, 4), err
    j, table = command_result(tmp_path / "out")
    assert out == table
    # The file as the command reads it: every key and number of result.json,
    # the table byte for byte.
    monkeypatch.chdir(tmp_path)
    from_file = polfit.identify_many(["c.csv"], **options)[0]
    assert from_file.to_dict() == j
    assert from_file.report() == table
    assert (status == 0) == from_file.identified
    # The arrays the reader gives: the same values, errors and verdict; only
    # the curve's name, layout and reading notes are the file's.
    r = polfit.identify(*polfit.read_curve(path), **options)
    d = r.to_dict()
    for key in ("curve", "layout", "notes"):
        del d[key], j[key]
    assert d == j
    assert r.report().splitlines()[1:] == [line for line in table.splitlines()[1:] if not line.startswith("note: ")]


def test_keys_of_result_json(tmp_path, curve):
    write_csv(tmp_path / "c.csv", *curve)
    polident(["--starts-only", "--out", "out", "c.csv"], tmp_path)
    j, _ = command_result(tmp_path / "out")
    assert set(polfit.identify(*curve).to_dict()) == set(j)
    assert set(polfit.identify(*curve).pairs[0].to_dict()) == set(j["pairs"][0])


S = np.logspace(0, 1, 12)
# (options of identify, arguments of the command, what the command prints
# before the message of ValueError).
MESSAGES = [
    ("pairs=11", {"pairs": 11}, ["--pairs", "11"], ""),
    ("pairs beyond the points", {"pairs": 3}, ["--pairs", "3"], "c.csv: "),
    ("window order", {"window": (4, 2.5)}, ["--window", "4:2.5"], ""),
    ("window of too few", {"window": (None, 2)}, ["--window", ":2"], "c.csv: "),
    ("missing mode file", {"modes": "none.id"}, ["--modes", "none.id"], "--modes "),
    ("mode far away", {"modes": "far.id"}, ["--modes", "far.id"], "c.csv: "),
]


@pytest.mark.parametrize("options,args,prefix", [c[1:] for c in MESSAGES], ids=[c[0] for c in MESSAGES])
def test_bad_input_message_is_the_commands(tmp_path, monkeypatch, options, args, prefix):
    write_csv(tmp_path / "c.csv", S, np.sin(S))
    (tmp_path / "far.id").write_text("1\n1\n800\n1\n")
    monkeypatch.chdir(tmp_path)
    status, _, err = polident(["--starts-only"] + args + ["c.csv"], tmp_path)
    assert status == 1
    with pytest.raises(ValueError) as e:
        polfit.identify(*polfit.read_curve("c.csv"), **options)
    assert err.splitlines()[0] == "polident: " + prefix + str(e.value)
