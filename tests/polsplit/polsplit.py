#!/usr/bin/python3
"""End-to-end checks of polsplit on runs of polfitn and polfitn0.

    polsplit.py BUILD_DIR CASE

The curve: a constant, a known real pole (listed in modes.id, with an
inactive entry after it) and two pole pairs, whose positions sum far from
zero (polfitn's TQ is then far from polfitn0's), plus Gaussian noise from a
fixed seed; 100 points, the most polfitn's window holds.

Cases:
  split          polfitn from its intervals, polfitn0 from near the truth: a and b
                 within three standard errors of the truth; the two programs' splits
                 agree; the mode list written makes polstrip leave the run's residuals
  stderr         the standard errors of a and b against the Jacobian of the curve's
                 own model in (rho, xi, a, b, C), by central differences (numpy)
  polident       polsplit on polident's joint step gives polident's a, b and xi to
                 the bit, and its standard errors and positions to their digits
  refusals       missing, garbled and foreign results; files never replaced; runs
                 that did not converge or left no covariance
  output_failure a write that fails (file size limit, missing folder, full standard
                 output) leaves FILE as it was and no temporary beside it
"""
import json
import math
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1])
C10 = 2.3025851249694824  # ln 10 in single precision, as the programs take it
PAIRS = [(-1.2 * C10, 0.25, 1.0, 0.4), (0.3 * C10, 0.4, -0.6, 0.3)]  # rho, xi, a, b
POLE = (1.5 * C10, 0.5)  # rho, a: known
CONSTANT = 0.1
SIGMA = 0.001
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def prog(name):
    return os.path.join(BUILD, name, name)


def run(name, cwd, args=(), **kw):
    return subprocess.run([prog(name)] + list(args), cwd=cwd, capture_output=True, text=True, check=False, **kw)


def pair_term(p, t):
    u = math.exp(t - p[0])
    return (p[2] * u + p[3]) / (u * u + 2 * p[1] * u + 1)


def points():
    """(log10 s, y) of the curve."""
    rnd = random.Random(7)
    out = []
    for i in range(100):
        x = -3 + 0.06 * i
        t = x * C10
        y = CONSTANT + sum(pair_term(p, t) for p in PAIRS) + POLE[1] / (math.exp(t - POLE[0]) + 1)
        out.append((x, y + rnd.gauss(0, SIGMA)))
    return out


def write(path, text):
    with open(path, "w", encoding="ascii") as f:
        f.write(text)


def read(path):
    with open(path, encoding="ascii") as f:
        return f.read()


def write_curve(folder):
    pts = points()
    write(os.path.join(folder, "id.dat"),
          f"{len(pts)}   Nombre de points\n" + "".join(f"{x:.9g} {y:.9g}\n" for x, y in pts))
    write(os.path.join(folder, "modes.id"),
          f"2   entries\n1   the known pole\n{POLE[0]!r}   rho\n{POLE[1]!r}   a\n"
          "-2   an inactive pair\n0.5   rho\n0.3   xi\n1   a\n1   b\n")


def polfitn0_tq(pairs):
    """polfitn0's numerator of the pairs: prod (u^2 + 2 xi u + 1) is its denominator, u = e^t / e^rho."""
    def mul(p, q):
        r = [0.0] * (len(p) + len(q) - 1)
        for i, a in enumerate(p):
            for j, b in enumerate(q):
                r[i + j] += a * b
        return r
    tq = [0.0] * (2 * len(pairs))
    for k, (rho, _, a, b) in enumerate(pairs):
        others = [1.0]
        for q, (rq, xq, _, _) in enumerate(pairs):
            if q != k:
                w = math.exp(-rq)
                others = mul(others, [1.0, 2 * xq * w, w * w])
        term = [b * c for c in others] + [0.0]
        for j, c in enumerate(others):
            term[j + 1] += a * math.exp(-rho) * c
        tq = [u + v for u, v in zip(tq, term)]
    return tq


