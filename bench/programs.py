#!/usr/bin/python3
"""Whole-program benchmark: each program on the fixed cases of cases.py, the
time of a run against the time to merely write the bytes that run writes.

    programs.py BUILD_DIR [--reps N] [--cpu C] [--only PROGRAM[/CASE]]... [--work DIR]
                [--base OTHER_BUILD_DIR]

BUILD_DIR is a build of the project (Release) holding the six programs and
bench/write_floor. For every case the program is run once to record what it
writes (standard output and every file it leaves that was not an input);
then, N times in turn, the program and write_floor (which writes the
recorded bytes to the same places, with the same buffering and the same
temporary-and-rename of the result files) are each started in a fresh copy
of the case's inputs, with standard output to a file. The time of a run is
the wall time of the whole process, from its start to the end of its wait.
Printed: the bytes written, the median (and smallest) time of each and the
ratio of the medians. With --cpu every process runs on that one core. With
--base the programs of another build (an earlier version) run too, in turn
with the others, and the ratio of their medians is printed.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402


def timed_run(argv, cwd, stdout_path):
    """Wall time (seconds) and status of one process started in cwd."""
    out = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    err = os.open(os.devnull, os.O_WRONLY)
    here = os.getcwd()
    os.chdir(cwd)
    try:
        t0 = time.perf_counter_ns()
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, out, 1), (os.POSIX_SPAWN_DUP2, err, 2)])
        _, status, _ = os.wait4(pid, 0)
        t1 = time.perf_counter_ns()
    finally:
        os.chdir(here)
        os.close(out)
        os.close(err)
    return (t1 - t0) * 1e-9, os.waitstatus_to_exitcode(status)


def fresh(src, dst):
    if os.path.exists(dst):
        shutil.rmtree(dst)
    shutil.copytree(src, dst)


def record(program, case_dir, work):
    """Runs the program once; returns the recorded stdout and the written files."""
    run = os.path.join(work, "record")
    fresh(case_dir, run)
    stdout = os.path.join(work, "record.stdout")
    _, status = timed_run([program], run, stdout)
    if status != 0:
        sys.exit(f"{program} in {case_dir}: status {status}")
    inputs = set(os.listdir(case_dir))
    written = sorted(n for n in os.listdir(run) if n not in inputs)
    store = os.path.join(work, "recorded")
    if os.path.exists(store):
        shutil.rmtree(store)
    os.makedirs(store)
    shutil.move(stdout, os.path.join(store, "stdout"))
    pairs = []
    for n in written:
        shutil.copyfile(os.path.join(run, n), os.path.join(store, n))
        pairs += [os.path.join(store, n), n]
    size = os.path.getsize(os.path.join(store, "stdout")) + sum(
        os.path.getsize(os.path.join(store, n)) for n in written)
    return [os.path.join(store, "stdout")] + pairs, size


def measure(program, floor, case_dir, work, reps, base=None):
    floor_args, size = record(program, case_dir, work)
    argvs = {"program": [program], "floor": [floor] + floor_args}
    if base:
        argvs["base"] = [base]
    run = os.path.join(work, "run")
    stdout = os.path.join(work, "run.stdout")
    times = {which: [] for which in argvs}
    names = list(argvs)
    for rep in range(reps):
        # Interleaved, each first in turn.
        for which in names[rep % len(names):] + names[:rep % len(names)]:
            fresh(case_dir, run)
            t, status = timed_run(argvs[which], run, stdout)
            if status != 0:
                sys.exit(f"{argvs[which][0]} in {case_dir}: status {status}")
            times[which].append(t)
    return size, times


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--reps", type=int, default=11)
    ap.add_argument("--cpu", type=int)
    ap.add_argument("--only", action="append", default=[])
    ap.add_argument("--work")
    ap.add_argument("--base")
    args = ap.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
    build = os.path.abspath(args.build)
    floor = os.path.join(build, "bench", "write_floor")
    work = args.work or tempfile.mkdtemp(prefix="polfit_bench_")
    os.makedirs(work, exist_ok=True)
    case_root = os.path.join(work, "cases")
    print(f"# {build}, {args.reps} runs each, cpu {args.cpu if args.cpu is not None else 'any'}, "
          f"load {os.getloadavg()[0]:.2f}")
    base_head = f" {'base ms':>17} {'base/program':>12}" if args.base else ""
    print(f"{'case':30} {'bytes':>9} {'program ms':>17} {'floor ms':>17} {'ratio':>6}{base_head}")
    for program, name, writer in cases.cases():
        if args.only and not any(sel in (program, f"{program}/{name}") for sel in args.only):
            continue
        case_dir = os.path.join(case_root, program, name)
        os.makedirs(case_dir, exist_ok=True)
        writer(case_dir)
        exe = os.path.join(build, program, program)
        base = os.path.join(os.path.abspath(args.base), program, program) if args.base else None
        size, times = measure(exe, floor, case_dir, os.path.join(work, "tmp"), args.reps, base)
        p, f = statistics.median(times["program"]), statistics.median(times["floor"])
        line = (f"{program + '/' + name:30} {size:9d} {p * 1e3:8.2f} ({min(times['program']) * 1e3:6.2f}) "
                f"{f * 1e3:8.2f} ({min(times['floor']) * 1e3:6.2f}) {p / f:6.2f}")
        if base:
            b = statistics.median(times["base"])
            line += f" {b * 1e3:8.2f} ({min(times['base']) * 1e3:6.2f}) {b / p:12.2f}"
        print(line, flush=True)
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
