#!/usr/bin/python3
"""polident's output folders: nothing of the user's is lost.

    outdir.py BUILD_DIR CASE

An earlier result stays whole (byte for byte) until a new one is complete:
--force replaces only a marked polident result, and a refused, failed,
interrupted or killed run, a run under a file size limit and a run that
loses a race with another leave it as it was and no temporary folder
behind (after SIGKILL, the next run removes it). The curves come from
bench/gencurves.py with fixed seeds; the random moments of the kills from a
fixed seed.
"""
import ctypes
import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, run_case  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1])
POLIDENT = os.path.join(BUILD, "polident", "polident")
GEN = os.path.join(TOP, "bench", "gencurves.py")
CLASSIC = ("polfitn0", "polfit2")


def gen(out, *args):
    subprocess.run(["/usr/bin/python3", GEN, out] + list(args), check=True)


def curves(tmp, count=10):
    gen(os.path.join(tmp, "g"), "--count", str(count), "--seed", "200", "--layouts", "csv")
    return [os.path.join(tmp, "g", f"c{i:04d}.csv") for i in range(count)]


def run(args, cwd, **kw):
    return subprocess.run([POLIDENT, "--no-plots", "--quiet"] + args, cwd=cwd, capture_output=True, text=True,
                          check=False, **kw)


def tree(top):
    """Every entry under top (top itself included when it is a link or a
    file): its kind and content, byte for byte."""
    def entry(path):
        if os.path.islink(path):
            return ("link", os.readlink(path))
        if os.path.isdir(path):
            return ("dir",)
        with open(path, "rb") as f:
            return ("file", f.read())
    if os.path.islink(top) or not os.path.isdir(top):
        return {".": entry(top)} if os.path.lexists(top) else {}
    out = {}
    for root, dirs, files in os.walk(top):
        for n in dirs + files:
            p = os.path.join(root, n)
            out[os.path.relpath(p, top)] = entry(p)
    return out


def temporaries(parent, name):
    """polident's temporary folders for the target parent/name."""
    return sorted(n for n in os.listdir(parent) if n.startswith("." + name + ".polident-"))


def complete_result(folder, curve=None):
    """A whole polident result: its marker, and result.json and modes.id of
    the same modes (of the given curve)."""
    try:
        with open(os.path.join(folder, ".polident"), encoding="ascii") as f:
            marked = f.readline().startswith("polident ")
        with open(os.path.join(folder, "result.json"), encoding="utf-8") as f:
            result = json.load(f)
        with open(os.path.join(folder, "modes.id"), encoding="ascii") as f:
            entries = f.read().count("identified by polident")
    except (OSError, ValueError):
        return False
    return marked and entries == len(result["modes"]) and (curve is None or result["curve"] == curve)


def window_of_four(curve):
    """--window LO:HI holding 4 points of the curve."""
    with open(curve, encoding="ascii") as f:
        s = sorted(float(ln.split(",")[0]) for ln in f.readlines()[1:])
    return f"{s[100]}:{s[103]}"


