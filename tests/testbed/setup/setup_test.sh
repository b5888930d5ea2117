#!/usr/bin/env bash
# Tests of scripts/setup.sh against stand-ins of dpkg-query (every package
# missing, unless INSTALLED=1), apt-get, sudo and `id -u` (the user FAKE_UID),
# each of which logs its arguments: setup_test.sh SETUP WORK
set -uo pipefail
setup=$1
work=$2/setup_test
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work/bin"
stub() {
    printf '#!/bin/bash\n%s\n' "$2" >"$work/bin/$1"
    chmod 755 "$work/bin/$1"
}
stub dpkg-query '[ "${INSTALLED:-0}" = 1 ] && echo "install ok installed"; exit 0'
stub apt-get 'echo "apt-get $*" >>"$LOG"'
stub sudo 'echo "sudo $*" >>"$LOG"; [ "$1" = -E ] && shift; exec "$@"'
stub id '[ "$1" = -u ] && echo "$FAKE_UID"'
# Only the stand-ins and what the script runs besides them: no real sudo.
for tool in bash grep; do
    ln -s "$(type -P "$tool")" "$work/bin/$tool"
done
without_sudo=$work/bin-without-sudo
cp -a "$work/bin" "$without_sudo"
rm "$without_sudo/sudo"

# run_setup NAME PATH UID ARGS...: runs the set-up, leaving its log in $log,
# its output in $out and its status in $status.
run_setup() {
    local name=$1 path=$2 uid=$3
    shift 3
    log=$work/$name.log
    : >"$log"
    out=$(env -i PATH="$path" LOG="$log" FAKE_UID="$uid" INSTALLED="${INSTALLED:-0}" \
        "$work/bin/bash" "$setup" "$@" 2>&1)
    status=$?
}

# expect_log WHAT EXPECTED: the lines the stand-ins logged, package lists cut off.
expect_log() {
    local got
    got=$(sed 's/ --no-install-recommends .*/ --no-install-recommends .../' "$log")
    [[ $got == "$2" ]] || fail "$1: expected calls [$2], got [$got]"
}

# Who runs apt-get: root directly, an ordinary user through sudo.
run_setup root "$work/bin" 0 test
[[ $status == 0 ]] || fail "as root: status $status: $out"
expect_log "as root" "apt-get update -qq
apt-get install -y -qq --no-install-recommends ..."
run_setup user "$work/bin" 1000 test
[[ $status == 0 ]] || fail "as a user: status $status: $out"
expect_log "as a user" "sudo -E apt-get update -qq
apt-get update -qq
sudo -E apt-get install -y -qq --no-install-recommends ...
apt-get install -y -qq --no-install-recommends ..."

# Neither root nor sudo: nothing is run, the message says what to do.
run_setup nosudo "$without_sudo" 1000 test
[[ $status != 0 ]] || fail "without sudo: status 0"
expect_log "without sudo" ""
[[ $out == *"missing packages: "*cmake* && $out == *"run this script as root, or install sudo"* ]] ||
    fail "without sudo: unclear message: $out"

# What each use installs.
installs() {
    run_setup "$1" "$work/bin" 0 "$1"
    [[ $status == 0 ]] || fail "$1: status $status: $out"
    sed -n 's/^apt-get install -y -qq --no-install-recommends //p' "$log" | tr ' ' '\n'
}
has() { grep -qx -- "$2" <<<"$1"; }
demo=$(installs demo)
tests=$(installs test)
fuzz=$(installs fuzz)
for p in cmake libcpp-httplib-dev iproute2 python3 sblim-wbemcli; do
    has "$demo" "$p" || fail "demo lacks $p"
done
for p in libgtest-dev libbenchmark-dev tshark clang-format clang-14; do
    has "$demo" "$p" && fail "demo installs $p, which only the tests or fuzzing need"
done
for p in cmake libgmock-dev libbenchmark-dev openssl tshark sblim-wbemcli clang-format; do
    has "$tests" "$p" || fail "test lacks $p"
done
has "$tests" clang-14 && fail "test installs clang-14, which only fuzzing needs"
has "$fuzz" clang-14 || fail "fuzz lacks clang-14"
for list in "$demo" "$tests" "$fuzz"; do
    has "$list" libzip-dev || fail "libzip-dev missing, though platform/unzipfile builds on it"
done

# Nothing missing: apt-get is not asked.
INSTALLED=1 run_setup installed "$work/bin" 1000 test
[[ $status == 0 ]] || fail "all installed: status $status: $out"
expect_log "all installed" ""

# Without a use: what both README commands need, the test set.
run_setup bare "$work/bin" 0
[[ $status == 0 ]] || fail "no use: status $status: $out"
[[ $(cat "$log") == *clang-format* && $(cat "$log") == *sblim-wbemcli* ]] ||
    fail "no use: not the test set: $(cat "$log")"

# An unknown use, or two: the usage, and no installation.
for args in "all" "demo test"; do
    # shellcheck disable=SC2086 # the cases are words
    run_setup usage "$work/bin" 0 $args
    [[ $status != 0 && $out == *"usage: setup.sh [demo|test|fuzz]"* ]] ||
        fail "arguments [$args]: status $status: $out"
    expect_log "arguments [$args]" ""
done

if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "passed"