def polfitn_run(folder, niter=25, held=False):
    """polfitn from the middle of each position interval; held: the damping of pair 2 held at its true value."""
    os.makedirs(folder, exist_ok=True)
    write_curve(folder)
    if held:
        write(os.path.join(folder, "input.idn"), f"2\n{niter}\n-3.1 3.0\n-1.7 -0.7 1 1\n-0.2 0.8 1 0\n1\n")
        write(os.path.join(folder, "fstappr.idn"), f"{-1.2 * C10!r} {0.3 * C10!r}\n1 {PAIRS[1][1]!r}\n")
    else:
        write(os.path.join(folder, "input.idn"), f"2\n{niter}\n-3.1 3.0\n-1.7 -0.7 1 1\n-0.2 0.8 1 1\n0\n")
    p = run("polfitn", folder)
    check(p.returncode == 0, f"polfitn in {folder}: status {p.returncode}: {p.stderr}")


def polfitn0_run(folder, held=False):
    """polfitn0 from near the truth (IFLAG = 2): positions a little off, numerator of the true amplitudes;
    held: the damping of pair 1 held at its true value."""
    os.makedirs(folder, exist_ok=True)
    write_curve(folder)
    start = [(r + 0.05, x if held and k == 0 else x * 1.1, a, b) for k, (r, x, a, b) in enumerate(PAIRS)]
    write(os.path.join(folder, "input.idn"), f"2\n25\n-3.1 3.0\n-1.7 -0.7 {1 if held else 2}\n-0.2 0.8 2\n2\n")
    write(os.path.join(folder, "resu.idn"),
          " ".join(repr(p[0]) for p in start) + "    rho\n" + " ".join(repr(p[1]) for p in start) + "    xi\n" +
          " ".join(repr(q) for q in polfitn0_tq(start)) + "    amplitudes\n")
    p = run("polfitn0", folder)
    check(p.returncode == 0, f"polfitn0 in {folder}: status {p.returncode}: {p.stderr}")


# The runs split: program, how it is made, which pair's damping it holds (None: every value fitted).
RUNS = [("polfitn", polfitn_run, None), ("polfitn0", polfitn0_run, None),
        ("polfitn", lambda d: polfitn_run(d, held=True), 1), ("polfitn0", lambda d: polfitn0_run(d, held=True), 0)]


def table(stdout):
    """The pairs of polsplit's table: s_k, rho, xi, a, b, each (value, stderr, None when not known or "held")."""
    rows = []
    for line in stdout.splitlines():
        w = line.split()
        if len(w) == 11 and w[0].isdigit():
            cells = [(float(w[i]), None if w[i + 1] == "-" else w[i + 1] if w[i + 1] == "held" else float(w[i + 1]))
                     for i in range(1, 11, 2)]
            rows.append(dict(zip(("s", "rho", "xi", "a", "b"), cells)))
    return rows


def mode_list(path):
    """The entries of a mode list: (mult, [values])."""
    lines = [ln.split()[0] for ln in read(path).splitlines()]
    count, pos, out = int(lines[0]), 1, []
    for _ in range(count):
        mult = int(lines[pos])
        n = 2 if abs(mult) == 1 else 4
        out.append((mult, [float(v) for v in lines[pos + 1:pos + 1 + n]]))
        pos += 1 + n
    check(pos == len(lines), f"{path}: {len(lines) - pos} records after its {count} entries")
    return out


def split(folder, program, name="split.id"):
    """polsplit --modes in the run's folder: its table and the pairs of its mode list."""
    p = run("polsplit", folder, ["--modes", name])
    check(p.returncode == 0, f"polsplit on {program}: status {p.returncode}: {p.stderr}")
    check(p.stdout.startswith(program + " result in"), f"polsplit on {program}: says {p.stdout.splitlines()[:1]}")
    rows = table(p.stdout)
    entries = mode_list(os.path.join(folder, name)) if os.path.exists(os.path.join(folder, name)) else []
    check(len(rows) == 2 and len(entries) == 3, f"{program}: {len(rows)} rows, {len(entries)} entries in {name}")
    return p, rows, entries