def case_refused(tmp):
    """--force targets that are not polident's complete results, or hold
    the working folder or the curve: status 2, a message, nothing changed."""
    curve = curves(tmp, 10)[9]
    box = os.path.join(tmp, "box")

    def user_folder(path, *files):
        os.makedirs(path, exist_ok=True)
        for name in files:
            with open(os.path.join(path, name), "w", encoding="ascii") as f:
                f.write("the user's " + name + "\n")

    def result_without_marker(path):
        check(run(["--out", path, curve], box).returncode == 0, "refused: making an earlier result")
        os.remove(os.path.join(path, ".polident"))

    def marker_of_other_content(path):
        user_folder(path, "result.json")
        with open(os.path.join(path, ".polident"), "w", encoding="ascii") as f:
            f.write("polident\n")

    def symlink_to_result(path):
        check(run(["--out", path + ".real", curve], box).returncode == 0, "refused: making an earlier result")
        os.symlink(os.path.basename(path) + ".real", path)

    def regular_file(path):
        with open(path, "w", encoding="ascii") as f:
            f.write("a file\n")

    # (label, working folder, --out, set-up, the curve as given): every
    # folder holds a result.json of the user's, as a result would.
    table = [
        ("the working folder", "w", ".", lambda p: user_folder(p, "thesis.tex", "result.json"), None),
        ("the working folder, absolute", "w", os.path.join(box, "w"), lambda p: None, None),
        ("the parent", "p/w", "..", lambda p: user_folder(p, "result.json"), None),
        ("an ancestor", "a/b/c", os.path.join(box, "a"), lambda p: user_folder(p, "result.json"), None),
        ("an ancestor, relative", "a/b/c", "../../", lambda p: None, None),
        ("the curve's folder", "w", "../data", lambda p: user_folder(p, "result.json"), "../data/c.csv"),
        ("notes and a hand-written result.json", "w", "notes", lambda p: user_folder(p, "notes.txt", "result.json"),
         None),
        ("a result without the marker", "w", "old.polident", result_without_marker, None),
        ("a marker of other content", "w", "fake.polident", marker_of_other_content, None),
        ("a symbolic link to a result", "w", "link.polident", symlink_to_result, None),
        ("a regular file", "w", "file.polident", regular_file, None),
    ]
    os.makedirs(os.path.join(box, "data"))
    shutil.copy(curve, os.path.join(box, "data", "c.csv"))
    for label, cwd, out, setup, given in table:
        work = os.path.join(box, cwd)
        os.makedirs(work, exist_ok=True)
        shutil.copy(curve, os.path.join(work, "curve.csv"))
        setup(os.path.normpath(os.path.join(work, out)))
        before = tree(box)
        p = run(["--force", "--out", out, given or "curve.csv"], work)
        check(p.returncode == 2, f"refused, {label}: status {p.returncode}: {p.stderr}")
        check(out.rstrip("/") in p.stderr and ("choose another --out" in p.stderr),
              f"refused, {label}: the message {p.stderr!r}")
        check(tree(box) == before, f"refused, {label}: the folders changed")
        # Without --force: refused too, and nothing changed.
        p = run(["--out", out, given or "curve.csv"], work)
        check(p.returncode == 2 and tree(box) == before, f"refused without --force, {label}: status {p.returncode}")


def earlier_result(tmp, curve, out="keep.polident"):
    p = run(["--out", out, curve], tmp)
    check(p.returncode in (0, 4) and complete_result(os.path.join(tmp, out)), f"the earlier result: {p.stderr}")
    return os.path.join(tmp, out), tree(os.path.join(tmp, out))


def case_failed_run(tmp):
    """A --force run that fails (a window of 4 points; a curve that is not
    one) leaves the earlier result byte for byte and no temporary."""
    cs = curves(tmp, 10)
    folder, before = earlier_result(tmp, cs[9])
    bad = os.path.join(tmp, "bad.csv")
    with open(bad, "w", encoding="ascii") as f:
        f.write("s,y\n1,2\n2,oops\n")
    for label, args in (("4 points", ["--window", window_of_four(cs[8]), cs[8]]), ("bad curve", [bad])):
        p = run(["--force", "--out", "keep.polident"] + args, tmp)
        check(p.returncode == 1, f"failed run, {label}: status {p.returncode}: {p.stderr}")
        check(tree(folder) == before, f"failed run, {label}: the earlier result changed")
        check(temporaries(tmp, "keep.polident") == [], f"failed run, {label}: a temporary folder is left")
    # Replaced by a run that succeeds: the new result, whole, and nothing beside it.
    p = run(["--force", "--out", "keep.polident", cs[8]], tmp)
    check(p.returncode in (0, 4) and complete_result(folder, cs[8]), f"replaced: status {p.returncode}: {p.stderr}")
    check(sorted(os.listdir(tmp)) == ["bad.csv", "g", "keep.polident"], f"replaced: left {os.listdir(tmp)}")
    # An empty folder holds nothing to lose: refused without --force, replaced with it.
    os.mkdir(os.path.join(tmp, "empty"))
    p = run(["--out", "empty", cs[8]], tmp)
    check(p.returncode == 2 and "--force replaces it" in p.stderr, f"empty folder: status {p.returncode}: {p.stderr}")
    p = run(["--force", "--out", "empty", cs[8]], tmp)
    check(p.returncode in (0, 4) and complete_result(os.path.join(tmp, "empty"), cs[8]),
          f"empty folder, --force: status {p.returncode}: {p.stderr}")


