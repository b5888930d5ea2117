#!/usr/bin/env bash
# The project's mechanical rules (CONTRIBUTING.md): every C and C++ file as
# .clang-format has it, none of the banned functions, and no include of
# another module's private header. Prints each finding; exits 1 on any.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

format=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$format" ]; then
  echo "lint: clang-format not found (Debian package clang-format)" >&2
  exit 1
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard \
    '*.c' '*.cpp' '*.h' '*.hpp' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \
    \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||')
fi
findings=0
report() {
  echo "$1"
  findings=$((findings + 1))
}

# Format: clang-format names each file that differs.
while read -r line; do
  report "format: $line"
done < <("$format" --dry-run "${files[@]}" 2>&1 | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' |
  cut -d: -f1 | sort -u)

# Banned functions; system() only in the one helper that runs fixed commands.
fixed_command_helper=common/src/fixed_command.cpp
while read -r line; do
  report "banned: $line"
done < <(grep -nE '(^|[^A-Za-z0-9_])(strcpy|strcat|sprintf|vsprintf|gets|strncpy)[[:space:]]*\(' \
  "${files[@]}" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*(//|\*|/\*)')
while read -r line; do
  [[ $line == "$fixed_command_helper":* ]] && continue
  report "banned: $line"
done < <(grep -nE '(^|[^A-Za-z0-9_])system[[:space:]]*\(' "${files[@]}" |
  grep -vE '^[^:]+:[0-9]+:[[:space:]]*(//|\*|/\*)')

# Includes in product, platform and testbed code: a quoted include names a
# header beside the including file, or a public header by its path below an
# include/ folder. Tests, fuzz targets and benchmarks may reach private headers
# of the module they exercise.
declare -A public=()
headers=()
for f in "${files[@]}"; do
  case $f in
  *.h | *.hpp) headers+=("$f") ;;
  esac
  [[ $f == */include/* ]] && public[${f#*/include/}]=1
done
for f in "${files[@]}"; do
  case $f in
  tests/* | fuzz/* | bench/*) continue ;;
  esac
  dir=$(dirname "$f")
  while IFS= read -r inc; do
    if [[ $inc == *../* ]]; then
      # Within one include/ tree a header may name its sibling folder.
      target=$(realpath -m --relative-to=. "$dir/$inc")
      if [[ $f != */include/* || $target != "${f%%/include/*}"/include/* || ! -e $target ]]; then
        report "include: $f: \"$inc\" reaches outside its folder"
      fi
    elif [ -e "$dir/$inc" ] || [ -n "${public[$inc]:-}" ]; then
      continue
    else
      for h in "${headers[@]}"; do
        if [[ $h == */"$inc" ]]; then
          report "include: $f: \"$inc\" is $h, not beside it nor a public header path"
          break
        fi
      done
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
done

if [ "$findings" -gt 0 ]; then
  echo "lint: $findings finding(s)"
  exit 1
fi
echo "lint: ${#files[@]} files clean"
