"""modhost: our modules and patches from numpy.

    import modhost
    f = modhost.load("biquad_filter")          # a name on the search path, or a path
    f["Filter Type"] = "LP"; f["Center Freq"] = 1000
    y = f.process(x, sample_rate=48000)        # x: float32 (channels, frames)
    out = modhost.render("examples/demo.json") # {recorded pin: array}, out.sample_rate
    findings = modhost.validate("biquad_filter", level=1)

Values are in the units a pin shows (Hz, volts, dB; item names for lists;
file names for text pins); audio samples are the module's own, 1.0 being
10 V. docs/python.md describes it all.
"""

import json
import os
import shutil
import subprocess
import tempfile
import warnings
from dataclasses import dataclass
from typing import Any, Dict, List, Optional, Tuple

import numpy as np

from . import _modhost

__all__ = [
    "load", "render", "validate", "read_audio", "write_wav", "plugin_dirs", "Module", "Pin", "Rendered",
    "Finding", "Error", "NotFoundError", "UnknownPinError", "WrongTypeError", "UnplayableFileError",
    "UsageError", "PatchError", "HostWarning",
]


class Error(Exception):
    """Anything modhost refuses; the message is the one modhost gives."""


class NotFoundError(Error, FileNotFoundError):
    """No deliverable of that name on the search path (the names close to it are given)."""


class UnknownPinError(Error, LookupError):
    """No pin of that name (the names close to it are given)."""


class WrongTypeError(Error, TypeError):
    """A value of a kind its pin does not take."""


class UnplayableFileError(Error, ValueError):
    """A file name that the module cannot play."""


class UsageError(Error, ValueError):
    """Arguments that do not fit the module or the call."""


class PatchError(Error, ValueError):
    """A patch that modhost render refuses."""


class HostWarning(UserWarning):
    """What modhost warns about and goes on: a file the wave player plays
    otherwise than it is written (in part, or in a patch as silence), what
    went wrong while a patch ran."""


_modhost._set_errors({
    "general": Error, "not_found": NotFoundError, "unknown_pin": UnknownPinError,
    "wrong_type": WrongTypeError, "unplayable": UnplayableFileError, "usage": UsageError,
    "patch": PatchError,
})

__version__ = _modhost.version  # the project's, as modhost --version says

read_audio = _modhost.read_audio
write_wav = _modhost.write_wav

_HERE = os.path.dirname(os.path.abspath(__file__))
# In a build the package sits in build/<preset>/python/modhost, beside
# plugins/ and bin/; installed in PREFIX/lib/python3.X/dist-packages/modhost,
# with PREFIX/lib/modhost/plugins and PREFIX/bin.
_BESIDE = [os.path.join(_HERE, "..", ".."), os.path.join(_HERE, "..", "..", "..", "..")]


def plugin_dirs(plugins=None) -> List[str]:
    """The folders searched for deliverables named without a path, in order:
    `plugins` (a folder or a list), MODHOST_PLUGIN_PATH, then the plug-in
    folders beside the package."""
    if isinstance(plugins, (str, os.PathLike)):
        plugins = [plugins]
    dirs = [os.fspath(p) for p in (plugins or [])]
    dirs += [p for p in os.environ.get("MODHOST_PLUGIN_PATH", "").split(":") if p]
    # The folders the modhost program beside the package searches.
    base = next((b for b in _BESIDE if os.path.exists(os.path.join(b, "bin", "modhost"))), _BESIDE[0])
    dirs.append(os.path.normpath(os.path.join(base, "plugins")))
    dirs.append(os.path.normpath(os.path.join(base, "lib", "modhost", "plugins")))
    return dirs


def _program() -> str:
    for base in _BESIDE:
        path = os.path.normpath(os.path.join(base, "bin", "modhost"))
        if os.access(path, os.X_OK):
            return path
    found = shutil.which("modhost")
    if not found:
        raise Error("the modhost program is neither beside the package nor on PATH")
    return found


