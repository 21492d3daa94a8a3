#!/usr/bin/python3
"""End-to-end checks of polident on generated curves.

    e2e.py BUILD_DIR CASE

Each case states properties rather than bytes (the step folders change
when the classic programs add files): the exit status, the verdict, the
pairs found within 2 % (position) and 10 % (damping) of the truth, the files
present, the steps replayable. The curves come from bench/gencurves.py with
fixed seeds.
"""
import filecmp
import json
import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, run_case  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1])
POLIDENT = os.path.join(BUILD, "polident", "polident")
GEN = os.path.join(TOP, "bench", "gencurves.py")
LAYOUTS = ["csv", "blank", "tab", "semicolon", "iddat", "cpldat"]


def gen(out, *args):
    subprocess.run(["/usr/bin/python3", GEN, out] + list(args), check=True)


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def run(args, cwd, **kw):
    return subprocess.run([POLIDENT] + args, cwd=cwd, capture_output=True, text=True, check=False, **kw)


def curve_of(folder, index):
    truth = load(os.path.join(folder, f"c{index:04d}.truth.json"))
    return os.path.join(folder, truth["curve"]), truth


def check_found(result, truth, label):
    """Every true pair found by one returned pair (nearest in position)."""
    check(len(result["pairs"]) == len(truth["pairs"]),
          f"{label}: {len(result['pairs'])} pairs returned, {len(truth['pairs'])} true")
    for t in truth["pairs"]:
        best = min(result["pairs"], key=lambda p: abs(math.log(p["position"] / t["position"])))
        dpos = best["position"] / t["position"] - 1
        dxi = best["xi"] / t["xi"] - 1
        check(abs(dpos) <= 0.02 and abs(dxi) <= 0.10,
              f"{label}: pair at {t['position']:.4g} returned at {best['position']:.4g} "
              f"(xi {best['xi']:.4g} for {t['xi']:.4g})")
        for key in ("position_stderr", "rho_stderr", "xi_stderr", "a_stderr", "b_stderr"):
            check(best.get(key) is not None and best[key] > 0, f"{label}: {key} missing")


def check_identified(tmp, args, truth, label, out):
    p = run(args, tmp)
    check(p.returncode == 0, f"{label}: status {p.returncode}: {p.stderr}")
    folder = os.path.join(tmp, out)
    for f in ("modes.id", "result.json", "result.txt"):
        check(os.path.isfile(os.path.join(folder, f)), f"{label}: {f} missing")
    if not os.path.isfile(os.path.join(folder, "result.json")):
        return None
    result = load(os.path.join(folder, "result.json"))
    check(result["verdict"] == "identified", f"{label}: verdict {result['verdict']}: {result['reasons']}")
    check_found(result, truth, label)
    with open(os.path.join(folder, "result.txt"), encoding="utf-8") as f:
        check(p.stdout == f.read(), f"{label}: standard output is not result.txt")
    return result


def case_layouts(tmp):
    """Each layout of the same curve (two pairs), the count chosen by polident."""
    for lay in LAYOUTS:
        gen(os.path.join(tmp, lay), "--count", "10", "--seed", "200", "--layouts", lay)
        curve, truth = curve_of(os.path.join(tmp, lay), 9)
        result = check_identified(tmp, ["--no-plots", "--out", lay + ".out", curve], truth, lay, lay + ".out")
        if result:
            check(result["pairs_chosen_by"] == "noise level", f"{lay}: chosen by {result['pairs_chosen_by']}")
            check(result["layout"].startswith({"iddat": "id.dat", "cpldat": "cpl.dat"}.get(lay, "columns")),
                  f"{lay}: read as {result['layout']}")


def case_known_mode_descending(tmp):
    """A descending curve with a known real pole, --pairs given."""
    gen(os.path.join(tmp, "g"), "--count", "40", "--seed", "200", "--layouts", "csv")
    curve, truth = curve_of(os.path.join(tmp, "g"), 39)
    check(truth["descending"] and truth["known_pole"], "the chosen curve should be descending with a known pole")
    modes = os.path.join(tmp, "g", truth["modes"])
    result = check_identified(tmp, ["--no-plots", "--pairs", "1", "--modes", modes, curve], truth, "known mode",
                              "c0039.polident")
    if result:
        check(result["pairs_chosen_by"] == "given", "known mode: pairs_chosen_by should be given")
        check(len(result["known_modes"]) == 1, "known mode: not carried into result.json")
        check(any("high to low" in n for n in result["notes"]), "known mode: the descending order is not noted")
        # modes.id: the known pole first, then the pair, active.
        with open(os.path.join(tmp, "c0039.polident", "modes.id"), encoding="ascii") as f:
            first = [ln.split()[0] for ln in f]
        check(first[:2] == ["2", "1"] and first[4] == "2", f"known mode: modes.id begins {first[:5]}")


