# Modules on several threads: the interpreter's lock is let go while a
# module runs, instances on different threads give what they give alone,
# and calls on one instance from two threads take turns.
import sys
import threading
import time

import numpy as np

import modhost
from conftest import bits, noise

RATE = 48000


def biquad(cutoff):
    return modhost.load("biquad_filter", values={"Quality": "Fast Modulation", "Center Freq": cutoff})


def test_instances_on_threads_give_what_they_give_alone():
    x = noise(1, RATE * 2)
    cutoffs = [200 * (k + 1) for k in range(8)]
    alone = [biquad(c).process(x, RATE) for c in cutoffs]
    results = [None] * len(cutoffs)

    def run(k):
        m = biquad(cutoffs[k])
        # Several calls each, so that the threads' calls interleave.
        results[k] = np.concatenate([m.process(x[:, i:i + 4000], RATE) for i in range(0, x.shape[1], 4000)], axis=1)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(cutoffs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, alone):
        assert np.array_equal(bits(got), bits(want))


def test_the_lock_is_let_go_while_a_module_runs():
    # Automated at every sample, two minutes of audio keep the module busy
    # for a while. This thread keeps counting meanwhile: had a call held
    # the lock, this thread would have had no turn for the whole call.
    frames = RATE * 120
    x = noise(1, frames)
    sweep = np.geomspace(50, 15000, frames)
    m = biquad(1000)
    go = threading.Event()
    took = []

    def run():
        go.wait()
        for _ in range(3):
            start = time.perf_counter()
            m.process(x, RATE, automation={"Center Freq": sweep})
            took.append(time.perf_counter() - start)

    t = threading.Thread(target=run)
    t.start()
    # Gaps longer than the interpreter's switch interval are time this
    # thread waited for the lock (or for a core).
    switch = sys.getswitchinterval()
    last = time.perf_counter()
    waited = 0.0
    go.set()
    while t.is_alive():
        now = time.perf_counter()
        if now - last > 2 * switch:
            waited += now - last
        last = now
    t.join()
    assert min(took) > 4 * switch, "each call must take long enough to tell"
    assert waited < sum(took) / 3, (waited, took)


def test_one_instance_shared_by_threads_takes_turns():
    # A unit delay shows the order: each call's output is its own chunk one
    # sample late, led by the last sample of the call that ran before it.
    chunks = [np.arange(1, 2561, dtype=np.float32)[None, :] / 4096 + k for k in range(8)]
    shared = modhost.load("unit_delay")
    outputs = [None] * len(chunks)

    def run(k):
        outputs[k] = shared.process(chunks[k], RATE)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(chunks))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    leads = []
    for x, y in zip(chunks, outputs):
        assert np.array_equal(y[0, 1:], x[0, :-1])  # no other call's blocks inside
        leads.append(y[0, 0])
    lasts = {float(x[0, -1]): k for k, x in enumerate(chunks)}
    assert leads.count(0.0) == 1  # one call came first
    before = [lasts[float(v)] for v in leads if v != 0.0]
    assert len(set(before)) == len(chunks) - 1  # every other call followed another, each a different one
    assert shared.frames_done == sum(x.shape[1] for x in chunks)
