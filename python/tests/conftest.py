# What the package's tests share: the build they test, the modhost program
# beside it (the reference for messages and renders), and small helpers.
import json
import os
import subprocess

import numpy as np
import pytest

import modhost

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("MODHOST_BUILD", os.path.join(ROOT, "build", "native"))
MODHOST = os.path.join(BUILD, "bin", "modhost")
EXAMPLES = os.path.join(ROOT, "examples")
TONE = os.path.join(EXAMPLES, "wave_player_tone.wav")


def run_modhost(*args, cwd=None):
    """modhost's exit status and its stderr without the "modhost: " prefixes."""
    done = subprocess.run([MODHOST, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=cwd)
    lines = [line.removeprefix("modhost: ") for line in done.stderr.splitlines()]
    return done.returncode, "\n".join(lines)


def bits(a):
    """The exact bits of float32 samples, so that -0.0 and NaNs compare too."""
    return np.ascontiguousarray(a, dtype=np.float32).view(np.uint32)


def noise(channels, frames, seed=1, level=0.3):
    rng = np.random.default_rng(seed)
    return (rng.standard_normal((channels, frames)) * level).astype(np.float32)


def write_patch(tmp_path, patch, name="patch.json"):
    path = tmp_path / name
    path.write_text(json.dumps(patch))
    return str(path)


@pytest.fixture
def tone():
    return TONE