def check_replay(tmp, folder, expected_steps, stderr):
    """Each step folder, run again there, gives the same files."""
    steps = os.path.join(tmp, folder, "steps")
    names = sorted(n for n in os.listdir(steps) if os.path.isdir(os.path.join(steps, n))) if os.path.isdir(steps) else []
    check(os.path.isfile(os.path.join(steps, "README.txt")), "replay: steps/README.txt missing")
    check(names == expected_steps, f"replay: steps {names}, expected {expected_steps}")
    for name in names:
        step = os.path.join(steps, name)
        program = name.split("-")[1]
        again = os.path.join(tmp, "again-" + name)
        shutil.copytree(step, again)
        with open(os.path.join(again, "stdout.txt"), "w", encoding="ascii") as out:
            subprocess.run([os.path.join(BUILD, program, program)], cwd=again, stdout=out, check=True)
        files = [f for f in os.listdir(step) if os.path.isfile(os.path.join(step, f))]
        ext = ".idn" if program == "polfitn0" else ".id2"
        inputs = ("input.idn", "id.dat") if program == "polfitn0" else ("input.id2", "cpl.dat", "fstappr.id2")
        for f in inputs + ("modes.id", "resu" + ext, "fpar" + ext, "covar" + ext, "residu" + ext, "stdout.txt"):
            check(f in files, f"replay: {name}/{f} missing")
        _, mismatch, errors = filecmp.cmpfiles(step, again, files, shallow=False)
        check(not mismatch and not errors, f"replay: {name}: {mismatch + errors} differ after running again")
        check(stderr.count(name) == 1, f"replay: expected one progress line for {name}: {stderr}")


def case_replay(tmp):
    """cd into the step folder and run the classic program again: the same files."""
    gen(os.path.join(tmp, "g"), "--count", "3", "--seed", "200", "--layouts", "blank")
    curve, truth = curve_of(os.path.join(tmp, "g"), 2)
    modes = os.path.join(tmp, "g", truth["modes"])
    p = run(["--no-plots", "--modes", modes, curve], tmp)
    check(p.returncode == 0, f"replay: status {p.returncode}: {p.stderr}")
    check_replay(tmp, "c0002.polident", ["01-polfitn0-joint"], p.stderr)


def case_pairs_first(tmp):
    """--pairs-first: a polfit2 step per pair, then the joint step; identified, every step replayable."""
    gen(os.path.join(tmp, "g"), "--count", "3", "--seed", "200", "--layouts", "blank")
    curve, truth = curve_of(os.path.join(tmp, "g"), 2)
    modes = os.path.join(tmp, "g", truth["modes"])
    check_identified(tmp, ["--no-plots", "--pairs-first", "--modes", modes, curve], truth, "pairs first", "c0002.polident")
    p = run(["--no-plots", "--force", "--pairs-first", "--modes", modes, curve], tmp)
    check_replay(tmp, "c0002.polident", ["01-polfit2-pair1", "02-polfit2-pair2", "03-polfitn0-joint"], p.stderr)


def case_polstrip(tmp):
    """The result's modes.id, read by polstrip, leaves the constant and the noise."""
    gen(os.path.join(tmp, "g"), "--count", "10", "--seed", "200", "--layouts", "iddat")
    curve, truth = curve_of(os.path.join(tmp, "g"), 9)
    p = run(["--no-plots", "--out", "out", curve], tmp)
    check(p.returncode == 0, f"polstrip: status {p.returncode}")
    strip = os.path.join(tmp, "strip")
    os.mkdir(strip)
    shutil.copy(curve, os.path.join(strip, "id.dat"))
    shutil.copy(os.path.join(tmp, "out", "modes.id"), os.path.join(strip, "modes.id"))
    subprocess.run([os.path.join(BUILD, "polstrip", "polstrip")], cwd=strip, check=True)
    result = load(os.path.join(tmp, "out", "result.json"))
    with open(os.path.join(strip, "id_upd.dat"), encoding="ascii") as f:
        left = [float(ln.split()[1]) for ln in f.readlines()[1:]]
    worst = max(abs(v - result["constant"]) for v in left)
    check(worst < 5 * truth["noise"], f"polstrip: a point is {worst / truth['noise']:.1f} noise from the constant")


