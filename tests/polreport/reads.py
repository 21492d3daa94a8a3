#!/usr/bin/python3
"""What polreport reads, and what it prints of it.

    reads.py POLREPORT_BINARY [--sanitized]

Each case lays out a folder from the polfitn0 end-to-end case two_pairs (its
summary and covariance file), changes one thing and runs polreport in it: the
exit status, texts its standard error and output must hold, bytes neither may
hold. Files that cannot be a summary, a covariance or an abscissa file (FIFOs,
devices, sockets, directories, files far too large) are refused at once; a
covariance file is read only inside the folder; control characters of names
and fields are printed escaped; abscissa.json gives the positions in the
curve's unit. A run that hangs is ended after HANG_SECONDS and counted as
failed; its memory is bounded (not under the sanitizers, which reserve a
large address space) so that one that reads without end fails quickly.
"""
import json
import math
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BASE = os.path.join(TOP, "tests", "e2e", "polfitn0", "two_pairs", "expected", "files")
POLREPORT = os.path.abspath(sys.argv[1])
SANITIZED = "--sanitized" in sys.argv[2:]
HANG_SECONDS = 60
MEMORY_BYTES = 1 << 30
failures = []


def summary(d):
    with open(os.path.join(d, "polfitn0.json"), encoding="utf-8") as f:
        return json.load(f)


def edit_summary(d, change):
    s = summary(d)
    change(s)
    with open(os.path.join(d, "polfitn0.json"), "w", encoding="utf-8") as f:
        json.dump(s, f)


def replace(d, name, make):
    """Replaces the file name of folder d by what make(path) creates."""
    os.remove(os.path.join(d, name))
    make(os.path.join(d, name))


def sparse(size):
    def make(path):
        with open(path, "wb") as f:
            f.truncate(size)
    return make


def bind_socket(path):
    s = socket.socket(socket.AF_UNIX)
    s.bind(path)
    s.close()


def write(name, text):
    def setup(d):
        with open(os.path.join(d, name), "w", encoding="utf-8") as f:
            f.write(text)
    return setup


def covariance_named(name):
    return lambda d: edit_summary(d, lambda s: s.__setitem__("covariance_file", name))


def outside_covariance(d):
    # A valid covariance beside the folder, reached by a relative link through "..".
    shutil.copy(os.path.join(d, "covar.idn"), os.path.join(os.path.dirname(d), "outside.idn"))
    replace(d, "covar.idn", lambda p: os.symlink("../outside.idn", p))


def link_inside(d):
    os.rename(os.path.join(d, "covar.idn"), os.path.join(d, "real.idn"))
    os.symlink("real.idn", os.path.join(d, "covar.idn"))


def control_characters(d):
    def change(s):
        s["program"] = "polfitn0\u0007"
        s["parameters"][0]["name"] = "TQ\u001b[31m(1)"
        s["reasons"][0] = "\u009b2J\u202eCHI2\r fell"
    edit_summary(d, change)


def second_summary_fifo(d):
    os.mkfifo(os.path.join(d, "polfit2.json"))


REFUSED_ABSCISSA = [
    ("not_json", write("abscissa.json", "{\"log10_factor\": 3")),
    ("not_object", write("abscissa.json", "[3]")),
    ("no_factor", write("abscissa.json", "{\"program\": \"polident\"}")),
    ("real_factor", write("abscissa.json", "{\"log10_factor\": 3.0}")),
    ("text_factor", write("abscissa.json", "{\"log10_factor\": \"3\"}")),
    ("factor_301", write("abscissa.json", "{\"log10_factor\": 301}")),
    ("factor_minus_301", write("abscissa.json", "{\"log10_factor\": -301}")),
    ("factor_2_64", write("abscissa.json", "{\"log10_factor\": 18446744073709551616}")),
    ("fifo", lambda d: os.mkfifo(os.path.join(d, "abscissa.json"))),
    ("directory", lambda d: os.mkdir(os.path.join(d, "abscissa.json"))),
    ("huge", lambda d: sparse(1 << 30)(os.path.join(d, "abscissa.json"))),
    ("dangling_link", lambda d: os.symlink("nowhere.json", os.path.join(d, "abscissa.json"))),
]

