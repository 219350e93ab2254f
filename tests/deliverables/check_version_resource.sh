#!/bin/sh
# Checks that a Windows DLL or program carries the project's version
# resource (file version, product name, a description naming the file) and
# no link time in its PE header, which would make two builds differ.
#
#   check_version_resource.sh FILE VERSION PRODUCT OBJDUMP
set -u
file="$1"; version="$2"; product="$3"; objdump="$4"
base=$(basename "$file")
status=0

# The version resource's strings, key and value on consecutive lines.
table=$(strings -el "$file" | awk '/^VS_VERSION_INFO$/{on=1} on')
if [ -z "$table" ]; then
    echo "$file has no version resource"
    exit 1
fi
value_of() {
    echo "$table" | awk -v key="$1" 'found {print; exit} $0 == key {found=1}'
}
for pair in "FileVersion|$version" "ProductVersion|$version" "ProductName|$product" "OriginalFilename|$base"; do
    key=${pair%%|*}; want=${pair#*|}
    got=$(value_of "$key")
    if [ "$got" != "$want" ]; then
        echo "$file: $key is '$got', expected '$want'"; status=1
    fi
done
description=$(value_of FileDescription)
case "$description" in
    "${base%.*}"*": "?*) ;;
    *) echo "$file: FileDescription '$description' does not name the file and say what it does"; status=1 ;;
esac

stamp=$("$objdump" -p "$file" | awk -F'\t+' '/^Time\/Date/{print $2; exit}')
case "$stamp" in
    *" 1970") ;;
    *) echo "$file carries its link time '$stamp'"; status=1 ;;
esac
[ $status -eq 0 ] && echo "$file: version $version, '$description', no link time"
exit $status
