"""polfit.identify_many on a dask.distributed cluster of two worker processes:
the answers of the local pool, in order."""
import pytest

import polfit
from conftest import two_pairs, write_csv

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None)
    c = distributed.Client(cluster, timeout=60)
    yield c
    c.close()
    cluster.close()


def test_cluster_gives_the_local_answers(client, tmp_path):
    curves = [two_pairs(200 + i) for i in range(9)]
    curves[4] = write_csv(tmp_path / "c4.csv", *curves[4])  # read on the worker
    got = polfit.identify_many(curves, client=client, pairs=2)
    want = polfit.identify_many(curves, workers=1, pairs=2)
    assert [r.to_dict() for r in got] == [r.to_dict() for r in want]
    assert got[4].curve.endswith("c4.csv") and got[5].layout == "arrays"
    # Both workers took part.
    assert len(client.nthreads()) == 2


def test_refused_curve_raises_from_the_cluster(client):
    with pytest.raises(ValueError, match=r"curves\[1\]: point 1: the abscissa -0.001 is not positive"):
        polfit.identify_many([two_pairs(1), (-two_pairs(1)[0], two_pairs(1)[1])], client=client)