def summary(folder, program):
    with open(os.path.join(folder, program + ".json"), encoding="ascii") as f:
        return json.load(f)


def case_split(tmp):
    runs = {}
    for n, (program, make, held) in enumerate(RUNS):
        folder = os.path.join(tmp, f"{n}-{program}")
        make(folder)
        check(summary(folder, program)["verdict"] == "converged", f"{program} did not converge")
        p, rows, entries = split(folder, program)
        if len(rows) != 2 or len(entries) != 3:
            continue
        if held is None:
            runs[program] = rows
        else:
            check(rows[held]["xi"] == (PAIRS[held][1], "held"),
                  f"{program}: the damping of pair {held + 1} is not shown held: {rows[held]['xi']}")
        # The known pole first, as the run held it; the inactive entry left out; then the pairs.
        check(entries[0] == (1, list(POLE)), f"{program}: first entry {entries[0]}, not the known pole")
        for k, (truth, row, (mult, values)) in enumerate(zip(PAIRS, rows, entries[1:])):
            check(mult == 2, f"{program}: pair {k + 1} written with multiplicity {mult}")
            for i, key in enumerate(("rho", "xi", "a", "b")):
                value, se = row[key]
                check(abs(values[i] - value) <= 1e-8 * abs(value), f"{program}: {key}{k + 1} table {value}, "
                      f"mode list {values[i]}")
                bound = 0 if se == "held" else 3 * se if se is not None else -1
                check(abs(values[i] - truth[i]) <= bound,
                      f"{program}: {key}{k + 1} = {values[i]} +- {se}, true {truth[i]}")
            s_k, _ = row["s"]
            check(abs(s_k / 10 ** (values[0] / C10) - 1) < 1e-8, f"{program}: s_k {s_k} for rho {values[0]}")
        # The mode list as polstrip's: what it leaves is the constant and the run's residuals.
        strip = os.path.join(folder, "strip")
        os.makedirs(strip)
        shutil.copy(os.path.join(folder, "id.dat"), strip)
        shutil.copy(os.path.join(folder, "split.id"), os.path.join(strip, "modes.id"))
        q = run("polstrip", strip)
        check(q.returncode == 0, f"{program}: polstrip: status {q.returncode}: {q.stderr}")
        left = [float(ln.split()[1]) for ln in read(os.path.join(strip, "id_upd.dat")).splitlines()[1:]]
        residu = [float(v) for v in read(os.path.join(folder, "residu.idn")).split()]
        tc = summary(folder, program)["parameters"][-1]["value"]
        worst = max(abs(y - tc - r) for y, r in zip(left, residu))
        rms = math.sqrt(sum((y - tc) ** 2 for y in left) / len(left))
        check(len(left) == len(residu) == 100 and worst < 1e-5,
              f"{program}: polstrip leaves more than the run's residuals: {worst:.3g} off")
        check(0.7 * SIGMA < rms < 1.3 * SIGMA, f"{program}: polstrip leaves an RMS of {rms:.3g}, noise {SIGMA}")
    # The two programs reach the same optimum: the same pairs, the same standard errors.
    if len(runs) == 2:
        for k in range(2):
            for key in ("rho", "xi", "a", "b"):
                (vn, sn), (v0, s0) = runs["polfitn"][k][key], runs["polfitn0"][k][key]
                check(abs(vn - v0) <= 0.01 * sn and abs(sn / s0 - 1) < 2e-3,
                      f"{key}{k + 1}: polfitn {vn} +- {sn}, polfitn0 {v0} +- {s0}")


