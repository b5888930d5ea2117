#!/usr/bin/env bash
# libslp exports exactly the OpenSLP functions it implements, nothing more.
set -euo pipefail
lib=$1
want=$'SLPAssociateIFList\nSLPClose\nSLPFindAttrs\nSLPFindSrvs\nSLPOpen'
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$got" != "$want" ]; then
    echo "exported by $lib:"
    echo "$got"
    echo "expected:"
    echo "$want"
    exit 1
fi
echo "$lib exports its five functions"
