#!/usr/bin/env bash
# Tests of the launcher of the simulated host: launcher_test.sh CASE
# Needs XCUHOST (the launcher), GREETER (a test XCU service), DATA (this folder),
# SOURCE (the source tree) and WORK (a scratch folder of the build tree).
set -uo pipefail

failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
    if [[ $2 != "$3" ]]; then
        fail "$1: expected [$2], got [$3]"
    fi
}

# The entries of a fresh /tmp: none, but for the folders the launcher binds in
# again because the source tree, the build tree or the current folder lies
# under /tmp (a checkout may live anywhere).
fresh_tmp_entries() {
    local p
    for p in "$DATA" "$XCUHOST" "$PWD"; do
        if [[ $p == /tmp/* ]]; then
            p=${p#/tmp/}
            echo "${p%%/*}"
        fi
    done | sort -u
}

# Files a run inside may write, and what must stay as it is on the machine.
watched_paths=(/etc/cim /bootbank /usr/lib/cim /var/lib/sfcb)

case_isolation() {
    local mark="xcuhost_test_$$_$RANDOM" before after p
    before=$(for p in "${watched_paths[@]}"; do [[ -e $p ]] && echo "$p"; done)
    local out
    out=$("$XCUHOST" -- sh -c '
        set -e
        m=$1
        echo "zav: $(ls -A /etc/cim/zav | wc -l)"
        ls -A /tmp
        for d in /etc/cim/zav /tmp /var/tmp /run /bootbank /usr/lib/cim /var/lib/sfcb; do echo x > "$d/$m"; done
        echo x > /etc/$m
        mkdir -p /etc/cim/zav/sub && echo ok' sh "$mark")
    local expected="zav: 0"$'\n'
    [[ -n $(fresh_tmp_entries) ]] && expected+="$(fresh_tmp_entries)"$'\n'
    expect_eq "fresh paths inside, writes accepted" "${expected}ok" "$out"
    for p in /etc/cim/zav /tmp /var/tmp /run /bootbank /usr/lib/cim /var/lib/sfcb /etc; do
        [[ -e $p/$mark ]] && fail "$p/$mark appeared outside"
    done
    after=$(for p in "${watched_paths[@]}"; do [[ -e $p ]] && echo "$p"; done)
    expect_eq "paths of the machine" "$before" "$after"
    out=$("$XCUHOST" -- sh -c 'ls -A /tmp /etc/cim/zav /bootbank | grep -c xcuhost_test_')
    expect_eq "a second host starts empty" 0 "$out"
    out=$("$XCUHOST" -- sh -c 'cat /proc/1/comm; test "$(ls /proc | grep -c "^[0-9]")" -lt 10 && echo few')
    expect_eq "own pid namespace" $'bash\nfew' "$out"
}

case_trees() {
    local out
    out=$("$XCUHOST" -- sh -c 'test -f "$XCU_SOURCE_DIR/CMakeLists.txt" && test -x "$XCU_BUILD_DIR/bin/xcuhost" && pwd' )
    expect_eq "source and build trees, current folder" "$PWD" "$out"
    # A current folder under /tmp (made inside a first host) stays reachable in a second one.
    out=$("$XCUHOST" -- sh -c 'mkdir -p /tmp/w && cd /tmp/w && echo here > f && "$XCU_BUILD_DIR/bin/xcuhost" -- sh -c "pwd; cat f; ls /tmp"')
    expect_eq "folder under /tmp re-bound" "/tmp/w"$'\n'"here"$'\n'"$( (fresh_tmp_entries; echo w) | sort -u)" "$out"
    # What is mounted below /etc stays visible through the overlay that makes room for /etc/cim.
    case_submounts
}

# Inside a first host, /etc becomes a copy without cim/ and with a file mounted
# below it; a second host started there must still show that file.
case_submounts() {
    local out
    out=$("$XCUHOST" -- sh -c '
        set -e
        mkdir /tmp/etc && mount -t tmpfs copy /tmp/etc && cp -a /etc/. /tmp/etc/
        umount /etc/cim && rm -r /tmp/etc/cim && mount --bind /tmp/etc /etc
        echo bound > /tmp/f && touch /etc/xcuhost-test-file && mount --bind /tmp/f /etc/xcuhost-test-file
        "$XCU_BUILD_DIR/bin/xcuhost" -- sh -c "cat /etc/xcuhost-test-file; ls -A /etc/cim"')
    expect_eq "mounts below an overlaid folder" $'bound\nzav' "$out"
}

# Without overlays (as on kernels that refuse them) the same isolation holds.
case_no_overlay() {
    export XCUHOST_NO_OVERLAY=1
    case_isolation
    case_submounts
    local out
    out=$("$XCUHOST" -- sh -c 'grep -c "^root:" /etc/passwd; ls -d /usr/lib/cim /var/lib/sfcb /etc/cim/zav; findmnt -n -o FSTYPE /etc | tail -n 1')
    expect_eq "folders with their entries bound in" $'1\n/etc/cim/zav\n/usr/lib/cim\n/var/lib/sfcb\ntmpfs' "$out"
}

case_dev() {
    local out
    out=$("$XCUHOST" --scenario "$DATA/net.json" -- sh -c '
        ls /dev | grep ipmi; test -f /dev/ipmi0 && ! test -s /dev/ipmi0 && echo plain
        echo x > /dev/null && head -c 4 /dev/zero | wc -c && test -c /dev/urandom && echo nodes')
    expect_eq "IPMI entries and basic nodes" $'ipmi0\nipmi1\nipmi5\nplain\n4\nnodes' "$out"
    out=$("$XCUHOST" -- sh -c 'ls /dev | grep -c ipmi')
    expect_eq "no IPMI entries without a scenario" 0 "$out"
}

case_network() {
    local out
    out=$("$XCUHOST" --scenario "$DATA/net.json" --xcu-service "$GREETER" -- bash -c '
        greet() { exec 3<>/dev/tcp/$1/7070 || return; read -r line <&3; echo "$line"; exec 3<&-; }
        greet 169.254.95.118 2>/dev/null || echo unreachable
        ip addr add 169.254.95.120/24 dev vusb0
        greet 169.254.95.118
        ip addr del 169.254.95.120/24 dev vusb0
        greet 169.254.100.118
        ip -4 -o addr show dev vusb0 | wc -l
        ip -4 -o addr show dev vusb1 | awk "{ print \$4 }"
        ip -o link show vusb0 | grep -c "state UP"
        nsenter --net=/run/netns/xcu1 ip -4 -o addr show dev usb0 | awk "{ print \$4 }"
        ip -o link | grep -c vusb
        ls /run/xcusim/ready | grep greeter')
    expect_eq "XCU links" "unreachable
node 0 at 169.254.95.118
node 1 at 169.254.100.118
0
169.254.100.120/24
1
169.254.100.118/24
2
0.xcutestgreeter
1.xcutestgreeter" "$out"
    out=$("$XCUHOST" -- sh -c 'ip -o link | wc -l')
    expect_eq "only lo without a scenario" 1 "$out"
}

case_environment() {
    local out
    out=$(ASAN_OPTIONS=detect_leaks=0 "$XCUHOST" --scenario "$DATA/net.json" -- sh -c '
        echo "${PATH%%:*}"; echo "$XCU_SIM_DIR"; echo "$XCU_SCENARIO"; echo "$XCU_TIME_SCALE"; echo "$XCU_ESX_STATE"
        echo "$LD_PRELOAD"; echo "$ASAN_OPTIONS"; cmp -s "$XCU_SCENARIO" "$1" && echo copied
        env | grep -c ^XCUHOST_' sh "$DATA/net.json")
    local bin=${XCUHOST%/*} lib=${XCUHOST%/bin/*}/lib
    expect_eq "environment with a scenario" "$bin
/run/xcusim
/run/xcusim/scenario.json
50
/run/xcusim/esx/state.json
$lib/libxcuclockpreload.so:$lib/libxcuipmipreload.so
detect_leaks=0:verify_asan_link_order=0
copied
0" "$out"
    out=$(env -u ASAN_OPTIONS "$XCUHOST" -- sh -c 'echo "${XCU_SCENARIO-unset} ${LD_PRELOAD-unset} $XCU_TIME_SCALE $ASAN_OPTIONS"')
    expect_eq "environment without a scenario" "unset unset 100 verify_asan_link_order=0" "$out"
}

# expect_status WHAT STATUS STDERR-PART COMMAND...
expect_status() {
    local what=$1 status=$2 part=$3 err
    shift 3
    err=$("$@" 2>&1 >/dev/null)
    local got=$?
    expect_eq "$what: exit status" "$status" "$got"
    [[ $err == *"$part"* ]] || fail "$what: stderr lacks [$part]: $err"
}

case_exit() {
    expect_status "command status" 7 "" "$XCUHOST" -- sh -c 'exit 7'
    expect_status "shell status" 5 "" "$XCUHOST" <<<'exit 5'
    expect_status "command status, then a shell" 4 "" "$XCUHOST" --shell -- sh -c 'exit 4' <<<'exit 6'
    expect_status "missing command" 127 "" "$XCUHOST" -- no-such-command-xcu
    expect_status "missing scenario" 125 "no scenario file" "$XCUHOST" --scenario "$DATA/none.json" -- true
    expect_status "bad JSON" 125 "not valid JSON" "$XCUHOST" --scenario "$DATA/bad_json.json" -- true
    expect_status "bad address" 125 "nodes[0].xcu_addr: not a dotted quad" \
        "$XCUHOST" --scenario "$DATA/bad_address.json" -- true
    expect_status "unknown option" 125 "unknown option --frobnicate" "$XCUHOST" --frobnicate -- true
    local option
    for option in --scenario --keep --xcu-service; do
        expect_status "$option without a value" 125 "xcuhost: $option needs a value"$'\n'"usage: xcuhost" "$XCUHOST" "$option"
    done
    local out
    out=$("$XCUHOST" --help 2>/dev/null)
    expect_eq "--help: exit status" 0 "$?"
    [[ $out == "usage: xcuhost "*"--keep DIR"* ]] || fail "--help: no usage on stdout: $out"
    expect_status "missing service" 125 "no XCU service program" "$XCUHOST" --xcu-service /nonexistent -- true
    expect_status "service that never gets ready" 125 "ended before it was ready" \
        "$XCUHOST" --scenario "$DATA/net.json" --xcu-service /bin/true -- true
}

case_keep() {
    local dir=$WORK/keep
    rm -rf "$dir"
    "$XCUHOST" --keep "$dir" --scenario "$DATA/net.json" -- sh -c '
        echo k > /etc/cim/zav/k; echo t > /tmp/t; echo b > /bootbank/b; echo s > /var/lib/sfcb/s'
    expect_eq "kept files" "k t b s" "$(cat "$dir/etc/cim/zav/k" "$dir/tmp/t" "$dir/bootbank/b" "$dir/var/lib/sfcb/s" | tr '\n' ' ' | sed 's/ $//')"
    cmp -s "$dir/run/xcusim/scenario.json" "$DATA/net.json" || fail "the simulator's folder was not kept"
    # Reused with the scenario again: its XCU namespaces and services start
    # anew, without the ready marks of the host before.
    : >"$dir/run/xcusim/ready/0.stale"
    local out
    out=$("$XCUHOST" --keep "$dir" --scenario "$DATA/net.json" --xcu-service "$GREETER" -- bash -c '
        cat /etc/cim/zav/k; ls /run/netns; ls /run/xcusim/ready | grep -v "xcucim\|xcuslpd"
        exec 3<>/dev/tcp/169.254.100.118/7070 && read -r line <&3 && echo "$line"')
    expect_eq "a kept folder is reused" "k
xcu0
xcu1
0.xcutestgreeter
1.xcutestgreeter
node 1 at 169.254.100.118" "$out"
}

# xcucheck runs a scenario's commands and compares files only inside a host.
case_checker() {
    local xcucheck=${XCUHOST%/*}/xcucheck
    expect_status "outside" 2 "not inside a simulated host; run it inside xcuhost" \
        env -u XCU_SIM_DIR "$xcucheck" "$DATA/net.json"
    expect_status "outside, with the variable of a host" 2 "not inside a simulated host" \
        env XCU_SIM_DIR=/run/xcusim-none "$xcucheck" "$DATA/net.json"
    local out
    out=$("$xcucheck" --help 2>/dev/null)
    expect_eq "--help: exit status" 0 "$?"
    [[ $out == "usage: xcucheck SCENARIO"* ]] || fail "--help: no usage on stdout: $out"
    out=$("$XCUHOST" --scenario "$DATA/net.json" -- xcucheck "$DATA/net.json" 2>&1)
    expect_eq "inside, a scenario without checks: status" 0 "$?"
}

# Makes every folder above the trees $@ enterable by others, in this process's
# own mount namespace: a folder that others may not enter gets an open tmpfs
# laid over it, with the trees below it bound in again. The machine's folders
# keep their modes; a checkout may live anywhere, even where only root can enter.
open_trees_to_others() {
    local -A covered=()  # covered folder -> descriptor of what lies below the tmpfs
    local tree rest part dir fd opened=()
    while read -r tree; do
        for dir in "${opened[@]}"; do
            [[ $tree == "$dir"/* ]] && continue 2
        done
        dir="" rest=${tree#/}
        while [[ $rest == */* ]]; do
            part=${rest%%/*} rest=${rest#*/}
            dir+=/$part
            if [[ -z ${covered[$dir]:-} ]]; then
                (($(stat -c '0%a' "$dir") & 1)) && continue
                exec {fd}<"$dir"
                mount -t tmpfs -o mode=755 xcuhost-test-open "$dir" || return 1
                covered[$dir]=$fd
            fi
            mkdir -p "$dir/$rest" && mount --no-canonicalize --rbind "/proc/self/fd/${covered[$dir]}/$rest" "$dir/$rest" || return 1
            break
        done
        opened+=("$tree")
    done < <(realpath -- "$@" | sort -u)
}

