"""polfit.identify_many on the local cores: the answers of identify, in the
order of the curves, paths and tuples mixed."""
import pytest

import polfit
from conftest import two_pairs, write_csv


@pytest.fixture(scope="module")
def mixed(tmp_path_factory):
    """Eight curves: tuples (with and without sigma) and CSV files."""
    tmp = tmp_path_factory.mktemp("many")
    curves = []
    for i in range(8):
        s, y = two_pairs(100 + i, points=120 + 10 * i)
        if i % 3 == 0:
            curves.append(write_csv(tmp / f"c{i}.csv", s, y))
        else:
            curves.append((s, y) if i % 3 == 1 else (s, y, 0 * s + 1e-3))
    return curves


def one_by_one(curves, **options):
    out = []
    for c in curves:
        if isinstance(c, str):
            out.append(polfit.identify_many([c], workers=1, **options)[0])
        else:
            out.append(polfit.identify(*c, **options))
    return out


def test_pool_gives_the_answers_in_order(mixed):
    got = polfit.identify_many(mixed, workers=3)
    want = one_by_one(mixed)
    assert [r.to_dict() for r in got] == [r.to_dict() for r in want]
    assert [r.points for r in got] == [120 + 10 * i for i in range(8)]
    assert got[0].curve == mixed[0] and got[0].layout == "columns" and got[1].layout == "arrays"
    # The same options for every curve.
    given = polfit.identify_many(mixed[:4], workers=2, pairs=3, window=(None, 10.0))
    assert [r.to_dict() for r in given] == [r.to_dict() for r in one_by_one(mixed[:4], pairs=3, window=(None, 10.0))]


@pytest.mark.parametrize("curves,options,error,message", [
    ([two_pairs(1), (range(7), range(7))], {}, ValueError, "curves[1]: 7 point(s): at least 8 are needed"),
    ([two_pairs(1), "no-such.csv"], {}, ValueError, "no-such.csv: the file does not exist"),
    ([two_pairs(1), 3.0], {}, ValueError, "curves[1]: a path or an (s, y) or (s, y, sigma) tuple is expected"),
    ([two_pairs(1)], {"pairs": 0}, ValueError, "--pairs 0: a number of pairs from 1 to 10 is expected"),
    ([two_pairs(1)], {"paris": 2}, TypeError, "unexpected keyword argument 'paris'"),
])
def test_refused_curve_is_named(curves, options, error, message):
    with pytest.raises(error) as e:
        polfit.identify_many(curves, workers=2, **options)
    assert message in str(e.value)


def test_nothing_to_identify():
    assert polfit.identify_many([]) == []
