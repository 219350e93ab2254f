#!/usr/bin/env python3
"""Renders every WAV file of a folder through a patch on a Dask cluster.

    python3 dask_batch.py PATCH IN_DIR OUT_DIR                 # a cluster on this machine
    python3 dask_batch.py PATCH IN_DIR OUT_DIR --scheduler tcp://host:8786

In the patch, the text "$INPUT" stands for the file being rendered (as in
{"file": "$INPUT", "channel": 0}); each render runs at the file's rate for
the file's length, and writes OUT_DIR/<name>.wav (32-bit float), the
bits modhost render would write. Every worker needs the modhost package
and the deliverables; IN_DIR and OUT_DIR must be the same paths on every
worker (a shared file system). docs/python.md tells more.
"""

import argparse
import copy
import glob
import json
import os

import modhost


def patch_for(patch, wav_path):
    """The patch for one file: $INPUT replaced, and the file's rate and length."""
    audio, rate = modhost.read_audio(wav_path)

    def fill(value):
        if isinstance(value, dict):
            return {k: fill(v) for k, v in value.items()}
        if isinstance(value, list):
            return [fill(v) for v in value]
        return wav_path if value == "$INPUT" else value

    one = fill(copy.deepcopy(patch))
    one["sample_rate"] = rate
    one["seconds"] = audio.shape[1] / rate
    return one


def render_one(patch, wav_path, out_dir):
    """Renders one file; returns the path written. Runs on a worker."""
    out = modhost.render(patch_for(patch, os.path.abspath(wav_path)))
    path = os.path.join(out_dir, os.path.splitext(os.path.basename(wav_path))[0] + ".wav")
    modhost.write_wav(path, out.array(), int(out.sample_rate))
    return path


def render_folder(client, patch, in_dir, out_dir):
    """Every *.wav of in_dir through the patch, one task a file, spread
    over the client's workers; the paths written, in the files' order."""
    files = sorted(glob.glob(os.path.join(os.path.abspath(in_dir), "*.wav")))
    os.makedirs(out_dir, exist_ok=True)
    futures = client.map(render_one, [patch] * len(files), files, [os.path.abspath(out_dir)] * len(files),
                         pure=False)
    return client.gather(futures)


def main():
    from dask.distributed import Client, LocalCluster

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("patch")
    parser.add_argument("in_dir")
    parser.add_argument("out_dir")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a cluster here)")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="worker processes of the local cluster")
    args = parser.parse_args()
    with open(args.patch) as f:
        patch = json.load(f)
    if args.scheduler:
        client = Client(args.scheduler)
        # The workers import this file to run render_one.
        client.upload_file(__file__)
    else:
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True))
    with client:
        for path in render_folder(client, patch, args.in_dir, args.out_dir):
            print(path)


if __name__ == "__main__":
    main()