# As an ordinary user, where the kernel allows user namespaces.
case_user() {
    ((EUID == 0)) || { "$XCUHOST" -- true || fail "launcher as this user"; return; }
    command -v setpriv >/dev/null || { echo "no setpriv: skipped"; exit 77; }
    if [[ ${LAUNCHER_TEST_OWN_MOUNTS:-} != 1 ]]; then
        LAUNCHER_TEST_OWN_MOUNTS=1 exec unshare --mount --propagation private -- bash "${BASH_SOURCE[0]}" user
    fi
    open_trees_to_others "$SOURCE" "${XCUHOST%/bin/*}" "$WORK" || fail "trees not opened to others"
    local as_nobody=(setpriv --reuid 65534 --regid 65534 --clear-groups env HOME=/)
    # A kernel without user namespaces for ordinary users, played by an unshare that refuses them.
    local stub=$WORK/no-userns
    mkdir -p "$stub"
    printf '#!/bin/sh\n[ "$1" = --user ] && { echo "unshare: Operation not permitted" >&2; exit 1; }\nexec /usr/bin/unshare "$@"\n' >"$stub/unshare"
    chmod 755 "$stub/unshare"
    local err
    err=$("${as_nobody[@]}" PATH="$stub:$PATH" "$XCUHOST" -- true 2>&1)
    expect_eq "status without user namespaces" 125 "$?"
    [[ $err == *"does not let an ordinary user create user namespaces"* ]] || fail "unclear message: $err"
    if ! "${as_nobody[@]}" unshare --user --map-root-user true 2>/dev/null; then
        echo "this kernel refuses user namespaces to ordinary users: the rest is skipped"
        return
    fi
    local out
    out=$("${as_nobody[@]}" "$XCUHOST" --scenario "$DATA/net.json" --xcu-service "$GREETER" -- bash -c '
        echo x > /etc/cim/zav/x && cat /etc/cim/zav/x; ls /dev | grep -c ipmi
        exec 3<>/dev/tcp/169.254.100.118/7070 && read -r line <&3 && echo "$line"')
    expect_eq "ordinary user" $'x\n3\nnode 1 at 169.254.100.118' "$out"
}

"case_$1"
if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "passed"
