#!/usr/bin/python3
"""End-to-end checks of polident on inputs that cannot be a curve or a mode list.

    bad_curves.py BUILD_DIR CASE [SANITIZED]

Each run must end at once with status 1 and a message naming the file: a
FIFO must not wait for a writer, a device or a huge file must not fill the
memory. Every run is bounded, so that a regression fails here instead of
stalling or exhausting the machine: a timeout (a guard against waiting
forever, far above the time a refusal takes) and 1 GiB of memory, as an
address-space limit or, in a sanitized build (SANITIZED = ON), whose shadow
memory needs more address space, as AddressSanitizer's own RSS limit.
"""
import os
import resource
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, run_case  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1])
SANITIZED = len(sys.argv) > 3 and sys.argv[3].upper() in ("ON", "1", "TRUE", "YES")
POLIDENT = os.path.join(BUILD, "polident", "polident")
GEN = os.path.join(TOP, "bench", "gencurves.py")
MEMORY = 1 << 30
GUARD = 60  # seconds: only a hang reaches it


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))


def run(args, cwd):
    env = dict(os.environ)
    kw = {}
    if SANITIZED:
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), f"hard_rss_limit_mb={MEMORY >> 20}"]))
    else:
        kw["preexec_fn"] = limit_memory
    try:
        return subprocess.run([POLIDENT] + args, cwd=cwd, capture_output=True, text=True, check=False,
                              timeout=GUARD, env=env, **kw)
    except subprocess.TimeoutExpired:
        return None


def refused(args, cwd, message, label):
    """polident ends with status 1 and the message on standard error, writing no result."""
    p = run(args, cwd)
    if p is None:
        check(False, f"{label}: still running after {GUARD} s (waiting on the input?)")
        return
    check(p.returncode == 1, f"{label}: status {p.returncode}: {p.stderr[-300:]!r}")
    check(message in p.stderr, f"{label}: stderr {p.stderr[-300:]!r} lacks {message!r}")
    check(not any(n.endswith(".polident") for n in os.listdir(cwd)), f"{label}: an output folder was made")


def write_curve(path, n, line):
    """n points, line(i) giving point i (1-based)."""
    with open(path, "w", encoding="ascii") as f:
        f.write("".join(line(i) for i in range(1, n + 1)))


def case_not_regular(tmp):
    """A FIFO, devices (by name and through a link), a folder, a socket: refused before any read."""
    work = os.path.join(tmp, "work")
    os.mkdir(work)
    pipe = os.path.join(tmp, "pipe.csv")
    os.mkfifo(pipe)
    link = os.path.join(tmp, "zero.csv")
    os.symlink("/dev/zero", link)
    null = os.path.join(tmp, "null.csv")
    os.symlink("/dev/null", null)
    folder = os.path.join(tmp, "folder.csv")
    os.mkdir(folder)
    table = [
        (pipe, "is a FIFO (named pipe), not a regular file: give a file holding the curve"),
        ("/dev/zero", "/dev/zero: is a character device, not a regular file"),
        (link, "zero.csv: is a character device, not a regular file"),
        (null, "null.csv: is a character device, not a regular file"),
        (folder, "folder.csv: is a folder, not a regular file"),
    ]
    for curve, message in table:
        refused(["--no-plots", curve], work, message, os.path.basename(curve))


def case_sparse(tmp):
    """A 2 GiB sparse file (NUL bytes): refused on its first line, within the memory bound."""
    work = os.path.join(tmp, "work")
    os.mkdir(work)
    sparse = os.path.join(tmp, "sparse.csv")
    with open(sparse, "wb") as f:
        f.truncate(2 << 30)
    refused(["--no-plots", sparse], work, "sparse.csv, line 1: the line holds a NUL byte", "sparse")
    # Text first, then the holes: refused at the first line holding one.
    with open(sparse, "r+b") as f:
        f.write(b"s,y\n1,2\n2,3\n")
    refused(["--no-plots", sparse], work, "sparse.csv, line 4: the line holds a NUL byte", "sparse after text")


