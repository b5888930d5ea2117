#!/usr/bin/env bash
# Installs the Debian packages that one use of the tree needs, when they are
# missing: setup.sh [demo | test | fuzz]; without a use, what both README
# commands need (the test set holds the demo's). Runs apt-get directly as
# root, through sudo otherwise.
set -euo pipefail

usage() {
  echo "usage: setup.sh [demo|test|fuzz]" >&2
  echo "  demo  what scripts/demo.sh needs: the build and the simulated host" >&2
  echo "  test  what scripts/test.sh needs: also the test libraries and the peer tools" >&2
  echo "  fuzz  what a libFuzzer build needs: also clang-14" >&2
  echo "  without a use: what scripts/demo.sh and scripts/test.sh need" >&2
  exit 2
}

# The build: compiler and build tools, the libraries the CMake files find,
# and Python, which makes the adapter packages of the simulated host.
build=(
  build-essential cmake ninja-build pkg-config python3
  nlohmann-json3-dev libpugixml-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev libzip-dev
)
# The simulated host: unshare, nsenter, mount and findmnt; ip; wbemcli, the
# CIM client the demo shows the host CIM server with.
host=(util-linux iproute2 sblim-wbemcli)

[ $# -le 1 ] || usage
case ${1-test} in
demo) packages=("${build[@]}" "${host[@]}") ;;
test)
  # GoogleTest and Google Benchmark; openssl makes the test certificates;
  # wbemcli (with the host's) and tshark are the peers of the interop tests;
  # the lint test runs clang-format; unzip is the reference of the unpacking
  # benchmark.
  packages=("${build[@]}" "${host[@]}" libgtest-dev libgmock-dev libbenchmark-dev
    openssl tshark clang-format unzip)
  ;;
fuzz) packages=("${build[@]}" clang-14 libclang-rt-14-dev) ;;
*) usage ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

run=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: run this script as root, or install sudo, to install them" >&2
    exit 1
  fi
  run=(sudo -E)
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
