# The batch example on a Dask cluster of several worker processes: every
# file rendered, and the same bits as rendering the files one by one here.
import json
import os
import sys

import numpy as np
import pytest

import modhost
from conftest import bits, noise

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "examples")
sys.path.insert(0, EXAMPLES)
import dask_batch  # noqa: E402

distributed = pytest.importorskip("dask.distributed")


@pytest.fixture
def folder(tmp_path):
    """Stereo files of different lengths and rates."""
    files = tmp_path / "in"
    files.mkdir()
    for k, (rate, frames) in enumerate([(44100, 30000), (48000, 20000), (44100, 1), (22050, 15000),
                                        (96000, 40000), (48000, 12345)]):
        modhost.write_wav(str(files / f"take{k}.wav"), noise(2, frames, seed=k), rate)
    return files


def test_a_cluster_renders_what_one_by_one_renders(tmp_path, folder, monkeypatch):
    with open(os.path.join(EXAMPLES, "batch_patch.json")) as f:
        patch = json.load(f)
    # The worker processes import the example by name.
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([os.path.abspath(EXAMPLES), os.environ.get("PYTHONPATH", "")]))
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None)
    with cluster, distributed.Client(cluster) as client:
        written = dask_batch.render_folder(client, patch, str(folder), str(tmp_path / "out"))
        workers = client.run(os.getpid)
    assert len(set(workers.values())) == 3
    names = sorted(os.listdir(folder))
    assert [os.path.basename(p) for p in written] == names
    for name in names:
        alone = modhost.render(dask_batch.patch_for(patch, str(folder / name)))
        got, rate = modhost.read_audio(str(tmp_path / "out" / name))
        source, source_rate = modhost.read_audio(str(folder / name))
        assert rate == source_rate and got.shape == source.shape
        assert np.array_equal(bits(got), bits(alone.array()))
        assert np.any(got) or source.shape[1] == 1
