#!/bin/sh
# The documents' pictures, drawn by modhost from the deliverables: the
# biquad filter's measured responses beside the cookbook curves, one
# picture per filter type, the stereo balance's three laws, and the
# outputs of the demo and of the filter under fast modulation.
#
#   cmake/docs-pictures.sh MODHOST SOURCE_DIR OUT_DIR
#
# make docs writes them into docs/ (OUT_DIR = SOURCE_DIR/docs); a test
# writes them elsewhere and compares them with the ones kept in docs/.
set -eu
modhost=$1
src=$2
out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/pictures"
"$modhost" response biquad_filter --from Input --to Output \
    --set "Center Freq=1000" --set Bandwidth=1 --set Gain=9 \
    --each "Filter Type=LP,BP,Low Shelf,High Shelf" --exact cookbook \
    --title "biquad_filter at 48 kHz: 1 kHz, 1 octave, 9 dB" -o "$out/biquad_response.svg" -q
for type in LP HP BP Notch "EQ Peak" "Low Shelf" "High Shelf"; do
    file=$(echo "$type" | tr 'A-Z ' 'a-z_')
    "$modhost" response biquad_filter --from Input --to Output \
        --set "Filter Type=$type" --set "Center Freq=1000" --set Gain=9 --each "Bandwidth=0.5,1,2" \
        --exact cookbook --title "biquad_filter, $type: 1 kHz, 9 dB; Bandwidth 0.5, 1 and 2 octaves" \
        -o "$out/pictures/biquad_filter_$file.svg" -q
done
"$modhost" sweep stereo_balance --pin "Balance +/-5" --from -5 --to 5 \
    --set Audio_L=10 --set Audio_R=10 --each "Mode=Linear,Analogue1,Analogue2" \
    --title "stereo_balance: each output for 10 V on both inputs, against Balance, per Mode" \
    -o "$out/pictures/stereo_balance_laws.svg" -q
for example in demo biquad_modulated; do
    "$modhost" render "$src/examples/$example.json" -o "$work/$example.wav" --plot "$out/$example.svg" -q \
        2> "$work/$example.log" || { cat "$work/$example.log" >&2; exit 1; }
done
