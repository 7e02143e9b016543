#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target from its committed seed corpus for
# KEEL_FUZZ_SECONDS seconds (60 by default), as many at once as there are cores. Any crash,
# leak, timeout or sanitizer report fails the run; the input that caused it is printed and
# kept under build/fuzz/findings/<target>/, to be added to the corpus as a regression input.
# KEEL_FUZZ_TARGETS, a regular expression, runs only the targets whose names match it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${KEEL_FUZZ_SECONDS:-60}"
jobs="${KEEL_FUZZ_JOBS:-$(nproc)}"

scripts/install-deps.sh >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

findings=build/fuzz/findings
rm -rf "$findings"
mkdir -p "$findings"
mapfile -t corpora < <(find keel -type d -path '*/fuzz_corpus/*' | sort |
                       grep -E "/fuzz_corpus/(${KEEL_FUZZ_TARGETS:-.*})$" || true)
[ ${#corpora[@]} -gt 0 ] || { echo "fuzz: no corpora found"; exit 1; }

run_one() {
  local corpus="$1" seconds="$2" findings="$3"
  local target; target=$(basename "$corpus")
  local program; program=$(find build/fuzz/keel -type f -name "$target" -perm -u+x | head -n 1)
  if [ -z "$program" ]; then echo "fuzz: $target has a corpus but no program"; return 1; fi
  local out="$findings/$target"
  mkdir -p "$out/new"
  # New inputs go to a scratch folder first, so the committed corpus is only read.
  if "$program" "$out/new" "$corpus" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
       -max_len=65536 -artifact_prefix="$out/" -print_final_stats=1 >"$out/log" 2>&1; then
    echo "fuzz: $target clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/log" | grep -o '[0-9]*$') inputs)"
    rm -rf "$out"
  else
    echo "fuzz: $target FAILED; input kept in $out/"
    grep -E 'ERROR|SUMMARY|runtime error|deadly signal' "$out/log" | head -n 8
    return 1
  fi
}
export -f run_one
printf '%s\n' "${corpora[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2" "$3"' _ {} "$seconds" "$findings"
