#!/usr/bin/env bash
# libtovaprovider exports exactly the names of its version script: an extra
# symbol could clash with another provider in the host CIM server's process.
# Usage: exports_test.sh LIBRARY MAP
set -euo pipefail
lib=$1
map=$2
want=$(sed -n '/global:/,/local:/p' "$map" | grep -oE '^[[:space:]]+[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' ;' | sort)
have=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
if [ "$want" != "$have" ]; then
  diff <(echo "$want") <(echo "$have") || true
  echo "exports of $lib differ from $map (<: missing, >: extra)"
  exit 1
fi