# name, setup of the folder, status, texts of standard error, texts of
# standard output, bytes neither may hold.
CASES = [
    ("summary_fifo", lambda d: replace(d, "polfitn0.json", os.mkfifo), 1,
     ["polreport: polfitn0.json: cannot read the file: it is a FIFO (named pipe); a regular file is expected"], [],
     []),
    ("other_summary_fifo_others_reported", second_summary_fifo, 1,
     ["polfit2.json: cannot read the file: it is a FIFO"], ["\n== polfitn0.json: polfitn0, 7 iterations"], []),
    ("covariance_fifo", lambda d: replace(d, "covar.idn", os.mkfifo), 1,
     ["polreport: covar.idn: cannot read the file: it is a FIFO (named pipe); a regular file is expected"], [], []),
    ("summary_device_link", lambda d: replace(d, "polfitn0.json", lambda p: os.symlink("/dev/zero", p)), 1,
     ["polfitn0.json: cannot read the file: it is a character device; a regular file is expected"], [], []),
    ("covariance_device_link", lambda d: replace(d, "covar.idn", lambda p: os.symlink("/dev/zero", p)), 1,
     ["polfitn0.json: \"covariance_file\" names covar.idn, a symbolic link out of the folder"], [], []),
    ("covariance_socket", lambda d: replace(d, "covar.idn", bind_socket), 1,
     ["covar.idn: cannot read the file: it is a socket; a regular file is expected"], [], []),
    ("covariance_directory", lambda d: replace(d, "covar.idn", os.mkdir), 1,
     ["covar.idn: cannot read the file: it is a directory; a regular file is expected"], [], []),
    ("summary_huge_sparse", lambda d: replace(d, "polfitn0.json", sparse(64 << 30)), 1,
     ["polfitn0.json: cannot read the file: it is larger than 8 MiB, the most polreport reads of a run summary"], [],
     []),
    ("summary_nested_deep", write("polfitn0.json", "[" * 3000000 + "]" * 3000000), 1,
     ["polfitn0.json: not a summary of a fitting run: its values are nested deeper than 16 levels"], [], []),
    ("covariance_huge_sparse", lambda d: replace(d, "covar.idn", sparse(64 << 30)), 1,
     ["covar.idn: cannot read the file: it is larger than 16 MiB, the most polreport reads of a covariance file"], [],
     []),
    ("covariance_name_up", covariance_named("../../../../etc/passwd"), 1,
     ["polfitn0.json: not a summary of a fitting run: \"covariance_file\" is \"../../../../etc/passwd\", not the "
      "name of a file in the folder"], [], [b"root:"]),
    ("covariance_name_absolute", covariance_named("/etc/passwd"), 1, ["\"covariance_file\" is \"/etc/passwd\""], [],
     [b"root:"]),
    ("covariance_name_dot_dot", covariance_named(".."), 1, ["\"covariance_file\" is \"..\", not the name"], [], []),
    ("covariance_name_control", covariance_named("covar\u001b.idn"), 1,
     ["\"covariance_file\" is \"covar\\x1B.idn\", not the name"], [], [b"\x1b"]),
    ("covariance_link_to_system_file", lambda d: replace(d, "covar.idn", lambda p: os.symlink("/etc/passwd", p)), 1,
     ["polfitn0.json: \"covariance_file\" names covar.idn, a symbolic link out of the folder"], [], [b"root:"]),
    ("covariance_link_up_to_valid_file", outside_covariance, 1,
     ["polfitn0.json: \"covariance_file\" names covar.idn, a symbolic link out of the folder"], [], [b"r = "]),
    ("covariance_link_inside", link_inside, 4, [], ["correlations with |r| > 0.95 (covar.idn):\n  TQ(3)  TRHO(1)"],
     []),
    ("control_characters_printed_escaped", control_characters, 4, [],
     ["== polfitn0.json: polfitn0\\x07, 7 iterations", "\nTQ\\x1B[31m(1)  ", "\n  \\xC2\\x9B2J\\xE2\\x80\\xAECHI2\\x0D fell\n"],
     [b"\x1b", b"\x07", b"\r", b"\xc2\x9b", b"\xe2\x80\xae"]),
    ("control_characters_in_verdict", lambda d: edit_summary(d, lambda s: s.__setitem__("verdict", "ok\u001b[2J")), 1,
     ["\"verdict\" is \"ok\\x1B[2J\", not"], [], [b"\x1b"]),
    ("iterations_beyond_int", lambda d: edit_summary(d, lambda s: s.__setitem__("iterations", 2**32 + 1)), 1,
     ["polfitn0.json: not a summary of a fitting run: \"iterations\" is beyond the integers of a run"], [], []),
] + [("abscissa_" + name, setup, 1, ["polreport: abscissa.json: "], [], []) for name, setup in REFUSED_ABSCISSA]