def case_stderr(tmp):
    import numpy as np
    for n, (program, make, held) in enumerate(RUNS):
        folder = os.path.join(tmp, f"{n}-{program}")
        make(folder)
        _, rows, entries = split(folder, program)
        if len(rows) != 2:
            continue
        pts = np.array(points())
        t, y = pts[:, 0] * C10, pts[:, 1] - POLE[1] / (np.exp(pts[:, 0] * C10 - POLE[0]) + 1)

        def residuals(theta):
            model = np.full_like(t, theta[8])
            for k in range(2):
                rho, xi, a, b = theta[4 * k:4 * k + 4]
                u = np.exp(t - rho)
                model += (a * u + b) / (u * u + 2 * xi * u + 1)
            return y - model

        theta = np.array(entries[1][1] + entries[2][1] + [summary(folder, program)["parameters"][-1]["value"]])
        fitted = [i for i in range(9) if held is None or i != 4 * held + 1]
        jac = np.empty((len(t), len(fitted)))
        for c, i in enumerate(fitted):
            h = 1e-6 * max(abs(theta[i]), 1e-3)
            up, dn = theta.copy(), theta.copy()
            up[i] += h
            dn[i] -= h
            jac[:, c] = (residuals(up) - residuals(dn)) / (2 * h)
        chi2 = float(np.sum(residuals(theta) ** 2))
        se = dict(zip(fitted, np.sqrt(np.diag(np.linalg.inv(jac.T @ jac)) * chi2 / (len(t) - len(fitted)))))
        for k in range(2):
            for j, key in enumerate(("rho", "xi", "a", "b")):
                got = rows[k][key][1]
                want = se.get(4 * k + j)
                check(got == "held" if want is None else got not in (None, "held") and abs(got / want - 1) < 2e-3,
                      f"{program}: stderr of {key}{k + 1} {got}, from the curve's own model {want}")


def case_polident(tmp):
    s_pts = [(10 ** x, y) for x, y in points()]
    write(os.path.join(tmp, "curve.csv"), "".join(f"{s!r},{y!r}\n" for s, y in s_pts))
    write(os.path.join(tmp, "known.id"), f"1\n1\n{math.log(10 ** 1.5)!r}\n{POLE[1]!r}\n")
    p = subprocess.run([prog("polident"), "--no-plots", "--quiet", "--pairs", "2", "--modes", "known.id", "--out",
                        "out", "curve.csv"], cwd=tmp, capture_output=True, text=True, check=False)
    if not check(p.returncode == 0, f"polident: status {p.returncode}: {p.stderr}"):
        return
    with open(os.path.join(tmp, "out", "result.json"), encoding="utf-8") as f:
        result = json.load(f)
    steps = os.path.join(tmp, "out", "steps")
    joint = [n for n in sorted(os.listdir(steps)) if n.endswith("-polfitn0-joint")]
    if not check(len(joint) == 1, f"polident: steps {os.listdir(steps)}"):
        return
    step = os.path.join(steps, joint[0])
    with open(os.path.join(step, "abscissa.json"), encoding="ascii") as f:
        factor = 10.0 ** json.load(f)["log10_factor"]
    _, rows, entries = split(step, "polfitn0", os.path.join(tmp, "split.id"))
    mine = sorted(zip(rows, entries[1:]), key=lambda r: r[0]["s"][0])
    theirs = sorted(result["pairs"], key=lambda r: r["position"])
    check(len(mine) == len(theirs) == 2, f"polident: {len(theirs)} pairs, polsplit {len(mine)}")
    for (row, (_, values)), pair in zip(mine, theirs):
        check(values[1:] == [pair["xi"], pair["a"], pair["b"]],
              f"polident: xi, a, b {values[1:]}, polident {pair['xi']}, {pair['a']}, {pair['b']}")
        check(abs(row["s"][0] * factor / pair["position"] - 1) < 1e-8,
              f"polident: s_k {row['s'][0]} x {factor}, polident {pair['position']}")
        for key in ("position", "xi", "a", "b"):
            got = row["s" if key == "position" else key][1] * (factor if key == "position" else 1)
            check(abs(got / pair[key + "_stderr"] - 1) < 1e-3,
                  f"polident: stderr of {key} {got}, polident {pair[key + '_stderr']}")


