# One module from numpy: loading, pins, values, process, state between
# calls, automation, and the errors, checked against the patch runner and
# the modhost program.
import os
import wave

import numpy as np
import pytest

import modhost
from conftest import BUILD, bits, noise, run_modhost, write_patch, TONE

RATE = 48000


def patch_render(tmp_path, plugin, values, x, frames, block, pin_count=-1):
    """The same work as a one-module patch: the signal inputs play x from a
    file, the signal outputs are recorded."""
    m = modhost.load(plugin, pin_count=pin_count)
    values = dict(values)
    if x is not None:
        wav = str(tmp_path / "x.wav")
        modhost.write_wav(wav, x, RATE)
        for c, pin in enumerate(m.signal_inputs):
            values[pin.key] = {"file": wav, "channel": c}
    module = {"name": "m", "plugin": plugin, "values": values}
    if pin_count >= 0:
        module["pin_count"] = pin_count
    patch = {"sample_rate": RATE, "block_size": block, "seconds": frames / RATE, "modules": [module],
             "record": ["m." + p.key for p in m.signal_outputs]}
    return modhost.render(write_patch(tmp_path, patch)).array()


CASES = [
    ("biquad_filter", {"Filter Type": "HP", "Center Freq": 700, "Bandwidth": 1.5}, 1, -1),
    ("biquad_filter", {"Filter Type": "EQ Peak", "Gain": 9, "Quality": "Fast Modulation"}, 1, -1),
    ("stereo_balance", {"Mode": "Analogue1", "Balance +/-5": 2, "Volume +/-10": 7, "Swap Outputs": "Swap"}, 2, -1),
    ("unit_delay", {}, 1, -1),
    ("multi_choice12", {"Choice1": 1, "Choice2": 0, "Level1": 10, "Level2": 5}, 2, 39),
    ("wave_player", {"Wave File in": TONE, "Gate": 10, "Repeat": "On", "Pitch": 6}, 0, -1),
]


@pytest.mark.parametrize("plugin,values,channels,pin_count", CASES)
def test_process_is_a_one_module_patch(tmp_path, plugin, values, channels, pin_count):
    frames = RATE // 2
    x = noise(channels, frames) if channels else None
    m = modhost.load(plugin, pin_count=pin_count, values=values)
    y = m.process(x, sample_rate=RATE, frames=None if channels else frames)
    assert y.dtype == np.float32 and y.shape == (len(m.signal_outputs), frames)
    expected = patch_render(tmp_path, plugin, values, x, frames, m.block_size, pin_count)
    assert np.array_equal(bits(y), bits(expected))
    assert np.any(y != 0)


def test_the_version_is_modhosts():
    import subprocess
    shown = subprocess.run([os.path.join(BUILD, "bin", "modhost"), "--version"], stdout=subprocess.PIPE, text=True)
    assert shown.stdout.strip() == "modhost " + modhost.__version__


def test_load_by_name_and_by_path_give_one_module():
    by_name = modhost.load("biquad_filter")
    by_path = modhost.load(os.path.join(BUILD, "plugins", "biquad_filter.so"))
    assert by_name.path == by_path.path
    assert by_name.pins == by_path.pins


def test_pins_tell_kind_range_default_and_items():
    f = modhost.load("biquad_filter")
    pins = {p.key: p for p in f.pins}
    assert pins["Center Freq"].kind == "audio" and pins["Center Freq"].range == (0.0, 20000.0)
    assert pins["Center Freq"].default == 1000.0
    assert pins["Filter Type"].items[:3] == ("LP", "HP", "BP") and pins["Filter Type"].default == "LP"
    assert pins["Output"].direction == "out" and pins["Quality"].direction == "setting"
    assert [p.key for p in f.signal_inputs] == ["Input"] and [p.key for p in f.signal_outputs] == ["Output"]
    w = modhost.load("wave_player")
    assert {p.key: p for p in w.pins}["Wave File in"].file_name
    # A name used by an input and an output is looked up in each direction.
    assert [p.key for p in w.pins].count("File Pos") == 2
    router = modhost.load("multi_choice12", pin_count=40)
    assert [p.key for p in router.signal_inputs] == ["Add Signal#1", "Add Signal#2", "Add Signal#3"]


def test_values_read_back_in_the_pins_units():
    f = modhost.load("biquad_filter", values={"Filter Type": 2, "Center Freq": 440})
    assert f["Filter Type"] == "BP" and f["Center Freq"] == 440.0
    f["Filter Type"] = "Notch"
    assert f["Filter Type"] == "Notch"


