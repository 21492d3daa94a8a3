#!/usr/bin/python3
"""Runs polident on every curve of a gencurves.py folder, then scores it.

    run.py POLIDENT CURVES_DIR RESULTS_DIR [--given] [--jobs J] [--extra ARGS]
           [--anchor N] [--json FILE]

Each curve is one polident run (its --modes when the curve has a known
pole; --pairs = the true count with --given), J runs at a time. Prints the
mean wall time per curve (one core each), then the figures of score.py.
"""
import argparse
import concurrent.futures
import glob
import json
import os
import subprocess
import sys
import time


def one(polident, curves, results, truth_file, given, extra):
    with open(truth_file, encoding="ascii") as f:
        truth = json.load(f)
    curve = os.path.abspath(os.path.join(curves, truth["curve"]))
    cmd = [polident, "--quiet", "--force", "--no-plots"] + extra
    if given:
        cmd += ["--pairs", str(len(truth["pairs"]))]
    if truth.get("modes"):
        cmd += ["--modes", os.path.abspath(os.path.join(curves, truth["modes"]))]
    cmd += ["--", curve]
    t0 = time.perf_counter()
    p = subprocess.run(cmd, cwd=results, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    return truth["curve"], p.returncode, time.perf_counter() - t0, p.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("polident")
    ap.add_argument("curves")
    ap.add_argument("results")
    ap.add_argument("--given", action="store_true")
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--extra", default="")
    ap.add_argument("--anchor", type=int, default=0)
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--json", help="score.py's per-curve table")
    args = ap.parse_args()
    os.makedirs(args.results, exist_ok=True)
    truths = sorted(glob.glob(os.path.join(args.curves, "*.truth.json")))
    extra = args.extra.split()
    statuses = {}
    times = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        futs = [ex.submit(one, os.path.abspath(args.polident), args.curves, args.results, t, args.given, extra)
                for t in truths]
        for f in futs:
            name, rc, dt, err = f.result()
            statuses[rc] = statuses.get(rc, 0) + 1
            times.append(dt)
            if rc not in (0, 4):
                print(f"{name}: status {rc}: {err.strip()}", file=sys.stderr)
    print(f"polident runs: {len(times)}, statuses {dict(sorted(statuses.items()))}, "
          f"{sum(times) / max(len(times), 1):.3f} s per curve (wall, one core each)")
    here = os.path.dirname(os.path.abspath(__file__))
    cmd = ["/usr/bin/python3", os.path.join(here, "score.py"), args.curves, args.results]
    if args.given:
        cmd.append("--given")
    if args.anchor:
        cmd += ["--anchor", str(args.anchor)]
    if args.verbose:
        cmd.append("--verbose")
    if args.json:
        cmd += ["--json", args.json]
    sys.exit(subprocess.call(cmd))


if __name__ == "__main__":
    main()