def case_refuse(tmp):
    """Curves and options it must refuse, with status 1 and a message naming the place."""
    bad = os.path.join(tmp, "bad.csv")
    with open(bad, "w", encoding="ascii") as f:
        f.write("s,y\n" + "".join(f"{i + 1},{i}\n" for i in range(10)) + "12,oops\n")
    table = [
        ([bad], "bad.csv, line 12: \"oops\" is not a number"),
        ([os.path.join(tmp, "missing.csv")], "missing.csv: the file does not exist"),
        (["--pairs", "0", bad], "--pairs 0: a number of pairs from 1 to 10"),
        (["--window", "5", bad], "--window 5: LO:HI is expected"),
        (["--window", "9:2", bad], "LO must be below HI"),
        (["--bogus", bad], "unknown option --bogus"),
        (["--modes", os.path.join(tmp, "nomodes.id"), bad], "nomodes.id"),
        ([], "no curve given"),
    ]
    for args, message in table:
        p = run(args, tmp)
        check(p.returncode == 1, f"refuse {args}: status {p.returncode}")
        check(message in p.stderr, f"refuse {args}: stderr {p.stderr!r} lacks {message!r}")
    check(not os.path.exists(os.path.join(tmp, "bad.polident", "result.json")), "refuse: a result was written")


def case_not_identified(tmp):
    """Two pairs fitted as one: status 4, the reasons in result.json and on standard error."""
    gen(os.path.join(tmp, "g"), "--count", "10", "--seed", "200", "--layouts", "csv")
    curve, _ = curve_of(os.path.join(tmp, "g"), 9)
    p = run(["--no-plots", "--pairs", "1", curve], tmp)
    check(p.returncode == 4, f"not identified: status {p.returncode}")
    result = load(os.path.join(tmp, "c0009.polident", "result.json"))
    check(result["verdict"] == "not identified", f"not identified: verdict {result['verdict']}")
    check(any("above the noise" in r for r in result["reasons"]), f"not identified: reasons {result['reasons']}")
    for r in result["reasons"]:
        check(r in p.stderr, f"not identified: reason {r!r} not on standard error")


def case_force_and_window(tmp):
    """An existing folder is replaced only with --force; --window narrows the fit."""
    gen(os.path.join(tmp, "g"), "--count", "10", "--seed", "200", "--layouts", "csv")
    curve, truth = curve_of(os.path.join(tmp, "g"), 9)
    check(run(["--no-plots", curve], tmp).returncode == 0, "force: first run")
    p = run(["--no-plots", curve], tmp)
    check(p.returncode == 2 and "--force" in p.stderr, f"force: second run without --force: {p.returncode}")
    lo = truth["pairs"][0]["position"] / 10
    hi = truth["pairs"][1]["position"] * 10
    p = run(["--no-plots", "--force", "--window", f"{lo}:{hi}", curve], tmp)
    result = load(os.path.join(tmp, "c0009.polident", "result.json"))
    check(p.returncode == 0 and result["points"] < result["points_read"],
          f"window: status {p.returncode}, {result['points']} of {result['points_read']} points")
    check_found(result, truth, "window")
    os.makedirs(os.path.join(tmp, "other"))
    with open(os.path.join(tmp, "other", "keep.txt"), "w", encoding="ascii") as f:
        f.write("mine\n")
    p = run(["--no-plots", "--force", "--out", "other", curve], tmp)
    check(p.returncode == 2 and os.path.exists(os.path.join(tmp, "other", "keep.txt")),
          "force: a folder that is not a polident result must not be replaced")


def case_thinning(tmp):
    """A curve beyond polfitn0's 400 points is thinned evenly in log s, and the notes say so."""
    gen(os.path.join(tmp, "g"), "--count", "2", "--seed", "200", "--points", "900", "--pairs", "1", "--no-pole")
    curve, truth = curve_of(os.path.join(tmp, "g"), 1)
    result = check_identified(tmp, ["--no-plots", curve], truth, "thinning", "c0001.polident")
    if result:
        check(result["points_read"] == 900 and result["points"] <= 400 and result["thinned"],
              f"thinning: {result['points']} of {result['points_read']} points fitted")
        check(any("thinned evenly in log s" in n for n in result["notes"]), "thinning: not noted")