@dataclass(frozen=True)
class Pin:
    """One pin of a module. `key` is what to index the module with: the
    name, or "name#k" for the k-th of several pins of one name."""
    index: int
    name: str
    key: str
    direction: str      # "in", "out" or "setting"
    kind: str           # "audio", "list", "text", "bool", "float"
    signal: bool        # audio that process() takes or returns
    default: Any        # in the units the pin shows; an item's name for lists
    range: Optional[Tuple[float, float]]
    items: Tuple[str, ...]
    flags: str
    file_name: bool

    @property
    def is_input(self) -> bool:
        return self.direction != "out"


class Module:
    """One instance of a deliverable. Index it by pin name to set or read
    values; process() runs audio through it and keeps its state between
    calls. Calls on one module from several threads take turns; modules on
    different threads run at once."""

    def __init__(self, host):
        self._host = host
        self._pins = [Pin(**{**d, "items": tuple(d["items"])}) for d in host.pins()]

    name = property(lambda self: self._host.label, doc="The deliverable's name.")
    path = property(lambda self: self._host.path, doc="The deliverable's file.")
    block_size = property(lambda self: self._host.block_size, doc="Frames per host block.")
    variant = property(lambda self: self._host.variant)
    description = property(lambda self: self._host.description)
    pins = property(lambda self: list(self._pins), doc="Every pin, in the module's order.")
    inputs = property(lambda self: [p for p in self._pins if p.is_input])
    outputs = property(lambda self: [p for p in self._pins if not p.is_input])
    signal_inputs = property(lambda self: [p for p in self._pins if p.is_input and p.signal])
    signal_outputs = property(lambda self: [p for p in self._pins if not p.is_input and p.signal])

    def __getitem__(self, pin: str):
        """An input's value, or an output's value now (an audio output's last sample, in volts)."""
        return self._host.get(pin)

    def __setitem__(self, pin: str, value):
        """Sets an input: a number, a boolean, an item's name or a file name
        (relative names are taken from the current folder). A file the
        wave player would play as silence is refused; one it plays otherwise
        than it is written draws a HostWarning."""
        said = self._host.set(pin, value, os.getcwd())
        if said:
            warnings.warn(said, HostWarning, stacklevel=2)

    def output(self, pin: str) -> float:
        """An output's value now: an audio output's last sample in volts, or a
        GUI boolean or float pin's value."""
        return self._host.output(pin)

    def set(self, values: Dict[str, Any] = None, **named):
        """Sets several inputs: set({"Center Freq": 500}) or set(Gain=6)."""
        for pin, value in {**(values or {}), **named}.items():
            self[pin] = value
        return self

    def process(self, x=None, sample_rate: float = None, *, frames: int = None,
                automation: Dict[str, Any] = None, as_dict: bool = False, out: np.ndarray = None):
        """Runs `x`, float32 of shape (channels, frames), through the signal
        inputs at `sample_rate` and returns the signal outputs as float32
        (channels, frames). A module without a signal input takes frames=.
        `automation` maps audio inputs to arrays of one value a frame, in
        the pin's units. as_dict=True returns every audio output by name.
        out= writes the outputs into a float32 array of that shape instead."""
        if sample_rate is None:
            raise UsageError("process() needs the sample_rate")
        return self._host.process(x, frames, float(sample_rate), automation, as_dict, out)

    __call__ = process

    def reset(self):
        """Forgets the module's state (the values set stay)."""
        self._host.reset()

    @property
    def frames_done(self) -> int:
        """Frames processed since the module started (or was reset)."""
        return self._host.frames_done

    def __repr__(self):
        return f"<modhost.Module {self.name!r} ({len(self._pins)} pins) from {self.path!r}>"


