#!/usr/bin/env bash
# Fails when a secret appears in what the programs of a simulated host left
# behind: kept host folders, logs, status files, captured outputs.
#
#   secrets_check.sh SECRETS PATH...
#
# SECRETS holds one secret a line as "label<TAB>text" (for example
# "node 1 in-band password<TAB>...."); it must lie outside the PATHs. Every
# regular file under each PATH is searched for every text, byte for byte.
# Files that hold a secret by design are passed over: the host's settings file
# (the installed fallback password) and the copy of the scenario (the input).
#
# Exit status: 0 when no secret appears, 1 with one line per file and secret
# found (label and file; the secret itself is never printed), 2 for a bad
# command line or an empty SECRETS.
set -euo pipefail

if [[ $# -lt 2 || ! -f $1 ]]; then
    echo "usage: secrets_check.sh SECRETS PATH..." >&2
    exit 2
fi
secrets=$1
shift

labels=()
texts=()
while IFS=$'\t' read -r label text; do
    if [[ -n $text ]]; then
        labels+=("$label")
        texts+=("$text")
    fi
done <"$secrets"
if [[ ${#texts[@]} -eq 0 ]]; then
    echo "secrets_check.sh: no secrets in $secrets" >&2
    exit 2
fi

# Paths below a kept host folder that hold a secret by design.
allowed() {
    case $1 in
        */etc/cim/zav/settings.conf | */run/xcusim/scenario.json) return 0 ;;
    esac
    return 1
}

found=0
for i in "${!texts[@]}"; do
    # -F: the text is no pattern; -a: binary files too; -r -l: the files that hold it.
    while IFS= read -r -d '' file; do
        if ! allowed "$file"; then
            echo "secret found: ${labels[$i]} in $file"
            found=1
        fi
    done < <(grep -rlaFZ -e "${texts[$i]}" -- "$@" || true)
done
exit $found
