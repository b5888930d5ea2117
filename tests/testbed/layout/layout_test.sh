#!/usr/bin/env bash
# The installed tree: `cmake --install` into a temporary DESTDIR under two
# prefixes must lay out exactly the deliverables, with their modes, run paths
# relative to $ORIGIN that find the tree's own libraries and never the build
# or source tree, and a settings example naming every key the reader knows.
# layout_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -uo pipefail
build=$1
source=$2
work=$3/layout_test
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Path below the prefix, and its mode.
expected="
bin/XCUNTService 755
bin/xcuschema 755
bin/slpprobe 755
bin/cimprobe 755
bin/xcuoverview 755
bin/xcuplan 755
lib/libxcuproxy.so 644
lib/libxcuproxylite.so 644
lib/libxcuinteract.so 644
lib/cim/libtovaprovider.so 644
share/sfcb/tova/mofs/tova/cimv2/tova.mof 644
share/sfcb/tova/regs/tova.reg 644
etc/cim/zav/settings.conf.example 600"
# A program still being built is installed once it exists.
[ -e "$build/bin/xcuwatch" ] && expected+=$'\n'"bin/xcuwatch 755"

# check_runpath ROOT FILE: every run path entry is $ORIGIN-relative and, once
# expanded, inside ROOT; every needed library that the tree holds is found
# through them.
check_runpath() {
    local root=$1 file=$2 dynamic runpath entry dir needed found
    dynamic=$(readelf -d "$file")
    case $dynamic in
    *"$build"* | *"$source"*) fail "$file: the build or source tree in its dynamic section" ;;
    esac
    runpath=$(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p' <<<"$dynamic")
    [ -n "$runpath" ] || fail "$file: no run path"
    local dirs=()
    IFS=: read -ra entries <<<"$runpath"
    for entry in "${entries[@]}"; do
        case $entry in
        '$ORIGIN' | '$ORIGIN/'*) ;;
        *) fail "$file: run path entry not relative to \$ORIGIN: $entry"; continue ;;
        esac
        dir=$(realpath -m "$(dirname "$file")${entry#'$ORIGIN'}")
        case $dir/ in
        "$root"/*) dirs+=("$dir") ;;
        *) fail "$file: run path entry $entry leaves the tree ($dir)" ;;
        esac
    done
    while read -r needed; do
        [ -n "$(find "$root" -name "$needed" -print -quit)" ] || continue
        found=""
        for dir in "${dirs[@]}"; do
            [ -e "$dir/$needed" ] && found=$dir
        done
        [ -n "$found" ] || fail "$file: needs $needed, which its run path does not find"
    done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
}

# install_tree PREFIX: installs into a fresh DESTDIR and checks what it holds.
install_tree() {
    local prefix=$1 dest=$work/dest${1//\//.}
    local root=$dest$prefix
    rm -rf "$dest"
    if ! DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
        fail "install with prefix $prefix failed"
        cat "$work/install.log" >&2
        return
    fi
    local path mode actual
    while read -r path mode; do
        [ -n "$path" ] || continue
        if [ ! -f "$root/$path" ]; then
            fail "prefix $prefix: $path is missing"
            continue
        fi
        actual=$(stat -c %a "$root/$path")
        [ "$actual" = "$mode" ] || fail "prefix $prefix: $path has mode $actual, not $mode"
    done <<<"$expected"
    # Nothing else: no platform stand-in, no testbed program, no header.
    local extra
    extra=$(cd "$dest" && find . -type f -o -type l | sed 's|^\./||' | sort |
        comm -23 - <(awk -v p="${prefix#/}" 'NF {print p "/" $1}' <<<"$expected" | sort))
    [ -z "$extra" ] || fail "prefix $prefix: installed beyond the deliverables:" $extra
    local file
    while read -r file; do
        check_runpath "$root" "$file"
    done < <(find "$root/bin" "$root/lib" -type f)
}

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
for prefix in /usr /opt/xcu; do
    install_tree "$prefix"
done

# The example names every key of the settings reader, each left at its
# default, and the build's default trust store.
example=$work/dest.usr/usr/etc/cim/zav/settings.conf.example
keys=$(sed -n 's|^//   \([a-z_]*\) = .*|\1|p' "$source/common/include/xcu/settings_file.h")
[ -n "$keys" ] || fail "no keys found in settings_file.h"
for key in $keys; do
    grep -q "^#$key =" "$example" || fail "settings example: no line for $key"
done
grep -qvE '^(#|$)' "$example" && fail "settings example: a line that sets a value"
grep -q '@' "$example" && fail "settings example: a placeholder left unconfigured"
grep -q "^#trust_store = /" "$example" || fail "settings example: no default trust store"

exit $((failures > 0))
