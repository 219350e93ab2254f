#!/bin/bash
# Checks the LV2 bundles with the tools LV2 hosts are built on.
#
#   tools.sh CHECK BUNDLE_DIR NAME...
#
# CHECK is serdi (every description parses as Turtle), lv2_validate (every
# description keeps to the LV2 vocabularies), lv2ls (every bundle
# is listed), lv2info (every port is shown, every control with its range;
# every plug-in with a class, a version, units and groups),
# lv2bench (every plug-in runs), jalv (every plug-in runs for a few
# seconds in jalv on a JACK server with the dummy backend) or ardour (every
# plug-in in an Ardour session that is saved and loaded again, through
# ardour_session.lua).
set -u
check=$1
dir=$(cd "$2" && pwd) || exit 1
shift 2
export LV2_PATH=$dir
uri_of() { echo "urn:se-modules:lv2:$1"; }
fail=0
bad() { echo "FAIL: $*"; fail=1; }

case "$check" in
serdi)
    for name in "$@"; do
        for f in "$dir/$name.lv2/manifest.ttl" "$dir/$name.lv2/$name.ttl"; do
            [ -f "$f" ] || { bad "$f is missing"; continue; }
            serdi -q -i turtle "$f" > /dev/null || bad "$f does not parse"
        done
    done
    ;;
lv2_validate)
    # Every description against the LV2 vocabularies (lv2_validate runs
    # sord_validate over the installed specifications and our files).
    files=""
    for name in "$@"; do files="$files $dir/$name.lv2/manifest.ttl $dir/$name.lv2/$name.ttl"; done
    out=$(lv2_validate $files 2>&1 | grep -v '^Skipping')
    echo "$out" | grep -q '^Found 0 errors' || bad "lv2_validate: $out"
    ;;
lv2ls)
    listed=$(lv2ls 2>&1)
    for name in "$@"; do
        echo "$listed" | grep -qx "$(uri_of "$name")" || bad "lv2ls does not list $name: $listed"
    done
    [ "$(echo "$listed" | grep -c '^urn:se-modules:lv2:')" = "$#" ] || bad "lv2ls lists other plug-ins of ours: $listed"
    ;;
lv2info)
    for name in "$@"; do
        info=$(lv2info "$(uri_of "$name")" 2>&1) || bad "lv2info $name failed"
        ports=$(grep -c 'lv2:index' "$dir/$name.lv2/$name.ttl")
        shown=$(echo "$info" | grep -c '^	Port [0-9]*:')
        [ "$ports" = "$shown" ] && [ "$ports" -gt 0 ] || bad "$name: $ports ports described, lv2info shows $shown"
        # Every control port is shown with its minimum, maximum and default.
        echo "$info" | awk -v name="$name" '
            /^\tPort [0-9]+:/ { if (port != "" && control && !(min && max && def)) { print name ": " port " has no range"; bad = 1 }
                                port = $0; control = 0; min = max = def = 0; next }
            /ControlPort/ { control = 1 }
            /Minimum:/ { min = 1 } /Maximum:/ { max = 1 } /Default:/ { def = 1 }
            END { if (port != "" && control && !(min && max && def)) { print name ": " port " has no range"; bad = 1 }
                  exit bad }' || fail=1
    done
    # Ranges come from the modules' descriptors: the filter's frequency
    # runs up to its top, 0.45 x the sample rate; the balance's volume from -10 to 10 V.
    lv2info "$(uri_of biquad_filter)" 2>&1 | grep -A8 'Symbol: *center_freq' | grep -q 'Maximum: *0.450*$' ||
        bad "biquad_filter center_freq is not shown with its range up to 0.45 x the sample rate"
    lv2info "$(uri_of stereo_balance)" 2>&1 | grep -A6 'Symbol: *volume$' | grep -q 'Minimum: *-10.0' ||
        bad "stereo_balance volume is not shown with its range -10 to 10"
    # Every plug-in has a class more telling than "Plugin" (which needs the
    # LV2 specifications on the path), a version, and its ports' units and
    # stereo groups as its descriptor gives them.
    for name in "$@"; do
        class=$(LV2_PATH=$dir:/usr/lib/lv2 lv2info "$(uri_of "$name")" 2>&1 | sed -n 's/^\tClass: *//p')
        case "$class" in ""|Plugin) bad "$name has no plug-in class ($class)" ;; esac
        rm -f "$name.dump.ttl"
        lv2info -p "$name.dump.ttl" "$(uri_of "$name")" > /dev/null 2>&1 || bad "lv2info -p $name failed"
        grep -q 'minorVersion' "$name.dump.ttl" && grep -q 'microVersion' "$name.dump.ttl" ||
            bad "$name has no version"
    done
    units() { grep -c 'units#unit\|units:unit' "$1.dump.ttl"; }
    for name in biquad_filter stereo_balance wave_player multi_choice16; do
        [ "$(units "$name")" -gt 0 ] || bad "$name shows no units"
    done
    for name in stereo_balance wave_player; do
        grep -q 'port-groups#group\|pg:group' "$name.dump.ttl" || bad "$name shows no stereo group"
    done
    ;;