@pytest.mark.parametrize("cuts", [
    [1024, 2048, 1024, 20004],   # whole blocks, then the rest
    [1, 255, 7, 3000, 20737],    # anywhere
])
@pytest.mark.parametrize("plugin,values,automate", [
    ("biquad_filter", {"Filter Type": "LP", "Center Freq": 2000}, False),
    ("biquad_filter", {"Quality": "Fast Modulation", "Filter Type": "BP"}, True),
    ("stereo_balance", {"Mode": "Analogue2", "Balance +/-5": -3}, False),
    ("wave_player", {"Wave File in": TONE, "Gate": 10, "Repeat": "On", "Pitch": 4}, False),
])
def test_chunks_give_the_bits_of_one_call(plugin, values, automate, cuts):
    frames = sum(cuts)
    one = modhost.load(plugin, values=values)
    channels = len(one.signal_inputs)
    x = noise(channels, frames) if channels else None
    auto = {"Center Freq": np.geomspace(100, 8000, frames)} if automate else None
    whole = one.process(x, sample_rate=RATE, frames=frames, automation=auto)
    parts = modhost.load(plugin, values=values)
    pieces, at = [], 0
    for n in cuts:
        piece = x[:, at:at + n] if channels else None
        part_auto = {"Center Freq": auto["Center Freq"][at:at + n]} if automate else None
        pieces.append(parts.process(piece, sample_rate=RATE, frames=n, automation=part_auto))
        at += n
    assert np.array_equal(bits(np.concatenate(pieces, axis=1)), bits(whole))
    assert parts.frames_done == frames


def test_outputs_into_the_callers_array():
    x = noise(2, 3000)
    values = {"Balance +/-5": 3}
    out = np.full((2, 3000), np.nan, np.float32)
    same = modhost.load("stereo_balance", values=values).process(x, RATE, out=out)
    assert same is out
    assert np.array_equal(bits(out), bits(modhost.load("stereo_balance", values=values).process(x, RATE)))
    for wrong in [np.zeros((2, 2999), np.float32), np.zeros((2, 3000)), np.zeros((3000, 2), np.float32).T]:
        with pytest.raises(modhost.UsageError, match=r"out= takes .* \(2, 3000\)"):
            modhost.load("stereo_balance").process(x, RATE, out=wrong)


def test_automation_streams_one_value_a_frame():
    x = noise(1, RATE)
    values = {"Quality": "Fast Modulation", "Filter Type": "LP"}
    held = modhost.load("biquad_filter", values={**values, "Center Freq": 500}).process(x, RATE)
    # A constant automation is the held value, sample for sample.
    flat = modhost.load("biquad_filter", values=values).process(
        x, RATE, automation={"Center Freq": np.full(RATE, 500.0)})
    assert np.array_equal(bits(flat), bits(held))
    # A step in the automation is a change of the value at that frame.
    step = np.where(np.arange(RATE) < 10000, 500.0, 4000.0)
    stepped = modhost.load("biquad_filter", values=values).process(x, RATE, automation={"Center Freq": step})
    f = modhost.load("biquad_filter", values={**values, "Center Freq": 500})
    first = f.process(x[:, :10000], RATE)
    f["Center Freq"] = 4000
    second = f.process(x[:, 10000:], RATE)
    assert np.array_equal(stepped[:, :10000], held[:, :10000])
    assert np.allclose(stepped, np.concatenate([first, second], axis=1), atol=1e-6)
    assert not np.allclose(stepped[:, 10000:], held[:, 10000:], atol=1e-3)


def test_automation_ends_with_the_held_value():
    x = noise(1, 4096)
    values = {"Quality": "Fast Modulation", "Center Freq": 300}
    f = modhost.load("biquad_filter", values=values)
    f.process(x, RATE, automation={"Center Freq": np.full(4096, 5000.0)})
    after = f.process(x, RATE)
    g = modhost.load("biquad_filter", values=values)
    g.process(x, RATE, automation={"Center Freq": np.full(4096, 5000.0)})
    g["Center Freq"] = 300
    assert np.allclose(after, g.process(x, RATE), atol=1e-6)


def test_a_new_sample_rate_starts_afresh():
    x = noise(1, 5000)
    f = modhost.load("biquad_filter")
    f.process(x, 48000)
    assert np.array_equal(bits(f.process(x, 44100)), bits(modhost.load("biquad_filter").process(x, 44100)))


