"""What polident's end-to-end scripts share: the checks, which collect every
failure before the case ends, and the run of one case in a temporary folder.

    SCRIPT BUILD_DIR CASE [...]: runs the script's function case_CASE(tmp).
"""
import shutil
import sys
import tempfile

failures = []


def check(ok, what):
    """Records what failed (and prints it); the case goes on. Returns ok."""
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def run_case(namespace):
    """Runs case_<argv[2]> of the script's namespace in a temporary folder;
    exits 1 when a check failed."""
    case = sys.argv[2]
    fn = namespace.get("case_" + case)
    if fn is None:
        sys.exit(f"unknown case {case}")
    tmp = tempfile.mkdtemp()
    try:
        fn(tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        sys.exit(1)
    print(f"ok: {case}")