def limit_memory():
    if not SANITIZED:
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_BYTES, MEMORY_BYTES))


def run(cwd, args=()):
    """(status, stdout, stderr) of polreport in cwd; status None when it hung."""
    try:
        p = subprocess.run([POLREPORT, *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=HANG_SECONDS, preexec_fn=limit_memory, check=False)
    except subprocess.TimeoutExpired:
        return None, b"", b""
    return p.returncode, p.stdout, p.stderr


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def judge(label, got, status, err_has, out_has, forbidden):
    code, out, err = got
    check(code == status, f"{label}: status {code if code is not None else f'still running after {HANG_SECONDS} s'}, not {status}; "
          f"stderr {err[:300]!r}")
    for t in err_has:
        check(t.encode() in err, f"{label}: standard error lacks {t!r}: {err[:300]!r}")
    for t in out_has:
        check(t.encode() in out, f"{label}: standard output lacks {t!r}")
    if status == 1 and not out_has:
        check(out == b"", f"{label}: a report was printed: {out[:200]!r}")
    for b in forbidden:
        check(b not in out and b not in err, f"{label}: {b!r} printed raw")


def base_folder(tmp):
    d = os.path.join(tmp, "run")
    os.mkdir(d)
    for f in ("polfitn0.json", "covar.idn"):
        shutil.copy(os.path.join(BASE, f), d)
    return d


def table_cases():
    for label, setup, status, err_has, out_has, forbidden in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            d = base_folder(tmp)
            setup(d)
            judge(label, run(d), status, err_has, out_has, forbidden)


def folder_name_with_control_characters():
    with tempfile.TemporaryDirectory() as tmp:
        d = base_folder(tmp)
        name = "run\x1b]0;title\x07"
        os.rename(d, os.path.join(tmp, name))
        judge("folder_name", run(tmp, [name]), 4, [], ["== run\\x1B]0;title\\x07/polfitn0.json: polfitn0"],
              [b"\x1b", b"\x07"])
        os.remove(os.path.join(tmp, name, "polfitn0.json"))
        judge("folder_name_no_summary", run(tmp, [name]), 1, ["polreport: run\\x1B]0;title\\x07 holds no run summary"],
              [], [b"\x1b", b"\x07"])


def positions_in_the_curve_unit():
    """abscissa.json valid: each position is exp(TRHO) x 10^f, its error that x sigma(TRHO)."""
    for f in (3, 0, -3, 300, -300):
        with tempfile.TemporaryDirectory() as tmp:
            d = base_folder(tmp)
            write("abscissa.json", json.dumps({"program": "polident", "scaled_abscissa": f"s / 1e{f}",
                                              "log10_factor": f}))(d)
            s = summary(d)
            code, out, err = run(d)
            label = f"abscissa log10_factor {f}"
            check(code == 4, f"{label}: status {code}: {err!r}")
            text = out.decode()
            check(f"pole pairs (position: exp(TRHO) x 1e{f}, in the unit of the curve's abscissa; "
                  f"the run's abscissa is s / 1e{f}, abscissa.json):" in text, f"{label}: no label of the unit")
            check(f"parameters of the run, whose abscissa is s / 1e{f} (abscissa.json)" in text,
                  f"{label}: no label of the parameters' abscissa")
            rows = re.findall(r"^  ([12])  +(\S+)  +(\S+)  +\S+  +\S+$", text, re.M)
            check(len(rows) == 2, f"{label}: {len(rows)} pair rows in {text!r}")
            stderr_of = {p["name"]: p["stderr"] for p in s["parameters"]}
            for k, pos, se in rows:
                trho = s["pairs"][int(k) - 1]["TRHO"]
                want = math.exp(trho) * 10.0**f if f >= 0 else math.exp(trho) / 10.0**-f
                check(abs(float(pos) / want - 1) < 1e-6, f"{label}: pair {k} at {pos}, not {want:.7g}")
                want_se = want * stderr_of[f"TRHO({k})"]
                check(abs(float(se) / want_se - 1) < 5e-3, f"{label}: pair {k} error {se}, not {want_se:.3g}")
            # The parameter table stays the run's.
            check(re.search(r"^TRHO\(1\) +-0\.4605172 ", text, re.M) is not None, f"{label}: TRHO(1) changed")


def main():
    table_cases()
    folder_name_with_control_characters()
    positions_in_the_curve_unit()
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print(f"all {len(CASES) + 3} groups of cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
