"""cmake --install puts the package in PREFIX/lib/python3/dist-packages/polfit,
stripped, where PYTHONPATH finds it."""
import glob
import os
import subprocess
import sys

from conftest import BUILD, TOP


def test_installed_package_imports_and_identifies(tmp_path):
    prefix = tmp_path / "prefix"
    r = subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], capture_output=True, text=True,
                       check=False)
    assert r.returncode == 0, r.stdout + r.stderr
    site = prefix / "lib" / "python3" / "dist-packages"
    installed = sorted(os.path.basename(f) for f in glob.glob(str(site / "polfit" / "*")))
    sources = sorted(os.path.basename(f) for f in glob.glob(os.path.join(TOP, "python", "polfit", "*.py")))
    assert [f for f in installed if f.endswith(".py")] == sources
    modules = [f for f in installed if f.startswith("_polfit.") and f.endswith(".so")]
    assert len(modules) == 1
    # Installed stripped, as the programs are: no symbol table, no debugging information.
    sections = subprocess.run(["readelf", "-S", "-W", str(site / "polfit" / modules[0])], capture_output=True,
                              text=True, check=True).stdout
    assert not [s for s in (".symtab", ".debug_info") if f" {s} " in sections], sections
    code = ("import numpy as np, polfit; s = np.logspace(-2, 2, 100); u = s / 0.7; "
            "r = polfit.identify(s, 0.1 + (0.5 * u - 0.2) / (u * u + 0.6 * u + 1)); "
            "print(polfit.__file__, len(r.pairs), round(r.pairs[0].position, 6))")
    env = dict(os.environ, PYTHONPATH=str(site))
    run = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env, capture_output=True, text=True,
                         check=False)
    assert run.returncode == 0, run.stderr
    where, pairs, position = run.stdout.split()
    assert where == str(site / "polfit" / "__init__.py") and pairs == "1" and position == "0.7"
