# Patches from Python: the same bits as modhost render writes, the same
# overrides, the same refusals and warnings.
import glob
import json
import os

import numpy as np
import pytest

import modhost
from conftest import EXAMPLES, TONE, bits, run_modhost, write_patch

PATCHES = sorted(glob.glob(os.path.join(EXAMPLES, "*.json")))


def cli_render(tmp_path, patch, *options):
    out = str(tmp_path / "cli.wav")
    status, said = run_modhost("render", patch, "-o", out, "-q", *options)
    assert status == 0, said
    audio, rate = modhost.read_audio(out)
    return audio, rate


@pytest.mark.parametrize("patch", PATCHES, ids=os.path.basename)
def test_every_example_renders_the_bits_modhost_writes(tmp_path, patch):
    expected, rate = cli_render(tmp_path, patch)
    out = modhost.render(patch)
    assert out.sample_rate == rate
    with open(patch) as f:
        record = json.load(f)["record"]
    assert list(out) == record
    assert np.array_equal(bits(out.array()), bits(expected))
    assert all(np.array_equal(bits(out[name]), bits(expected[r])) for r, name in enumerate(record))


def test_a_patch_as_a_dict_is_the_patch_file(monkeypatch):
    patch = os.path.join(EXAMPLES, "demo.json")
    with open(patch) as f:
        as_dict = json.load(f)
    # File names in a dict are taken from the current folder.
    monkeypatch.chdir(EXAMPLES)
    assert np.array_equal(bits(modhost.render(as_dict).array()), bits(modhost.render(patch).array()))


@pytest.mark.parametrize("python,cli", [
    (dict(seconds=0.25), ["--seconds", "0.25"]),
    (dict(sample_rate=22050), ["--rate", "22050"]),
    (dict(block_size=17), ["--block", "17"]),
])
def test_overrides_are_modhost_renders(tmp_path, python, cli):
    patch = os.path.join(EXAMPLES, "biquad_sweep.json")
    expected, rate = cli_render(tmp_path, patch, *cli)
    out = modhost.render(patch, **python)
    assert out.sample_rate == rate
    assert np.array_equal(bits(out.array()), bits(expected))


BAD = [
    ({"modules": [{"name": "f", "plugin": "biquad_filtr"}]}, modhost.NotFoundError, "did you mean 'biquad_filter'?"),
    ({"modules": [{"name": "f", "plugin": "biquad_filter", "values": {"Gian": 3}}]}, modhost.PatchError,
     "did you mean 'Gain'?"),
    ({"modules": [{"name": "f", "plugin": "biquad_filter"}], "record": ["f.Out"]}, modhost.PatchError,
     "unknown pin"),
    ({"modules": [{"name": "f", "plugin": "biquad_filter"}], "seconds": "long"}, modhost.PatchError, "seconds"),
    ({"moduls": []}, modhost.PatchError, "moduls"),
]


@pytest.mark.parametrize("patch,error,words", BAD)
def test_refused_patches_say_what_modhost_says(tmp_path, patch, error, words):
    path = write_patch(tmp_path, patch)
    with pytest.raises(error) as raised:
        modhost.render(path)
    assert words in str(raised.value)
    status, said = run_modhost("render", path, "-o", str(tmp_path / "out.wav"))
    assert status == 1 and said == str(raised.value)


def test_a_file_that_will_not_play_warns_as_modhost_does(tmp_path):
    patch = write_patch(tmp_path, {"seconds": 0.1, "modules": [
        {"name": "p", "plugin": "wave_player", "values": {"Wave File in": "nothing.wav", "Gate": 10}}],
        "record": ["p.Output L"]})
    with pytest.warns(modhost.HostWarning) as caught:
        out = modhost.render(patch)
    status, said = run_modhost("render", patch, "-o", str(tmp_path / "out.wav"), "-q")
    assert status == 0
    assert ("warning: " + str(caught[0].message)) in said.splitlines()
    assert "the wave player plays silence" in str(caught[0].message)
    assert not np.any(out["p.Output L"])


def test_a_render_reads_what_the_module_reads(tmp_path):
    # The tone through a one-module patch and through process give one result.
    patch = {"sample_rate": 44100, "seconds": 0.5, "modules": [
        {"name": "p", "plugin": "wave_player", "values": {"Wave File in": TONE, "Gate": 10, "Repeat": "On"}}],
        "record": ["p.Output L", "p.Output R"]}
    out = modhost.render(patch)
    player = modhost.load("wave_player", values={"Wave File in": TONE, "Gate": 10, "Repeat": "On"})
    y = player.process(frames=22050, sample_rate=44100)
    assert np.array_equal(bits(out.array()), bits(y)) and np.any(y)