def case_beyond_capacity(tmp):
    """10^6 points in each layout: refused at the point beyond 100000, within the memory bound. A NUL
    byte ends each file: the reading stops before it, at the point beyond the capacity."""
    work = os.path.join(tmp, "work")
    os.mkdir(work)
    n = 10 ** 6
    table = [
        ("many.csv", "s,y\n", lambda i: f"{i}.5,{i}\n", "many.csv, line 100002: more than 100000 points"),
        ("many.txt", "", lambda i: f"{i}.5 {i}\n", "many.txt, line 100001: more than 100000 points"),
        ("many.tsv", "", lambda i: f"{i},5\t{i}\n", "many.tsv, line 100001: more than 100000 points"),
        ("cpl.dat", f"{n}  npts\n", lambda i: f"{i}.5 {i}\n", "cpl.dat, line 1: the count 1000000 is above 100000"),
    ]
    for name, head, line, message in table:
        path = os.path.join(tmp, name)
        with open(path, "w", encoding="ascii") as f:
            f.write(head)
        with open(path, "a", encoding="ascii") as f:
            f.write("".join(line(i) for i in range(1, n + 1)) + "\0\n")
        refused(["--no-plots", path], work, message, name)
    # Comments beyond the size bound.
    path = os.path.join(tmp, "comments.txt")
    with open(path, "w", encoding="ascii") as f:
        for _ in range(40):
            f.write(("# " + "c" * 1000 + "\n") * 1000)
    refused(["--no-plots", path], work, "the file goes on beyond 32 MiB", "comments")
    # A line without an end.
    path = os.path.join(tmp, "oneline.txt")
    with open(path, "w", encoding="ascii") as f:
        f.write("1" * (8 << 20))
    refused(["--no-plots", path], work, "oneline.txt, line 1: the line is longer than 4096 characters", "one line")


def case_modes_not_regular(tmp):
    """--modes FILE as a FIFO or a device: refused before any read."""
    work = os.path.join(tmp, "work")
    os.mkdir(work)
    curve = os.path.join(tmp, "curve.csv")
    write_curve(curve, 20, lambda i: f"{i},{1 / i}\n")
    pipe = os.path.join(tmp, "modes.id")
    os.mkfifo(pipe)
    big = os.path.join(tmp, "big.id")
    with open(big, "w", encoding="ascii") as f:
        f.write("1\n" + ("# " + "c" * 1000 + "\n") * 2000)
    table = [
        (pipe, "--modes " + pipe + ": is a FIFO (named pipe), not a regular file: give a file holding the mode list"),
        ("/dev/zero", "--modes /dev/zero: is a character device, not a regular file"),
        (big, "big.id: more than 1 MiB"),
    ]
    for modes, message in table:
        refused(["--no-plots", "--modes", modes, curve], work, message, "--modes " + os.path.basename(modes))


def case_tabs_decimal_comma(tmp):
    """A curve written with tabs and decimal commas is identified as the same curve with points."""
    subprocess.run(["/usr/bin/python3", GEN, os.path.join(tmp, "g"), "--count", "10", "--seed", "200", "--layouts",
                    "tab"], check=True)
    with open(os.path.join(tmp, "g", "c0009.tsv"), encoding="ascii") as f:
        lines = f.readlines()
    comma = os.path.join(tmp, "comma.tsv")
    with open(comma, "w", encoding="ascii") as f:
        f.write(lines[0] + "".join(ln.replace(".", ",") for ln in lines[1:]))
    results = {}
    for name, curve in (("points", os.path.join(tmp, "g", "c0009.tsv")), ("commas", comma)):
        p = run(["--no-plots", "--out", name, curve], tmp)
        if p is None:
            check(False, f"{name}: still running after {GUARD} s")
            continue
        check(p.returncode == 0, f"{name}: status {p.returncode}: {p.stderr[-300:]!r}")
        results[name] = p.stdout
        if name == "commas" and p.returncode == 0:
            with open(os.path.join(tmp, name, "result.json"), encoding="utf-8") as f:
                check('"layout": "columns (tabs, decimal comma)"' in f.read(), "commas: layout not named")
    if len(results) == 2:
        same = results["points"].replace(os.path.join(tmp, "g", "c0009.tsv"), comma)
        check("columns (tabs, decimal comma)" in results["commas"], "commas: result.txt does not name the layout")
        check(same.replace("(columns,", "(columns (tabs, decimal comma),") == results["commas"],
              "commas: the result differs from the one of the same curve with decimal points")


if __name__ == "__main__":
    run_case(globals())