def case_refusals(tmp):
    good = os.path.join(tmp, "good")
    polfitn_run(good)
    run_polfit2 = os.path.join(tmp, "polfit2")
    os.makedirs(run_polfit2)
    write(os.path.join(run_polfit2, "cpl.dat"),
          "100   npts\n" + "".join(f"{10 ** x!r} {y!r}\n" for x, y in points()))
    write(os.path.join(run_polfit2, "modes.id"), "0\n")
    write(os.path.join(run_polfit2, "input.id2"), f"5\n10\n{-3.1 * C10!r}\n{-0.3 * C10!r}\n1\n")
    write(os.path.join(run_polfit2, "fstappr.id2"), f"{PAIRS[0][0]!r}\n0.3\n")
    p = run("polfit2", run_polfit2)
    check(p.returncode == 0, f"polfit2: status {p.returncode}: {p.stderr}")

    def edit(name, text):
        return lambda d: write(os.path.join(d, name), text)

    def remove(name):
        return lambda d: os.remove(os.path.join(d, name))

    def shift_abscissae(d):
        lines = read(os.path.join(d, "id.dat")).splitlines()
        write(os.path.join(d, "id.dat"),
              "\n".join(lines[:1] + [f"{float(ln.split()[0]) + 0.01:.9g} {ln.split()[1]}" for ln in lines[1:]]) + "\n")

    def rerun(niter):
        def make(d):
            shutil.rmtree(d)
            polfitn_run(d, niter)
        return make

    def link_to_modes(d):
        os.symlink("modes.id", os.path.join(d, "out.id"))

    def existing(d):
        write(os.path.join(d, "out.id"), "an earlier mode list\n")

    def folder(d):
        os.mkdir(os.path.join(d, "out.id"))

    # name, setup, arguments, status, text of the message, whether out.id is written
    cases = [
        ("no result", lambda d: [os.remove(os.path.join(d, f)) for f in os.listdir(d)], [], 1, "run polfitn or",
         False),
        ("a polfit2 run", None, [], 1, "holds the result of polfit2", False),
        ("garbled summary", edit("polfitn.json", '{"program": "polfitn", "iterations": '), [], 1,
         "not a run summary", False),
        ("foreign summary", edit("polfitn.json", read(os.path.join(good, "polfitn.json")).replace(
            '"TQP(3)"', '"TQ(3)"')), [], 1, "not TQP(3)", False),
        ("missing covariance", remove("covar.idn"), [], 1, "covar.idn: the file does not exist", False),
        ("short covariance", edit("covar.idn", "1 2 3\n"), [], 1, "3 numbers, where the covariance", False),
        ("missing curve", remove("id.dat"), [], 1, "id.dat: the file does not exist", False),
        ("another curve", shift_abscissae, [], 1, "not the curve polfitn fitted", False),
        ("missing mode list", remove("modes.id"), ["--modes", "out.id"], 1, "modes.id: the file does not exist",
         False),
        ("existing file", existing, ["--modes", "out.id"], 2, "already exists", False),
        ("the run's modes.id", None, ["--modes", "modes.id", "--force"], 2, "run's own mode list", False),
        ("a link to it", link_to_modes, ["--modes", "out.id", "--force"], 2, "run's own mode list", False),
        ("a folder", folder, ["--modes", "out.id", "--force"], 2, "is a folder", False),
        ("dot", None, ["--modes", ".", "--force"], 2, "names a folder", False),
        ("dot dot", None, ["--modes", "sub/..", "--force"], 2, "names a folder", False),
        ("force alone", None, ["--force"], 1, "give --modes too", False),
        ("an unknown option", None, ["--mode", "out.id"], 1, "unknown option", False),
        ("replaced with --force", existing, ["--modes", "out.id", "--force"], 0, "", True),
        ("not converged", rerun(2), ["--modes", "out.id"], 4, "did not converge", True),
        ("no covariance", rerun(0), ["--modes", "out.id"], 4, "left no covariance", True),
    ]
    for name, setup, args, status, text, written in cases:
        d = os.path.join(tmp, name.replace(" ", "_").replace("'", ""))
        shutil.copytree(run_polfit2 if name == "a polfit2 run" else good, d, symlinks=True)
        if setup:
            setup(d)
        before = {f: read(os.path.join(d, f)) for f in os.listdir(d) if os.path.isfile(os.path.join(d, f))}
        p = run("polsplit", d, args)
        check(p.returncode == status, f"{name}: status {p.returncode}, expected {status}: {p.stderr}")
        check(text in p.stderr, f"{name}: the message does not say \"{text}\": {p.stderr}")
        out = os.path.join(d, "out.id")
        if written:
            check(os.path.isfile(out) and mode_list(out)[0][0] == 1, f"{name}: out.id not written")
        for f, text_before in before.items():
            if f != "out.id" or not written:
                check(os.path.isfile(os.path.join(d, f)) and read(os.path.join(d, f)) == text_before,
                      f"{name}: {f} changed")
        if not written and "out.id" not in before and not os.path.islink(out) and not os.path.isdir(out):
            check(not os.path.exists(out), f"{name}: out.id written")
        check(not [f for f in os.listdir(d) if f.startswith(".")], f"{name}: a temporary left: {os.listdir(d)}")
    # A run that did not converge still gives its split, but no standard error where no covariance is.
    p = run("polsplit", os.path.join(tmp, "no_covariance"))
    rows = table(p.stdout)
    check(len(rows) == 2 and all(r["a"][1] is None and r["b"][1] is None for r in rows),
          f"no covariance: the table {rows}")


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))


