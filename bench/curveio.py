"""Reads the curves gencurves.py writes (the layouts polident reads)."""
import numpy as np


def read_points(path):
    """(s, y) sorted by s from a curve file written by gencurves.py."""
    with open(path, encoding="ascii") as f:
        lines = [ln.strip() for ln in f if ln.strip() and not ln.lstrip().startswith("#")]
    head = lines[0].split()
    if head[-1] in ("points", "npts"):
        n = int(head[0])
        vals = np.array([[float(v) for v in ln.split()[:2]] for ln in lines[1:n + 1]])
        s = 10.0 ** vals[:, 0] if head[-1] == "points" else vals[:, 0]
        y = vals[:, 1]
    else:
        rows = []
        for ln in lines:
            if ";" in ln:
                parts = [p.replace(",", ".") for p in ln.split(";")]
            else:
                parts = ln.replace(",", " ").split()
            try:
                rows.append([float(parts[0]), float(parts[1])])
            except ValueError:
                continue
        vals = np.array(rows)
        s, y = vals[:, 0], vals[:, 1]
    order = np.argsort(s, kind="stable")
    return s[order], y[order]
