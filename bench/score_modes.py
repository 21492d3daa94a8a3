#!/usr/bin/python3
"""Scores polident's answers on the curves of families.py, family by family.

    score_modes.py CURVES_DIR RESULTS_DIR [--given] [--family NAME]... [--json FILE] [--verbose]

CURVES_DIR holds the curves of one family, or one folder per family
(families.py --family all). RESULTS_DIR holds <curve name>.polident/ of each
curve, directly or in a folder named after the family (what run_modes.py
writes). The modes returned are result.json's `modes` (pairs and real
poles; `out_of_band` terms are never modes), or its `pairs` when it has no
`modes`.

Determined: the fit from the truth (SciPy least_squares of the true model:
its pairs and real poles, those outside the band too, the constant, the
drift's amplitude; the known modes fixed; weighted by 1/sigma when the curve
has a sigma column; over the points of its window) gives each mode's
standard errors from the Jacobian scaled by the reduced chi2; a mode is
determined when its position's relative standard error is at most 1 % and,
for a pair, its damping's at most 5 %. Kept in CURVES_DIR/determined_modes.json.

Matching: the returned modes to the true ones (the modes to find, then those
outside the band and the known ones) by the Hungarian method on
|ln(position ratio)|, kind with kind. A pair with xi >= 1 and two real poles
are the same curve (modes_lib.py): a returned pair with xi >= 1 may be read as
its two real poles (when the truth holds real poles) and two returned real
poles as one pair (when the truth holds a pair with xi >= 0.9; its standard
errors propagated as if independent); of every such reading the scorer takes
the one with the most modes found, then the fewest confidently wrong, then
the right counts. So a true overdamped pair is found either as one pair or
as two real poles whose pair is within the bounds, and it counts as one mode.

Figures, per family and in all (the targets in brackets, "!"
where missed):
  found       % of the determined modes found: a pair within 2 % in position
              and 10 % in damping, a real pole within 2 % [>= 95 % with
              --given]
  wrong       curves called "identified" with a confidently wrong mode (a
              matched mode outside those bounds and beyond 4 of its standard
              errors, or a mode matched to none whose position's standard
              error is below 10 times the position) of those identified
              [none with --given; <= 1 % without]
  counts      curves whose modes are all determined on which the pairs and
              the real poles returned (those matched to a mode outside the
              band left aside) are as many as the truth's [>= 90 %, counts
              chosen]
  calibrated  matched modes of identified curves whose truth is within 2 of
              their standard errors, in position and (pairs) damping [>= 90 %]
  identified  curves whose modes are all determined called "identified"
              [>= 90 %]
A curve without result.json is not identified and finds nothing.
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modes_lib import DeterminedCache, find_result, judge, load_truths, returned_modes, write_json  # noqa: E402


def score_curve(truth, folder, results_dir, cache):
    det = cache.get(truth, folder)["modes"]
    rfile = find_result(results_dir, truth)
    result = None
    if rfile:
        with open(rfile, encoding="utf-8") as f:
            result = json.load(f)
    row = {"family": truth.get("family", ""), "curve": truth["curve"], "counts": truth["counts"],
           "determined": [d["determined"] for d in det], "result": result is not None,
           "verdict": result.get("verdict") if result else None,
           "chosen_by": result.get("pairs_chosen_by") if result else None}
    row["all_determined"] = all(row["determined"])
    j = judge(truth, returned_modes(result) if result else [])
    row.update({"found": j["found"], "wrong": j["wrong"], "counts_right": bool(result) and j["counts_right"],
                "calibrated": j["calibrated"], "returned": j["returned"]})
    return row


def figures(rows):
    det = sum(sum(r["determined"]) for r in rows)
    found = sum(sum(1 for f, d in zip(r["found"], r["determined"]) if f and d) for r in rows)
    ident = [r for r in rows if r["verdict"] == "identified"]
    wrong = sum(1 for r in ident if r["wrong"])
    alldet = [r for r in rows if r["all_determined"]]
    calib = [c for r in ident for c in r["calibrated"]]
    return {"curves": len(rows), "modes": sum(len(r["determined"]) for r in rows), "determined": det,
            "found": found, "identified_curves": len(ident), "wrong": wrong,
            "all_determined": len(alldet), "counts_right": sum(1 for r in alldet if r["counts_right"]),
            "calibrated": sum(calib), "calibrated_of": len(calib),
            "identified_all_determined": sum(1 for r in alldet if r["verdict"] == "identified"),
            "without_result": sum(1 for r in rows if not r["result"])}


def cell(num, den, target, at_least=True, given=True):
    """'n/d pc% [target]', with '!' where the target is missed."""
    if den == 0:
        return "-"
    pc = 100.0 * num / den
    if target is None or not given:
        return f"{num}/{den} {pc:.1f}%"
    missed = pc < target if at_least else pc > target
    return f"{num}/{den} {pc:.1f}%{'!' if missed else ''}"


def table(per_family, given):
    heads = ["family", "curves", "det/modes",
             "found [>=95%]" if given else "found",
             "wrong [none]" if given else "wrong [<=1%]",
             "counts" if given else "counts [>=90%]",
             "calibrated [>=90%]", "identified [>=90%]"]
    lines = []
    for name, f in per_family:
        wrong_target = 0.0 if given else 1.0
        lines.append([name, str(f["curves"]), f"{f['determined']}/{f['modes']}",
                      cell(f["found"], f["determined"], 95.0, True, given),
                      cell(f["wrong"], f["identified_curves"], wrong_target, False),
                      cell(f["counts_right"], f["all_determined"], 90.0, True, not given),
                      cell(f["calibrated"], f["calibrated_of"], 90.0),
                      cell(f["identified_all_determined"], f["all_determined"], 90.0)])
    widths = [max(len(x[i]) for x in lines + [heads]) for i in range(len(heads))]
    out = ["  ".join(h.ljust(w) for h, w in zip(heads, widths))]
    out += ["  ".join(x.ljust(w) for x, w in zip(ln, widths)) for ln in lines]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("curves")
    ap.add_argument("results")
    ap.add_argument("--given", action="store_true", help="polident ran with the true counts (--pairs, --poles)")
    ap.add_argument("--json", help="write the figures and the per-curve table here")
    ap.add_argument("--verbose", action="store_true", help="one line a curve")
    ap.add_argument("--family", action="append", help="only this family (repeatable)")
    args = ap.parse_args()
    truths = load_truths(args.curves)
    if args.family:
        truths = [(t, d) for t, d in truths if t.get("family") in args.family]
    if not truths:
        sys.exit(f"score_modes: no *.truth.json in {args.curves} or its folders: write curves with families.py")
    caches = {}
    rows = []
    for truth, folder in truths:
        # One cache a family folder: the fits follow their curves.
        cache = caches.setdefault(folder, DeterminedCache(folder))
        rows.append(score_curve(truth, folder, args.results, cache))
    for c in caches.values():
        c.save()
    if args.verbose:
        for r in rows:
            print(f"{r['curve']:24s} {str(r['verdict']):15s} true {r['counts']['pairs']}+{r['counts']['poles']} "
                  f"got {r['returned']['pairs']}+{r['returned']['poles']} "
                  f"det {''.join('D' if d else '-' for d in r['determined'])} "
                  f"found {''.join('F' if f else '-' for f in r['found'])} " + "; ".join(r["wrong"]))
    fams = sorted({r["family"] for r in rows})
    per_family = [(name, figures([r for r in rows if r["family"] == name])) for name in fams]
    total = figures(rows)
    print(table(per_family + ([("all", total)] if len(fams) > 1 else []), args.given))
    missing = total["without_result"]
    if missing:
        print(f"{missing} of {len(rows)} curves have no result.json (counted as not identified)")
    print("with the counts " + ("given" if args.given else "chosen") + "; '!' marks a missed target")
    if args.json:
        write_json(args.json, {"given": args.given, "families": dict(per_family), "all": total, "curves": rows})
    return 0


if __name__ == "__main__":
    sys.exit(main())
