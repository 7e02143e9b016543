#!/usr/bin/env bash
# The floors of keel/: each folder includes only the folders its row of the README's layout table
# lets it, and those sit on lower floors. Reads the #include "keel/..." lines of the library's own
# sources; tests, fuzz targets and test-support headers (*_testing.h) may include anything.
# Exits non-zero, naming each offending line, on an upward or unlisted include. The lines of
# scripts/layering-exceptions.txt ("<source> <included header>") are known upward includes still
# to be cut: they are shown, not failed, and no other may join them.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A excepted
if [ -f scripts/layering-exceptions.txt ]; then
  while read -r src inc _; do
    [ -n "$src" ] && [ "${src:0:1}" != "#" ] && excepted["$src $inc"]=1
  done < scripts/layering-exceptions.txt
fi

# Rows "| <floor> | `keel/<folder>/` | <folder>, <folder> ... or nothing | <what it holds> |".
declare -A floor=() allowed=()
while IFS='|' read -r _ n folder may _; do
  n=${n// /}
  folder=$(sed -E 's/^ *`keel\/(.*)\/` *$/\1/' <<<"$folder")
  floor[$folder]=$n
  allowed[$folder]=" $(tr -d '`,' <<<"$may" | sed -E 's#keel/##g; s#/( |$)# #g') "
done < <(grep -E '^\| [0-9]+ \| `keel/[a-z0-9_/]+/` \|' README.md)
[ ${#floor[@]} -gt 0 ] || { echo "check-layering: no floors found in README.md"; exit 1; }

bad=0
report() { echo "check-layering: $*"; bad=1; }
for f in "${!allowed[@]}"; do
  for a in ${allowed[$f]}; do
    [ "$a" = nothing ] && continue
    [ -n "${floor[$a]:-}" ] || { report "$f may include $a, which has no floor"; continue; }
    [ "${floor[$a]}" -lt "${floor[$f]}" ] || report "$f may include $a, which is not below it"
  done
done

# The folder of a path: its directories under keel/, without internal/ parts.
folder_of() { local d=${1#keel/}; d=${d%/*}; d=${d//\/internal/}; folder=${d#internal}; }

while IFS= read -r src; do
  case "$src" in *_test.cpp | *_fuzz.cpp | *_testing.h) continue ;; esac
  folder_of "$src"; own=$folder
  [ -n "${floor[$own]:-}" ] || { report "$src: its folder $own has no floor in README.md"; continue; }
  while IFS= read -r line; do
    [[ $line =~ \"(keel/[^\"]+)\" ]] || continue
    inc=${BASH_REMATCH[1]}
    folder_of "$inc"; target=$folder
    [ "$target" = "$own" ] && continue
    if [ -n "${excepted["$src $inc"]:-}" ]; then
      echo "check-layering: known, to be cut: $src includes $inc"; continue
    fi
    case "${allowed[$own]}" in *" $target "*) ;; *)
      report "$src:${line%%:*}: $own includes $inc (${target}: floor ${floor[$target]:-none}), not in its list" ;;
    esac
  done < <(grep -n '^#include "keel/' "$src" || true)
done < <(git ls-files 'keel/*.h' 'keel/*.cpp')
exit $bad
