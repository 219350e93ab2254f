#!/bin/sh
# Makes sure the Debian packages each build target needs are installed.
#
#   cmake/install-deps.sh TARGET...     (native sanitize tsan linux32 win32 bench bench32 fuzz dist lv2hosts)
#
# Prints the targets that can be built, one per line, on stdout. As root it
# installs what is missing with apt-get; otherwise it names the packages to
# install and leaves the targets that lack them out. With CI=true a target
# that cannot be built is an error.
set -u

packages_for() {
    case "$1" in
        native)   echo "cmake ninja-build g++ pkg-config googletest libsndfile1-dev nlohmann-json3-dev libcli11-dev lv2-dev liblilv-dev lilv-utils serdi sordi jalv jackd2 lv2-examples python3-dev pybind11-dev python3-numpy python3-pytest python3-dask python3-distributed python3 python3-jsonschema help2man sox" ;;
        sanitize) echo "cmake ninja-build g++ pkg-config googletest libsndfile1-dev nlohmann-json3-dev libcli11-dev python3 python3-jsonschema sox" ;;
        tsan)     echo "cmake ninja-build g++ pkg-config googletest libtsan2 libsndfile1-dev nlohmann-json3-dev libcli11-dev python3 python3-jsonschema sox" ;;
        linux32)  echo "cmake ninja-build g++ g++-multilib googletest libsndfile1-dev:i386 nlohmann-json3-dev libcli11-dev" ;;
        win32)    echo "cmake ninja-build g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest wine wine32:i386 python3" ;;
        bench)    echo "cmake ninja-build g++ pkg-config libbenchmark-dev libsndfile1-dev nlohmann-json3-dev libcli11-dev lilv-utils swh-lv2 x42-plugins linux-perf" ;;
        bench32)  echo "cmake ninja-build g++ g++-multilib googletest libbenchmark-dev:i386 libsndfile1-dev:i386" ;;
        fuzz)     echo "cmake ninja-build clang libclang-rt-14-dev" ;;
        dist)     echo "python3 binutils" ;;
        # Ardour and its headless session tool, for the LV2 bundles' session test.
        lv2hosts) echo "ardour" ;;
        *)        echo "" ;;
    esac
}

missing_of() {
    out=""
    for p in $(packages_for "$1"); do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)
        case "$status" in
            *"install ok installed"*) ;;
            *) out="$out $p" ;;
        esac
    done
    echo "$out"
}

updated=no
available=""
failed=no
for target in "$@"; do
    missing=$(missing_of "$target")
    if [ -n "$missing" ] && [ "$(id -u)" = "0" ]; then
        case "$missing" in
            *":i386"*) dpkg --print-foreign-architectures | grep -qx i386 || { dpkg --add-architecture i386; updated=no; } ;;
        esac
        if [ "$updated" = no ]; then
            echo "installing packages for $target:$missing" >&2
            DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
            updated=yes
        fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >&2 </dev/null
        missing=$(missing_of "$target")
    fi
    if [ -n "$missing" ]; then
        echo "cannot build target '$target': missing packages:$missing" >&2
        echo "  install them with: sudo apt-get install$missing" >&2
        failed=yes
    else
        available="$available $target"
    fi
done
for t in $available; do echo "$t"; done
if [ "$failed" = yes ] && [ "${CI:-}" = "true" ]; then
    echo "CI=true: every target must be buildable" >&2
    exit 1
fi
exit 0