def case_output_failure(tmp):
    good = os.path.join(tmp, "good")
    polfitn_run(good)
    out = os.path.join(good, "out.id")
    cases = [
        ("file size limit over an earlier file", "an earlier mode list\n", ["--modes", "out.id", "--force"],
         limit_file_size, "File too large"),
        ("file size limit, no earlier file", None, ["--modes", "out.id"], limit_file_size, "File too large"),
        ("a missing folder", None, ["--modes", "none/out.id"], None, "cannot create a temporary file"),
    ]
    for name, earlier, args, preexec, text in cases:
        if earlier is None:
            if os.path.exists(out):
                os.remove(out)
        else:
            write(out, earlier)
        p = run("polsplit", good, args, preexec_fn=preexec)
        check(p.returncode == 2, f"{name}: status {p.returncode}: {p.stderr}")
        check(text in p.stderr, f"{name}: the message does not say \"{text}\": {p.stderr}")
        check((read(out) == earlier) if earlier is not None else not os.path.exists(out), f"{name}: out.id changed")
        check(not [f for f in os.listdir(good) if f.startswith(".")], f"{name}: a temporary left: {os.listdir(good)}")
    with open("/dev/full", "w", encoding="ascii") as full:
        p = subprocess.run([prog("polsplit"), "--modes", "full.id"], cwd=good, stdout=full, stderr=subprocess.PIPE,
                           text=True, check=False)
    check(p.returncode == 2 and "standard output" in p.stderr, f"full standard output: {p.returncode} {p.stderr}")
    check(len(mode_list(os.path.join(good, "full.id"))) == 3, "full standard output: the mode list is not whole")


CASES = {"split": case_split, "stderr": case_stderr, "polident": case_polident, "refusals": case_refusals,
         "output_failure": case_output_failure}


def main():
    with tempfile.TemporaryDirectory(prefix="polsplit-") as tmp:
        CASES[sys.argv[2]](tmp)
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
