#!/bin/sh
# The module must export lv2_descriptor alone, need libc alone, and import
# nothing but the heap functions and the loader's weak boilerplate: no C++
# runtime, no libm, nothing a real-time thread could block in.
# Usage: check_module_symbols.sh MODULE [READELF]
set -u
module=$1
readelf=${2:-readelf}
status=0

exported=$($readelf --dyn-syms -W "$module" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" && $8 != "" {print $8}' | sort -u)
if [ "$exported" != "lv2_descriptor" ]; then
    echo "exported symbols are not just lv2_descriptor:"; echo "$exported"; status=1
fi

needed=$($readelf -d -W "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$needed" != "libc.so.6" ]; then
    echo "needed libraries are not just libc.so.6:"; echo "$needed"; status=1
fi

allowed='^(calloc|free|__cxa_finalize|__gmon_start__|_ITM_registerTMCloneTable|_ITM_deregisterTMCloneTable)$'
imported=$($readelf --dyn-syms -W "$module" | awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && $8 != "" {sub(/@.*/, "", $8); print $8}' | sort -u)
unexpected=$(echo "$imported" | grep -v -E "$allowed" || true)
if [ -n "$unexpected" ]; then
    echo "unexpected imports:"; echo "$unexpected"; status=1
fi
echo "$imported" | grep -q -x calloc || { echo "calloc is not imported"; status=1; }

[ $status -eq 0 ] && echo "module symbols ok: exports lv2_descriptor, needs libc.so.6, imports $(echo $imported)"
exit $status
