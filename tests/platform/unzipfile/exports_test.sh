#!/usr/bin/env bash
# libunzipfile exports Minizip and nothing else.
set -euo pipefail
lib=$1
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$got" != "Minizip" ]; then
    echo "exported by $lib:"
    echo "$got"
    exit 1
fi
echo "$lib exports Minizip alone"