lv2bench)
    for name in "$@"; do
        out=$(timeout 60 lv2bench -n 20000 -b 300 "$(uri_of "$name")" 2>&1)
        echo "$out" | grep -q "[0-9.] $(uri_of "$name")\$" || bad "lv2bench did not run $name: $out"
    done
    ;;
jalv)
    # A JACK server of our own, with a name no one else uses.
    export JACK_DEFAULT_SERVER="se_lv2_test_$$" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
    jackd --no-realtime -d dummy -r 48000 -p 256 > jackd.log 2>&1 &
    jack=$!
    trap 'kill $jack 2>/dev/null; wait $jack 2>/dev/null' EXIT
    up=no
    if timeout 10 jack_wait -w -t 8 > /dev/null 2>&1 && kill -0 $jack 2>/dev/null; then up=yes; fi
    if [ "$up" != yes ]; then
        echo "SKIP: jackd with the dummy backend could not be started here:"
        cat jackd.log
        exit 0
    fi
    for name in "$@"; do
        # Two seconds of processing, then an interrupt, which jalv answers
        # by closing the plug-in and leaving; status 124 says it ran the
        # whole time, anything else that it ended early.
        # Its input is a pipe it holds open itself, so it never reads an end.
        rm -f jalv.in && mkfifo jalv.in
        timeout -k 10 -s INT 2 jalv -n "$name" "$(uri_of "$name")" 0<> jalv.in > "jalv_$name.log" 2>&1
        echo $? > "jalv_$name.rc"
    done
    for name in "$@"; do
        out=$(cat "jalv_$name.log")
        rc=$(cat "jalv_$name.rc")
        [ "$rc" = 124 ] || bad "jalv $name ended with status $rc: $out"
        echo "$out" | grep -qi 'error\|fail' && bad "jalv $name: $out"
        echo "$out" | grep -q "Block length" || bad "jalv $name did not start processing: $out"
    done
    ;;
ardour)
    # Ardour's headless Lua session tool on its dummy backend, with a home
    # of its own so that no user configuration is read or written.
    tool=$(command -v ardour7-lua || command -v ardour8-lua || command -v ardour6-lua)
    if [ -z "$tool" ]; then
        echo "SKIP: ardour: no Ardour Lua session tool (Debian package ardour) here"
        exit 0
    fi
    here=$(pwd)/ardour
    rm -rf "$here" && mkdir -p "$here/home" "$here/presets/se_test.lv2"
    tone=$(cd "$(dirname "$0")/../../examples" && pwd)/wave_player_tone.wav
    cp "$tone" "$here/tone.wav"
    # The wave player's file comes from a preset, as a user would keep it.
    cat > "$here/presets/se_test.lv2/manifest.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<file.ttl> a pset:Preset ; lv2:appliesTo <$(uri_of wave_player)> ; rdfs:seeAlso <file.ttl> .
TTL
    cat > "$here/presets/se_test.lv2/file.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<> a pset:Preset ; lv2:appliesTo <$(uri_of wave_player)> ; rdfs:label "se test file" ;
   state:state [ <$(uri_of wave_player)#file> <file://$here/tone.wav> ] .
TTL
    out=$(HOME="$here/home" XDG_CONFIG_HOME="$here/home/.config" LV2_PATH="$dir:$here/presets" \
          SE_SESSION_DIR="$here/session" SE_BUNDLES="$*" \
          timeout 300 "$tool" "$(dirname "$0")/ardour_session.lua" 2>&1)
    rc=$?
    echo "$out"
    [ $rc = 0 ] || bad "the Ardour session test ended with status $rc"
    echo "$out" | grep -q '^OK: Ardour session' || bad "the Ardour session test did not finish"
    ;;
*)
    echo "unknown check $check"; exit 2 ;;
esac
[ $fail = 0 ] && echo "OK: $check on $# bundles"
exit $fail
