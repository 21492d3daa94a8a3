"""polfit: the pole pairs of a response curve, identified as polident does.

    import polfit
    result = polfit.identify(s, y)          # numpy arrays (any float array-like)
    result.verdict, result.pairs[0].position, result.pairs[0].position_stderr
    print(result.report())                   # the table polident prints
    result.plot()                            # matplotlib: data, model, each mode, residuals

identify() gives the values, standard errors and verdict of
``polident --starts-only`` on the same curve; read_curve() is the command's
reader; identify_many() identifies many curves on the local cores or on a
dask.distributed cluster.
"""
from ._identification import Identification, Record
from ._inputs import identify, read_curve
from ._many import identify_many
from ._polfit import version as __version__

__all__ = ["identify", "identify_many", "read_curve", "Identification", "Record", "__version__"]