def case_jobs_and_parallel(tmp):
    """--jobs: one folder per curve and one table; GNU parallel: the same per curve."""
    gen(os.path.join(tmp, "g"), "--count", "4", "--seed", "200", "--layouts", "tab", "--no-pole")
    curves = [curve_of(os.path.join(tmp, "g"), i)[0] for i in range(4)]
    p = run(["--quiet", "--no-plots", "--jobs", "3", "--out", "many"] + curves, tmp)
    check(p.returncode in (0, 4), f"jobs: status {p.returncode}")
    check(p.stderr.strip() == "" or "not identified" in p.stderr, f"jobs: --quiet printed {p.stderr!r}")
    rows = p.stdout.strip().splitlines()
    check(len(rows) == 5 and rows[0].startswith("curve"), f"jobs: table {rows}")
    verdicts = {}
    for c in curves:
        name = os.path.splitext(os.path.basename(c))[0]
        r = os.path.join(tmp, "many", name + ".polident", "result.json")
        check(os.path.isfile(r), f"jobs: {r} missing")
        if os.path.isfile(r):
            verdicts[name] = load(r)["verdict"]
    parallel = shutil.which("parallel")
    if not parallel:
        check(False, "parallel: GNU parallel is not installed (scripts/deps.sh installs it)")
        return
    par = os.path.join(tmp, "par")
    os.mkdir(par)
    subprocess.run([parallel, "--will-cite", "-j", "2", POLIDENT, "--quiet", "--no-plots", "{}", ":::"] + curves,
                   cwd=par, capture_output=True, check=False)
    for c in curves:
        name = os.path.splitext(os.path.basename(c))[0]
        r = os.path.join(par, name + ".polident", "result.json")
        check(os.path.isfile(r) and load(r)["verdict"] == verdicts.get(name), f"parallel: {name} differs from --jobs")


def is_plot(path):
    """A 1000 x 700 PNG image with something drawn in it (the suite's plots' size)."""
    if not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        head = f.read(24)
    return (head[:8] == b"\x89PNG\r\n\x1a\n" and int.from_bytes(head[16:20], "big") == 1000
            and int.from_bytes(head[20:24], "big") == 700 and os.path.getsize(path) > 3000)


