#!/usr/bin/python3
"""Runs the fenced blocks of a user's document, in order, as a reader would,
in a temporary folder holding the bundled example's curve, with the build's
programs on the PATH, and checks that every other block is marked as shown
(doc/developers.md, "The documents' tests").

    commands.py BUILD_DIR PYTHON PAGE [PRELOAD]

PYTHON is the interpreter of the package (python3 in the blocks); PRELOAD,
the sanitizers' runtimes to load into it first (a sanitizer build). Exit
status 0 when every block ran as the page says, 1 otherwise, 77 when blocks
that draw with gnuplot were skipped for want of it."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import markdown

TOP = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAMS = ["polident", "polreport", "polsplit", "polstrip", "polfit2", "polfitn", "polfitn0", "polfit2e", "polfit1"]
# The set-up commands a page may show in a "source-tree" block, and the
# tests that run them instead.
SOURCE_TREE = {"bash scripts/example.sh": "example/road", "bash scripts/test.sh": ".ci/run"}
RUN = {"console", "sh", "python"}
SHOWN = {"text", "json"}
STATUS = re.compile(r"#\s*exit status (\d+)\s*$")
DRAWS = re.compile(r"plot\.sh|--plots|\bgnuplot\b")


def commands(body):
    """The commands of a console block: (offset of its first line, text,
    expected status)."""
    out = []
    k = 0
    while k < len(body):
        line = body[k]
        if not line.startswith("$ "):
            k += 1
            continue
        start, text = k, line[2:]
        while text.endswith("\\") and k + 1 < len(body):
            k += 1
            text = text + "\n" + body[k]
        m = STATUS.search(text)
        out.append((start, text, int(m.group(1)) if m else 0))
        k += 1
    return out


def fixture(tmp, build, python, preload):
    """The reader's folder, and the environment of the blocks."""
    work = os.path.join(tmp, "work")
    os.makedirs(work)
    os.makedirs(os.path.join(tmp, "home"))
    subprocess.run([os.path.join(build, "examples", "makecurve"), work], check=True, stdout=subprocess.DEVNULL)
    os.remove(os.path.join(work, "truth.dat"))
    with open(os.path.join(work, "cpl.dat"), encoding="ascii") as f:
        points = [line.split() for line in f.read().splitlines()[1:]]
    with open(os.path.join(work, "mycurve.csv"), "w", encoding="ascii") as f:
        f.write("frequency,response\n" + "".join(f"{s},{y}\n" for s, y in points))
    shutil.copy(os.path.join(TOP, "examples", "identification", "modes.id"), os.path.join(work, "known.id"))
    os.symlink(build, os.path.join(work, "build"))
    for d in ("plots", "examples"):
        os.symlink(os.path.join(TOP, d), os.path.join(work, d))
    # python3: the interpreter of the package (with the sanitizers' runtimes first).
    bindir = os.path.join(tmp, "bin")
    os.makedirs(bindir)
    wrapper = os.path.join(bindir, "python3")
    with open(wrapper, "w", encoding="ascii") as f:
        f.write("#!/bin/sh\n")
        if preload:
            f.write(f"LD_PRELOAD={shlex.quote(preload)}; ASAN_OPTIONS=detect_leaks=0:abort_on_error=1\n"
                    "export LD_PRELOAD ASAN_OPTIONS\n")
        f.write(f'exec {shlex.quote(python)} "$@"\n')
    os.chmod(wrapper, 0o755)
    path = [bindir] + [os.path.join(build, p) for p in PROGRAMS] + os.environ.get("PATH", "/usr/bin:/bin").split(":")
    env = dict(os.environ, HOME=os.path.join(tmp, "home"), PATH=":".join(path),
               PYTHONPATH=os.path.join(build, "python"), MPLBACKEND="Agg", PYTHONDONTWRITEBYTECODE="1")
    return work, env


def run(argv, work, env):
    r = subprocess.run(argv, cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       check=False)
    return r.returncode, r.stdout + r.stderr


def main():
    build, python, page = os.path.realpath(sys.argv[1]), sys.argv[2], os.path.realpath(sys.argv[3])
    preload = sys.argv[4] if len(sys.argv) > 4 else ""
    name = os.path.relpath(page, TOP)
    with open(page, encoding="utf-8") as f:
        found = markdown.blocks(f.read())
    tmp = tempfile.mkdtemp(prefix="docs-")
    faults, ran, skipped = [], 0, 0
    try:
        work, env = fixture(tmp, build, python, preload)
        gnuplot = shutil.which("gnuplot", path=env["PATH"]) is not None
        for number, (line, info, body) in enumerate(found, 1):
            words = info.split()
            kind = words[0] if words else ""
            where = f"{name}:{line}"
            if kind not in RUN | SHOWN or set(words[1:]) - {"source-tree"}:
                faults.append(f"{where}: a block marked \"{info}\": mark it console, sh or python (run) or "
                              "text or json (shown)")
                continue
            if "source-tree" in words:
                for cmd in body:
                    if cmd.strip() and not cmd.startswith("#") and cmd.strip() not in SOURCE_TREE:
                        faults.append(f"{where}: \"{cmd.strip()}\" in a source-tree block: only "
                                      f"{', '.join(SOURCE_TREE)} (run by {', '.join(SOURCE_TREE.values())})")
                continue
            if kind in SHOWN:
                continue
            text = "\n".join(body)
            if DRAWS.search(text) and not gnuplot:
                print(f"{where}: skipped: the block draws with gnuplot, which is not installed")
                skipped += 1
                continue
            script = os.path.join(tmp, f"block-{number}")
            if kind == "python":
                with open(script + ".py", "w", encoding="utf-8") as f:
                    f.write(text + "\n")
                status, output = run(["python3", script + ".py"], work, env)
                if status != 0:
                    faults.append(f"{where}: the Python block ended with status {status}:\n{output}")
            elif kind == "sh":
                with open(script + ".sh", "w", encoding="utf-8") as f:
                    f.write(text + "\n")
                status, output = run(["bash", "-e", "-o", "pipefail", script + ".sh"], work, env)
                if status != 0:
                    faults.append(f"{where}: the sh block ended with status {status}:\n{output}")
            else:
                cmds = commands(body)
                if not cmds:
                    faults.append(f"{where}: a console block without a command (a line beginning with \"$ \")")
                    continue
                lines = []
                for k, (offset, cmd, want) in enumerate(cmds):
                    said = shlex.quote(f"{name}:{line + 1 + offset}: {cmd}")
                    lines += [cmd, f"s=$?; if [ $s -ne {want} ]; then echo; echo {said}: ended with status $s, "
                              f"the page says {want} >&2; exit 1; fi"]
                with open(script + ".sh", "w", encoding="utf-8") as f:
                    f.write("\n".join(lines) + "\n")
                status, output = run(["bash", script + ".sh"], work, env)
                if status != 0:
                    faults.append(f"{where}: a command of the console block failed:\n{output}")
            ran += 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for f in faults:
        print(f)
    print(f"commands: {name}: {ran} blocks run, {skipped} skipped, {len(faults)} faults")
    if faults:
        return 1
    return 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