def load(name_or_path, *, plugins=None, block_size: int = 256, pin_count: int = -1,
         values: Dict[str, Any] = None) -> Module:
    """Loads a deliverable by name (looked for in plugin_dirs(plugins)) or by
    path. `pin_count` repeats the last pin of a module whose last pin
    repeats, as a patch's "pin_count" does."""
    name_or_path = os.fspath(name_or_path)
    path = _modhost.resolve(name_or_path, plugin_dirs(plugins))
    label = os.path.basename(name_or_path)
    for suffix in (".so", ".dll"):
        if label.endswith(suffix):
            label = label[: -len(suffix)]
    module = Module(_modhost._Module(path, label, int(block_size), int(pin_count)))
    if values:
        module.set(values)
    return module


class Rendered(dict):
    """What a patch recorded: {recorded pin: float32 array of its frames},
    in the order of the patch's record list, with the sample rate."""

    def __init__(self, names, audio, sample_rate, warnings_):
        super().__init__((n, audio[i]) for i, n in enumerate(names))
        self.sample_rate = sample_rate
        self.warnings = list(warnings_)
        self._audio = audio

    def array(self) -> np.ndarray:
        """Every recorded pin as one float32 array (channels, frames): what
        modhost render writes to its file."""
        return self._audio


def render(patch, *, seconds: float = None, sample_rate: float = None, block_size: int = None,
           plugins=None) -> Rendered:
    """Runs a patch (a dict, or a JSON file's path) as modhost render does,
    with its --seconds, --rate and --block; file names in a dict are taken
    from the current folder. What modhost render warns about goes out as
    HostWarning."""
    request = _modhost._RenderRequest()
    if isinstance(patch, dict):
        request.text = json.dumps(patch)
    else:
        request.path = os.fspath(patch)
    if seconds is not None:
        request.seconds = float(seconds)
    if sample_rate is not None:
        request.rate = float(sample_rate)
    if block_size is not None:
        request.block = int(block_size)
    request.plugin_dirs = plugin_dirs(plugins)
    names, audio, rate, found = _modhost._render(request)
    for text in found:
        warnings.warn(text, HostWarning, stacklevel=2)
    return Rendered(names, audio, rate, found)


@dataclass(frozen=True)
class Finding:
    """One finding of the validator."""
    severity: str       # "NOTE", "WARN" or "FAIL"
    test: str
    check: str
    instance: str
    pin: int
    pin_name: str
    clock: Optional[int]
    message: str
    repeats: int
    deliverable: str


def validate(name_or_path, level: int = 5, *, seed: int = None, tests: List[str] = None,
             timeout: float = None, plugins=None) -> List[Finding]:
    """Runs modhost's validator on a deliverable and returns its findings
    (an empty list when it passes). The validator runs each test in a
    process of its own and counts the module's heap and file use from
    inside its own program, so it runs as that program."""
    path = _modhost.resolve(os.fspath(name_or_path), plugin_dirs(plugins))
    with tempfile.TemporaryDirectory(prefix="modhost-validate-") as tmp:
        report = os.path.join(tmp, "report.json")
        command = [_program(), "validate", path, "--level", str(level), "--json", report, "-q"]
        if seed is not None:
            command += ["--seed", str(seed)]
        if timeout is not None:
            command += ["--timeout", str(timeout)]
        for t in tests or []:
            command += ["--test", t]
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if done.returncode not in (0, 1) or not os.path.exists(report):
            message = done.stderr.strip().splitlines()
            raise UsageError(message[0].removeprefix("modhost: ") if message else
                             f"modhost validate ended with status {done.returncode}")
        with open(report) as f:
            data = json.load(f)
    findings = []
    for d in data["deliverables"]:
        found = [x for t in d["tests"] for x in t["findings"]] + d["findings"]
        for x in found:
            findings.append(Finding(x["severity"], x["test"], x["check"], x["instance"], x["pin"],
                                    x["pin_name"], x["clock"], x["message"], x["repeats"], d["deliverable"]))
    return findings
