"""polfit.identify_many: many curves on the local cores or on a
dask.distributed cluster."""
import concurrent.futures
import functools
import multiprocessing
import os

from . import _inputs
from ._identification import Identification

_OPTIONS = ("pairs", "poles", "weights", "modes", "window")


def identify_many(curves, *, client=None, workers=None, **options):
    """Identifies every curve as identify() does; returns their
    Identifications in the order of the curves.

    curves: each an (s, y) or (s, y, sigma) tuple of arrays, or the path of a
    curve file (read where it is identified, as polident reads it: the
    answer's curve, layout and report are the command's). options: those of
    identify() (pairs, poles, weights, modes, window), the same for every curve.

    Without client, a pool of processes over the local cores (workers of
    them; default: the cores this process may run on). With client, a
    dask.distributed.Client, the curves are identified on its cluster, whose
    workers must import polfit.

    A curve refused raises ValueError naming it (its path, or curves[i])."""
    unknown = sorted(set(options) - set(_OPTIONS))
    if unknown:
        raise TypeError(f"identify_many() got an unexpected keyword argument {unknown[0]!r}")
    # The options checked and the mode list read once, here.
    lo, hi = _inputs._window(options.get("window"))
    settings = dict(pairs=_inputs._pairs(options.get("pairs")), poles=_inputs._poles(options.get("poles")), lo=lo,
                    hi=hi, weights=_inputs._weights(options.get("weights")), known=_inputs._modes(options.get("modes")))
    items = [_item(i, c) for i, c in enumerate(curves)]
    if not items:
        return []
    work = functools.partial(_identify_chunk, **settings)
    if client is not None:
        slots = max(1, sum(client.nthreads().values()))
        # The curves sent to the workers first, apart from the tasks.
        chunks = client.scatter(_chunks(items, 4 * slots), hash=False)
        futures = client.map(work, chunks, pure=False)
        return [r for chunk in client.gather(futures) for r in chunk]
    if workers is None:
        workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    workers = min(int(workers), len(items))
    if workers <= 1:
        return work(items)
    # forkserver: the workers start from a clean process, not a copy of one
    # that may hold threads.
    method = "forkserver" if "forkserver" in multiprocessing.get_all_start_methods() else "spawn"
    with concurrent.futures.ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context(method)) as pool:
        try:
            chunks = list(pool.map(work, _chunks(items, 4 * workers)))
        except BaseException:
            pool.shutdown(wait=True, cancel_futures=True)
            raise
    return [r for chunk in chunks for r in chunk]


def _item(i, curve):
    """(index, path or arrays) of a curve, the arrays checked here."""
    if isinstance(curve, (str, bytes, os.PathLike)):
        return i, os.fsdecode(curve), None
    try:
        n = len(curve)
    except TypeError:
        n = 0
    if n not in (2, 3):
        raise ValueError(f"curves[{i}]: a path or an (s, y) or (s, y, sigma) tuple is expected")
    try:
        arrays = tuple(_inputs._vector(a, name) for a, name in zip(curve, ("s", "y", "sigma")))
    except ValueError as e:
        raise ValueError(f"curves[{i}]: {e}") from None
    return i, None, arrays


def _chunks(items, count):
    """items in at most count runs of consecutive ones, of nearly equal sizes."""
    size = -(-len(items) // max(1, count))
    return [items[k:k + size] for k in range(0, len(items), size)]


def _identify_chunk(items, pairs, poles, lo, hi, weights, known):
    out = []
    for i, path, arrays in items:
        if path is not None:
            out.append(_inputs._identify_file(path, pairs, poles, lo, hi, weights, known))
            continue
        s, y = arrays[0], arrays[1]
        sigma = arrays[2] if len(arrays) == 3 else None
        try:
            native = _inputs._polfit.identify(s, y, sigma, pairs, poles, lo, hi, weights, known, 1)
        except ValueError as e:
            raise ValueError(f"curves[{i}]: {e}") from None
        out.append(Identification(native))
    return out
