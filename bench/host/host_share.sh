#!/bin/sh
# The host's share of a render as perf's samples see it, beside the share
# `modhost render` prints.
#
#   bench/host/host_share.sh MODHOST PATCH [SECONDS]
#
# perf samples the CPU (its software clock, which every machine has, also
# one without hardware counters) while modhost renders the patch to a
# float WAV file. Each sample falls in one object: a module's library,
# modhost itself, or the C library, libsndfile, the kernel and so on.
#
# - The modules' share: samples in the modules' libraries over samples in
#   those and in modhost (everything modhost does, the output path
#   included). Target: at least 70%.
# - The host's share of running blocks: samples in modhost, without those
#   of the output path (the level figures and the file writer: what the
#   record sink does, which the runner times apart), over those and the
#   modules'. modhost's own figure (the time running blocks outside the
#   modules' calls) should lie within 3 points of it.
#
# Samples in shared libraries other than the modules' (libm, libc, the
# vdso) and in the kernel belong to neither side: the libraries are called
# by both, and the kernel's are the file being written.
set -eu
modhost=$1
patch=$2
seconds=${3:-300}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

perf record -q -e cpu-clock -F 4000 -o "$dir/perf.data" \
    "$modhost" render "$patch" --seconds "$seconds" -o "$dir/out.wav" > "$dir/render.txt" 2>&1
printed=$(sed -n 's/^host: \([0-9.]*\)% of the time running blocks.*/\1/p' "$dir/render.txt")
perf report -i "$dir/perf.data" --sort dso,symbol --stdio 2>/dev/null | grep '%' | grep -v '^#' > "$dir/report.txt"

awk -v printed="$printed" '
{
    share = $1; sub("%", "", share); dso = $2; sym = $0
    if (dso ~ /\.so$/ && dso !~ /^lib/ && dso !~ /^ld-/) modules += share
    else if (dso == "modhost") {
        host += share
        if (sym ~ /AudioWriter::|OutputStats::|Envelope::/) output += share
    }
}
END {
    all = modules + host
    blocks = modules + host - output
    mshare = all > 0 ? 100 * modules / all : 0
    hshare = blocks > 0 ? 100 * (host - output) / blocks : 0
    gap = printed - hshare; if (gap < 0) gap = -gap
    printf "perf samples: modules %.1f%%, modhost %.1f%% (of which the output path %.1f%%)\n", modules, host, output
    printf "  %-44s %7.1f %%  target >= 70   %s\n", "modules / (modules + modhost)", mshare, (mshare >= 70 ? "ok" : "MISSED")
    printf "  %-44s %7.1f %%\n", "host share of running blocks, from perf", hshare
    printf "  %-44s %7.1f %%  target within 3 points: %.1f  %s\n", "host share modhost prints", printed, gap, (gap <= 3 ? "ok" : "MISSED")
}' "$dir/report.txt"
