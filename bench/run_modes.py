#!/usr/bin/python3
"""Runs polident on the curves of families.py, times each run, then scores them.

    run_modes.py POLIDENT CURVES_DIR RESULTS_DIR [--given] [--jobs J]
                 [--family NAME]... [--extra ARGS] [--json FILE] [--verbose]

CURVES_DIR holds one family or a folder per family. Each curve is one
polident run, J at a time, in RESULTS_DIR (RESULTS_DIR/FAMILY/ for a folder
of families), writing <curve name>.polident/ (--force replaces an earlier
one): `polident --quiet --force --no-plots [ARGS] [truth's extra_args]
[--pairs P [--poles M]] --out RESULTS.../<name>.polident -- CURVE`, the true
counts with --given (--poles only when `polident --help` offers it). The
wall time of each run (the whole process, its classic steps included) is
kept in RESULTS_DIR/run_modes_times.json; printed: the statuses, and the median and
largest time by the number of modes to find (the targets: a median of at
most 0.1 s up to 4 modes and 1 s from 5 to 8). Then score_modes.py.
Times of J > 1 runs on a shared machine are upper bounds.
"""
import argparse
import concurrent.futures
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modes_lib import load_truths, write_json  # noqa: E402


def command(polident, truth, folder, out, given, has_poles, extra):
    cmd = [polident, "--quiet", "--force", "--no-plots"] + extra
    args = list(truth.get("extra_args", []))
    if "--modes" in args:
        k = args.index("--modes") + 1
        args[k] = os.path.abspath(os.path.join(folder, args[k]))
    cmd += args
    if given:
        cmd += ["--pairs", str(truth["counts"]["pairs"])]
        if has_poles:
            cmd += ["--poles", str(truth["counts"]["poles"])]
    stem = os.path.splitext(truth["curve"])[0]
    cmd += ["--out", os.path.join(out, stem + ".polident"), "--", os.path.abspath(os.path.join(folder, truth["curve"]))]
    return cmd


def run_one(cmd):
    t0 = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    return p.returncode, time.perf_counter() - t0, p.stderr


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("polident")
    ap.add_argument("curves")
    ap.add_argument("results")
    ap.add_argument("--given", action="store_true", help="pass the true counts")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--family", action="append", help="only this family (repeatable)")
    ap.add_argument("--extra", default="", help="more polident options, blank-separated")
    ap.add_argument("--json", help="score_modes.py's figures and per-curve table")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    polident = os.path.abspath(args.polident)
    try:
        helptext = subprocess.run([polident, "--help"], capture_output=True, text=True, check=False).stdout
    except OSError as e:
        sys.exit(f"run_modes: cannot run {polident}: {e.strerror}: name a built polident")
    has_poles = "--poles" in helptext
    truths = load_truths(args.curves)
    if args.family:
        truths = [(t, d) for t, d in truths if t.get("family") in args.family]
    if not truths:
        sys.exit(f"run_modes: no curves in {args.curves}: write them with families.py")
    nested = any(os.path.abspath(d) != os.path.abspath(args.curves) for _, d in truths)
    extra = args.extra.split()
    jobs = []
    for t, d in truths:
        out = os.path.join(args.results, t["family"]) if nested else args.results
        os.makedirs(out, exist_ok=True)
        jobs.append((t, command(polident, t, d, os.path.abspath(out), args.given, has_poles, extra)))
    if args.given and not has_poles and any(t["counts"]["poles"] for t, _ in jobs):
        print("run_modes: this polident has no --poles: only --pairs is given", file=sys.stderr)
    times = {}
    statuses = {}
    with concurrent.futures.ThreadPoolExecutor(max(args.jobs, 1)) as ex:
        futs = [(t, ex.submit(run_one, cmd)) for t, cmd in jobs]
        for t, f in futs:
            rc, dt, err = f.result()
            statuses[rc] = statuses.get(rc, 0) + 1
            times[t["curve"]] = {"family": t["family"], "modes": len(t["modes"]), "status": rc, "seconds": dt}
            if rc not in (0, 4):
                print(f"{t['curve']}: status {rc}: {err.strip()}", file=sys.stderr)
    os.makedirs(args.results, exist_ok=True)
    write_json(os.path.join(args.results, "run_modes_times.json"), times)
    print(f"polident runs: {len(times)}, statuses {dict(sorted(statuses.items()))}, {args.jobs} at a time"
          + (", counts given" if args.given else ""))
    print("modes  curves  median s  largest s  target (median)")
    for n in sorted({v["modes"] for v in times.values()}):
        ts = [v["seconds"] for v in times.values() if v["modes"] == n]
        target = 0.1 if n <= 4 else 1.0 if n <= 8 else None
        mark = "" if target is None or statistics.median(ts) <= target else " !"
        print(f"{n:5d}  {len(ts):6d}  {statistics.median(ts):8.3f}  {max(ts):9.3f}  "
              + (f"<= {target:g} s{mark}" if target else "-"))
    here = os.path.dirname(os.path.abspath(__file__))
    cmd = [sys.executable, os.path.join(here, "score_modes.py"), args.curves, args.results]
    if args.given:
        cmd.append("--given")
    if args.json:
        cmd += ["--json", args.json]
    if args.verbose:
        cmd.append("--verbose")
    if args.family:
        cmd += [x for f in args.family for x in ("--family", f)]
    return subprocess.call(cmd)


if __name__ == "__main__":
    sys.exit(main())