def case_plots(tmp):
    """The plots: drawn with --plots or for one curve on a terminal; else
    plots.gp alone, which draws them; nothing with --no-plots."""
    if not shutil.which("gnuplot"):
        print("gnuplot is not installed: plots not checked")
        return
    gen(os.path.join(tmp, "g"), "--count", "10", "--seed", "200", "--layouts", "csv")
    curve, _ = curve_of(os.path.join(tmp, "g"), 9)
    pngs = ("fit.png", "residuals.png", "chi2.png", "stability.png")

    def folder_after(args, label, tty=False):
        out = os.path.join(tmp, label)
        if tty:
            # Standard output on a terminal, as when a user types the command.
            import pty
            master, slave = pty.openpty()
            p = subprocess.run([POLIDENT, "--out", out] + args, stdout=slave, stderr=subprocess.DEVNULL,
                               cwd=tmp, check=False)
            os.close(slave)
            os.close(master)
        else:
            p = run(["--out", out] + args, tmp)
        check(p.returncode == 0, f"plots, {label}: status {p.returncode}")
        return out

    out = folder_after(["--plots", curve], "asked")
    named = [n for n in load(os.path.join(out, "result.json"))["notes"] if n.startswith("plots: ")]
    check(len(named) == 1, "plots: --plots: the result does not name the plots")
    drawn = named[0].split()[1:] if named else []
    # chi2.png only where a step made three iterations or more.
    check(drawn in (["fit.png", "residuals.png", "chi2.png", "stability.png"],
                    ["fit.png", "residuals.png", "stability.png"]), f"plots: --plots: {drawn}")
    pngs = tuple(drawn) if drawn else pngs
    for png in pngs:
        check(is_plot(os.path.join(out, png)), f"plots: --plots: {png} is not a PNG plot")

    # Several curves: one gnuplot run draws them all.
    other, _ = curve_of(os.path.join(tmp, "g"), 8)
    p = run(["--quiet", "--plots", "--out", "several", curve, other], tmp)
    check(p.returncode in (0, 4), f"plots, several curves: status {p.returncode}")
    for name in ("c0008", "c0009"):
        folder = os.path.join(tmp, "several", name + ".polident")
        for png in ("fit.png", "residuals.png", "stability.png"):
            check(is_plot(os.path.join(folder, png)), f"plots: several curves: {name}/{png} is not a PNG plot")
    # ... each as its own plots.gp draws it: nothing carried over from the curve before.
    alone = os.path.join(tmp, "alone")
    shutil.copytree(os.path.join(tmp, "several", "c0008.polident"), alone)
    second = [f for f in os.listdir(alone) if f.endswith(".png")]
    for png in second:
        os.remove(os.path.join(alone, png))
    subprocess.run(["gnuplot", "plots.gp"], cwd=alone, capture_output=True, check=False)
    for png in second:
        check(filecmp.cmp(os.path.join(alone, png), os.path.join(tmp, "several", "c0008.polident", png), shallow=False),
              f"plots: several curves: {png} of the second curve differs from its own plots.gp's")

    out = folder_after([curve], "terminal", tty=True)
    for png in pngs:
        check(is_plot(os.path.join(out, png)), f"plots: one curve on a terminal: {png} is not a PNG plot")

    out = folder_after([curve], "redirected")
    check(not any(os.path.exists(os.path.join(out, png)) for png in pngs),
          "plots: standard output redirected: PNG files drawn")
    notes = load(os.path.join(out, "result.json"))["notes"]
    check(any(n.startswith("plots not drawn") for n in notes), f"plots: no note that the plots were not drawn: {notes}")
    g = subprocess.run(["gnuplot", "plots.gp"], cwd=out, capture_output=True, check=False)
    check(g.returncode == 0, f"plots: gnuplot plots.gp: status {g.returncode}")
    for png in pngs:
        check(is_plot(os.path.join(out, png)), f"plots: gnuplot plots.gp: {png} is not a PNG plot")

    # What the plots show: the header's names on the axes, the data's range
    # (the terms' curves clipped to it), each mode marked and listed with its
    # values, the verdict; no CHI2 panel without a step of three iterations.
    with open(curve, encoding="utf-8") as f:
        lines = f.read().splitlines()
    named = os.path.join(tmp, "named.csv")
    with open(named, "w", encoding="utf-8") as f:
        f.write("Frequenz;Nachgiebigkeit\n" + "\n".join(l.replace(",", ";") for l in lines[1:]) + "\n")
    out = folder_after(["--plots", "--starts-only", named], "named")
    result = load(os.path.join(out, "result.json"))
    gp = open(os.path.join(out, "plots.gp"), encoding="utf-8").read()
    check("set xlabel 'Frequenz'" in gp and "set ylabel 'Nachgiebigkeit'" in gp, "plots: the header's names not on the axes")
    ys = [float(l.split()[1]) for l in open(os.path.join(out, "plot-data.txt"), encoding="utf-8") if l[0] != "#"]
    yr = [l for l in gp.splitlines() if l.startswith("set yrange")][0]
    lo, hi = (float(v) for v in yr[yr.index("[") + 1:yr.index("]")].split(":"))
    span = max(ys) - min(ys)
    check(lo <= min(ys) and hi >= max(ys) and hi - lo <= 1.2 * span, f"plots: y range {yr} for data {min(ys)}..{max(ys)}")
    for k, pr in enumerate(result["pairs"], 1):
        check(f"pair {k}: s = " in gp and f"'P{k}'" in gp, f"plots: pair {k} not listed and marked")
    check(f"{os.path.basename(named)}: {result['verdict']}" in gp, "plots: no verdict in the title")
    check(not os.path.exists(os.path.join(out, "chi2.png")) and is_plot(os.path.join(out, "stability.png")),
          "plots: --starts-only: a CHI2 panel without steps, or no stability chart")

    out = folder_after(["--no-plots", curve], "none")
    check(not any(os.path.exists(os.path.join(out, f)) for f in pngs + ("plots.gp", "plot-data.txt")),
          "plots: --no-plots left plot files")


if __name__ == "__main__":
    run_case(globals())
