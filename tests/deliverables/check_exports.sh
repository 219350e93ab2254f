#!/bin/sh
# Checks that a deliverable exports exactly its entry functions, by their
# plain names, and no other symbol (data included), and (on Windows)
# imports nothing but system DLLs.
#
#   check_exports.sh FILE VARIANT OBJDUMP
set -u
file="$1"; variant="$2"; objdump="$3"
case "$variant" in
    A) expected="main" ;;
    *) expected="getModuleProperties makeModule" ;;
esac
expected=$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')
status=0

case "$file" in
*.dll)
    exports=$("$objdump" -p "$file" | awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^[ \t]*\[/{print $NF} on && /^[ \t]*$/{on=0}' | sort | tr '\n' ' ')
    # The DLLs every Windows installation has.
    system="kernel32.dll msvcrt.dll ntdll.dll user32.dll advapi32.dll ws2_32.dll shell32.dll ole32.dll gdi32.dll"
    for dll in $("$objdump" -p "$file" | awk '/DLL Name:/{print tolower($3)}'); do
        case " $system " in
            *" $dll "*) ;;
            *) echo "$file imports $dll, which is not a system DLL"; status=1 ;;
        esac
    done
    if ! "$objdump" -f "$file" | grep -q 'file format pei-i386'; then
        echo "$file is not a 32-bit PE file"; status=1
    fi
    ;;
*)
    # Every defined dynamic symbol, data as well as functions.
    exports=$(nm -D --defined-only "$file" | awk 'NF >= 3 {print $3}' | sort | tr '\n' ' ')
    ;;
esac
if [ "$exports" != "$expected" ]; then
    echo "$file exports '$exports', expected '$expected'"
    status=1
fi
[ $status -eq 0 ] && echo "$file: exports '$exports' as expected"
exit $status