def test_reset_forgets_the_state_and_keeps_the_values():
    x = noise(1, 3000)
    f = modhost.load("biquad_filter", values={"Filter Type": "HP"})
    first = f.process(x, RATE)
    assert not np.array_equal(f.process(x, RATE), first)
    f.reset()
    assert np.array_equal(bits(f.process(x, RATE)), bits(first))


def test_outputs_by_name_and_output_values():
    w = modhost.load("wave_player", values={"Wave File in": TONE, "Gate": 10})
    out = w.process(frames=2000, sample_rate=RATE, as_dict=True)
    assert set(out) == {"Output L", "Output R", "File Pos", "Play Length (ms)"}
    assert w.output("Play Length (ms)") == pytest.approx(10 * out["Play Length (ms)"][-1])
    assert w.output("Play Length (ms)") > 0


# Each kind of error, with the message modhost render gives for the same
# value in a patch whose module is named after the deliverable.
ERRORS = [
    ("biquad_filter", "Center Frq", 1000, modhost.UnknownPinError, "did you mean 'Center Freq'?"),
    ("biquad_filter", "Filter Type", "Band", modhost.WrongTypeError, "'Band' is not one of its items"),
    ("biquad_filter", "Center Freq", "loud", modhost.WrongTypeError, "an audio pin takes a number"),
    ("biquad_filter", "Filter Type", 9, modhost.WrongTypeError, "value 9 is not an item index from 0 to 7"),
    ("stereo_balance", "Mode", 1.5, modhost.WrongTypeError, "is not an item index"),
]


@pytest.mark.parametrize("plugin,pin,value,error,words", ERRORS)
def test_errors_carry_modhosts_messages(tmp_path, plugin, pin, value, error, words):
    m = modhost.load(plugin)
    with pytest.raises(error) as raised:
        m[pin] = value
    assert words in str(raised.value)
    module = {"name": plugin, "plugin": plugin, "values": {pin: value}}
    patch = write_patch(tmp_path, {"seconds": 0.01, "modules": [module]})
    status, said = run_modhost("render", patch, "-o", str(tmp_path / "out.wav"))
    assert status == 1 and said == patch + ": " + str(raised.value)


def test_a_value_of_no_pin_type_is_refused():
    with pytest.raises(modhost.WrongTypeError, match="'biquad_filter.Gain': wrong type: .* not list"):
        modhost.load("biquad_filter")["Gain"] = [1, 2]


def cut_short(path, frames=4000, kept=3000):
    """A 16-bit mono WAVE file whose data chunk claims more than it holds."""
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes((np.sin(np.arange(frames) / 10) * 8000).astype("<i2").tobytes())
    data = path.read_bytes()
    path.write_bytes(data[:len(data) - 2 * (frames - kept)])


def modhost_warning(tmp_path, file):
    """What modhost render warns about the file on a wave player named wave_player."""
    patch = write_patch(tmp_path, {"seconds": 0.01, "modules": [
        {"name": "wave_player", "plugin": "wave_player", "values": {"Wave File in": str(file)}}],
        "record": ["wave_player.Output L"]}, "p.json")
    status, said = run_modhost("render", patch, "-o", str(tmp_path / "out.wav"), "-q")
    assert status == 0
    return [line.removeprefix("warning: ") for line in said.splitlines() if line.startswith("warning: ")]


@pytest.mark.parametrize("name,why", [
    ("missing.wav", "the file cannot be opened"),
    ("patch.json", "it is not a WAVE file"),
])
def test_a_file_that_plays_as_silence_is_refused(tmp_path, monkeypatch, name, why):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "patch.json").write_text("{}")
    w = modhost.load("wave_player")
    with pytest.raises(modhost.UnplayableFileError) as raised:
        w["Wave File in"] = name
    said = f"'wave_player.Wave File in': '{tmp_path / name}': the wave player plays silence: {why}"
    assert str(raised.value).startswith(said)
    assert w["Wave File in"] == ""
    assert modhost_warning(tmp_path, tmp_path / name)[0] == str(raised.value)


def test_a_file_played_in_part_is_set_with_modhosts_warning(tmp_path):
    cut = tmp_path / "cut.wav"
    cut_short(cut)
    w = modhost.load("wave_player")
    with pytest.warns(modhost.HostWarning) as caught:
        w["Wave File in"] = str(cut)
    assert w["Wave File in"] == str(cut)
    assert "plays 3000 frames" in str(caught[0].message)
    assert modhost_warning(tmp_path, cut)[0] == str(caught[0].message)
    w["Gate"] = 10
    assert np.any(w.process(frames=3000, sample_rate=44100))