def set_subreaper():
    """Orphans of polident become this process's children, so that the
    test sees whether its classic steps outlive it."""
    libc = ctypes.CDLL(None, use_errno=True)
    check(libc.prctl(36, 1, 0, 0, 0) == 0, "PR_SET_CHILD_SUBREAPER failed")  # PR_SET_CHILD_SUBREAPER


def orphans_outlived():
    """Reaps the orphans polident left; returns those that were still
    running when it ended and then ended other than by SIGKILL (a step that
    outlived polident)."""
    pids = set()
    for task in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{task}/children", encoding="ascii") as f:
            pids.update(int(x) for x in f.read().split())
    running = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii") as f:
                stat = f.read()
            running[pid] = (stat[stat.rindex(")") + 2] != "Z", stat[stat.index("(") + 1:stat.rindex(")")])
        except OSError:
            running[pid] = (False, "?")
    outlived = []
    for pid, (alive, name) in running.items():
        _, status = os.waitpid(pid, 0)
        if alive and not (os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL):
            outlived.append(name)
    return outlived


def timed_run(args, cwd):
    start = time.monotonic()
    p = run(args, cwd)
    return p, time.monotonic() - start


def kill_trials(tmp, signals, trials, seed):
    """--force runs killed at random moments: the earlier result whole (or,
    killed after the new one was in place, the new one whole); no step
    outlives polident; no temporary left but after SIGKILL, which the next
    run removes. Returns how many kills left the earlier result."""
    cs = curves(tmp, 10)
    set_subreaper()
    folder, before = earlier_result(tmp, cs[9])
    # A slow curve (several steps) gives the kills many moments to land on.
    args = ["--pairs-first", "--force", "--out", "keep.polident", cs[1]]
    _, duration = timed_run(args, tmp)
    shutil.rmtree(folder)
    folder, before = earlier_result(tmp, cs[9])
    rng = random.Random(seed)
    kept = 0
    for trial in range(trials):
        sig = signals[trial % len(signals)]
        label = f"{signal.Signals(sig).name}, trial {trial}"
        p = subprocess.Popen([POLIDENT, "--no-plots", "--quiet"] + args, cwd=tmp, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        time.sleep(rng.uniform(0.0, duration))
        p.send_signal(sig)
        _, err = p.communicate()
        outlived = orphans_outlived()
        check(not outlived, f"{label}: {outlived} outlived polident")
        whole_old = tree(folder) == before
        whole_new = complete_result(folder, cs[1])
        check(whole_old or whole_new, f"{label}: the folder is neither the earlier result nor a new one")
        if p.returncode == -sig:
            kept += whole_old
        else:
            check(p.returncode in (0, 4) and whole_new, f"{label}: status {p.returncode}: {err!r}")
        left = temporaries(tmp, "keep.polident")
        if sig == signal.SIGKILL:
            # The next run removes what the killed one left.
            q = run(["--force", "--out", "keep.polident", cs[9]], tmp)
            check(q.returncode in (0, 4) and complete_result(folder, cs[9]), f"{label}: the next run: {q.stderr}")
            check(temporaries(tmp, "keep.polident") == [], f"{label}: the next run left {left}")
            before = tree(folder)
        else:
            check(left == [], f"{label}: a temporary folder is left: {left}")
        if not whole_old:
            shutil.rmtree(folder)
            earlier_result(tmp, cs[9])
            before = tree(folder)
    print(f"{kept} of {trials} kills landed before the new result was in place")
    return kept


def case_signals(tmp):
    """SIGTERM, SIGINT and SIGHUP at random moments of a --force run: the run
    ends by that signal, its step ended, its temporary removed."""
    kept = kill_trials(tmp, [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], 21, 2201)
    check(kept >= 5, f"signals: only {kept} of 21 kills landed before the result was in place")


def case_sigkill(tmp):
    """SIGKILL at random moments of a --force run: its step killed with it,
    the earlier result whole; the next run removes the temporary."""
    kept = kill_trials(tmp, [signal.SIGKILL], 8, 2202)
    check(kept >= 2, f"sigkill: only {kept} of 8 kills landed before the result was in place")


def case_size_limit(tmp):
    """Under a file size limit: status 2 and a message naming the file, the
    earlier result whole, no temporary (the classic programs' behaviour)."""
    cs = curves(tmp, 10)
    folder, before = earlier_result(tmp, cs[9])
    # The limit reached by a step folder's first file, a step's input file,
    # polfitn0's output, result.json.
    for limit, args in ((600, []), (3000, []), (12000, []), (1500, ["--starts-only"])):
        def limited(limit=limit):
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        p = subprocess.run([POLIDENT, "--no-plots", "--force", "--out", "keep.polident", cs[8]] + args, cwd=tmp,
                           capture_output=True, text=True, check=False, preexec_fn=limited)
        check(p.returncode == 2, f"size limit {limit}: status {p.returncode}")
        check("File too large" in p.stderr and "keep.polident" in p.stderr and ".polident-" not in p.stderr,
              f"size limit {limit}: the message {p.stderr!r}")
        check(tree(folder) == before, f"size limit {limit}: the earlier result changed")
        check(temporaries(tmp, "keep.polident") == [], f"size limit {limit}: a temporary folder is left")


def case_concurrent(tmp):
    """Two runs with the same --out at once: one writes it, the other fails
    (status 2, saying so); the folder is one run's complete result."""
    cs = curves(tmp, 10)
    pair = (cs[1], cs[2])  # slow curves: the two runs overlap
    for trial in range(10):
        force = trial % 2 == 0  # with --force over an earlier result, or into a new folder
        out = "same.polident"
        if os.path.exists(os.path.join(tmp, out)):
            shutil.rmtree(os.path.join(tmp, out))
        if force:
            earlier_result(tmp, cs[9], out)
        runs = [subprocess.Popen([POLIDENT, "--no-plots", "--quiet", "--pairs-first"] + (["--force"] if force else [])
                                 + ["--out", out, c], cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 text=True) for c in pair]
        results = [(r.wait(), r.stderr.read()) for r in runs]
        for r in runs:
            r.stderr.close()
        label = f"concurrent, trial {trial}{' --force' if force else ''}"
        won = [c for c, (status, _) in zip(pair, results) if status in (0, 4)]
        lost = [err for status, err in results if status == 2]
        check(len(won) == 1 and len(lost) == 1, f"{label}: statuses {[s for s, _ in results]}")
        check(all("another polident run" in err for err in lost), f"{label}: the message {lost}")
        check(len(won) == 1 and complete_result(os.path.join(tmp, out), won[0]),
              f"{label}: the folder is not the winner's complete result")
        check(temporaries(tmp, out) == [], f"{label}: a temporary folder is left")
    # The later of two runs finds the first still writing: deterministic,
    # the first held stopped while the second runs.
    earlier_result(tmp, cs[9], "held.polident")
    before = tree(os.path.join(tmp, "held.polident"))
    first = subprocess.Popen([POLIDENT, "--no-plots", "--quiet", "--force", "--out", "held.polident", cs[1]], cwd=tmp,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not temporaries(tmp, "held.polident") and first.poll() is None:
        time.sleep(0.001)
    first.send_signal(signal.SIGSTOP)
    second = run(["--force", "--out", "held.polident", cs[2]], tmp)
    first.send_signal(signal.SIGCONT)
    status = first.wait()
    check(second.returncode == 2 and "another polident run is writing held.polident" in second.stderr,
          f"held: the second run: status {second.returncode}: {second.stderr!r}")
    check(status in (0, 4) and complete_result(os.path.join(tmp, "held.polident"), cs[1]), f"held: first {status}")
    check(tree(os.path.join(tmp, "held.polident")) != before, "held: the first run's result is not in place")


if __name__ == "__main__":
    run_case(globals())
