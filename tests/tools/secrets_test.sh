#!/usr/bin/env bash
# The secrets check over real scenario runs: first that it finds a planted
# secret and passes a clean tree, then, for each scenario, the files its
# simulated host kept and every command's output.
#
#   secrets_test.sh XCUHOST SECRETS_CHECK SCENARIO...
set -euo pipefail

host=$1
check=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "$PWD/secrets.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The check itself: a planted secret is found and named by its label only; the
# settings file may hold it.
mkdir -p "$work/self/tree/etc/cim/zav" "$work/self/tree/tmp"
printf 'node 0 in-band password\tS3cr3tPw\n' >"$work/self/secrets"
printf 'fallback_password = S3cr3tPw\n' >"$work/self/tree/etc/cim/zav/settings.conf"
printf 'clean\n' >"$work/self/tree/tmp/log"
"$check" "$work/self/secrets" "$work/self/tree"
printf 'login USERID00 S3cr3tPw\n' >>"$work/self/tree/tmp/log"
if report=$("$check" "$work/self/secrets" "$work/self/tree"); then
    echo "FAILED: the planted secret was not found"
    exit 1
fi
expected="secret found: node 0 in-band password in $work/self/tree/tmp/log"
if [[ $report != "$expected" ]]; then
    printf 'FAILED: report\n%s\nexpected\n%s\n' "$report" "$expected"
    exit 1
fi

failed=0
for scenario in "$@"; do
    stem=$(basename "$scenario" .json)
    dir=$work/$stem
    mkdir -p "$dir/out"
    "$host" --scenario "$scenario" --keep "$dir/keep" -- \
        python3 "$here/secrets_run_checks.py" "$dir/secrets" "$dir/out"
    if "$check" "$dir/secrets" "$dir/keep" "$dir/out"; then
        echo "ok     $stem: $(wc -l <"$dir/secrets") secrets, none in $(find "$dir/keep" "$dir/out" -type f | wc -l) files"
    else
        echo "FAILED $stem"
        failed=1
    fi
done
exit $failed