def test_an_unknown_deliverable_names_the_close_ones():
    with pytest.raises(modhost.NotFoundError) as raised:
        modhost.load("biquad_filtr")
    assert str(raised.value).startswith("no deliverable 'biquad_filtr'; did you mean 'biquad_filter'?")
    assert "looked for biquad_filtr.so in:" in str(raised.value)
    assert isinstance(raised.value, FileNotFoundError)


def test_a_file_that_is_no_deliverable_is_refused(tmp_path):
    junk = tmp_path / "junk.so"
    junk.write_bytes(b"not a library")
    with pytest.raises(modhost.Error):
        modhost.load(str(junk))


@pytest.mark.parametrize("plugin,call,words", [
    ("biquad_filter", dict(x=np.zeros((2, 100), np.float32)), "1 signal input(s), the audio has 2 channel(s)"),
    ("biquad_filter", dict(frames=100), "give its audio as x"),
    ("wave_player", dict(x=np.zeros((1, 100), np.float32)), "no signal input: give frames= instead of audio"),
    ("wave_player", dict(), "no signal input: give frames="),
    ("biquad_filter", dict(x=np.zeros((1, 100), np.float32), automation={"Input": np.zeros(100)}),
     "only audio inputs other than the signal inputs take automation"),
    ("biquad_filter", dict(x=np.zeros((1, 100), np.float32), automation={"Filter Type": np.zeros(100)}),
     "only audio inputs other than the signal inputs take automation"),
    ("biquad_filter", dict(x=np.zeros((1, 100), np.float32), automation={"Gain": np.zeros(99)}),
     "automation takes one value a frame (100 values)"),
    ("biquad_filter", dict(x=np.zeros((1, 100), np.float32), automation={"Gian": np.zeros(100)}),
     "did you mean 'Gain'?"),
])
def test_calls_that_do_not_fit_the_module(plugin, call, words):
    m = modhost.load(plugin)
    with pytest.raises(modhost.Error) as raised:
        m.process(sample_rate=RATE, **call)
    assert words in str(raised.value)


@pytest.mark.parametrize("rate,words", [(0, "sample rate 0 Hz is not from 1 to 1e+07 Hz"),
                                        (float("nan"), "sample rate nan Hz"), (2e7, "sample rate 2e+07 Hz")])
def test_a_sample_rate_out_of_bounds_is_refused(rate, words):
    with pytest.raises(modhost.UsageError, match=words.replace("+", r"\+")):
        modhost.load("unit_delay").process(np.zeros((1, 10), np.float32), rate)


@pytest.mark.parametrize("block", [0, -1, (1 << 20) + 1])
def test_a_block_size_out_of_bounds_is_refused(block):
    with pytest.raises(modhost.UsageError, match="block size .* is not from 1 to 1048576"):
        modhost.load("unit_delay", block_size=block)


def test_a_signal_input_takes_no_value():
    with pytest.raises(modhost.UsageError, match="signal input"):
        modhost.load("unit_delay")["Signal In"] = 1


DELIVERABLES = sorted(f[:-3] for f in os.listdir(os.path.join(BUILD, "plugins")) if f.endswith(".so"))


@pytest.mark.parametrize("plugin", DELIVERABLES)
def test_pins_are_what_modhost_info_shows(plugin):
    import json
    import subprocess
    shown = json.loads(subprocess.run([os.path.join(BUILD, "bin", "modhost"), "info", plugin, "--json"],
                                      stdout=subprocess.PIPE, check=True).stdout)
    pins = modhost.load(plugin).pins
    assert len(pins) == len(shown["pins"])
    for p, s in zip(pins, shown["pins"]):
        assert (p.index, p.name, p.direction, p.kind) == (s["index"], s["name"].strip(), s["direction"], s["datatype"])
        extra = s["extra"] or ""
        if p.kind == "list" and "{" not in extra:
            assert p.items == tuple(extra.split(","))
            if p.is_input:
                assert p.default == p.items[int(s["default"] or 0)]
        elif p.kind in ("audio", "float") and p.is_input:
            assert p.default == float(s["default"] or 0)
        if p.kind == "audio" and extra.count(",") >= 1:
            low, high = sorted(float(v) for v in extra.split(",")[:2])
            assert p.range == (low, high)
