#!/usr/bin/env bash
# Runs every benchmark program of a build (and any peer program of its own there) and prints one
# table of the ratio lines they print ("<case> keel is N.NNx <peer>"), as Markdown.
#
#   bash scripts/run-benchmarks.sh [build directory, default build/default]
#
# KEEL_BENCH_PROGRAMS=<regex> picks programs by name; KEEL_BENCH_ARGS is passed to each program
# (for example "--benchmark_min_time=0.2 --benchmark_repetitions=3"); KEEL_BENCH_LOG_DIR keeps
# each program's full output there (a temporary directory otherwise, removed at the end).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/default}"
bench_dir="$build/bench"
if [ ! -d "$bench_dir" ]; then
  echo "no benchmark programs in $bench_dir: build the preset first" >&2
  exit 1
fi
pattern="${KEEL_BENCH_PROGRAMS:-.}"
read -r -a args <<<"${KEEL_BENCH_ARGS:-}"
log_dir="${KEEL_BENCH_LOG_DIR:-}"
if [ -z "$log_dir" ]; then
  log_dir="$(mktemp -d)"
  trap 'rm -rf "$log_dir"' EXIT
fi
mkdir -p "$log_dir"

programs=()
for program in "$bench_dir"/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name="$(basename "$program")"
  [[ "$name" =~ $pattern ]] || continue
  programs+=("$program")
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "no benchmark program matches '$pattern' in $bench_dir" >&2
  exit 1
fi

failed=()
for program in "${programs[@]}"; do
  name="$(basename "$program")"
  echo "running $name" >&2
  if ! "$program" --benchmark_color=false "${args[@]}" >"$log_dir/$name.txt" 2>&1; then
    failed+=("$name")
  fi
done

echo
echo "| program | case | keel is | peer |"
echo "|---|---|---:|---|"
for program in "${programs[@]}"; do
  name="$(basename "$program")"
  # A ratio line: "  <case>   keel is  1.23x <peer>"; the peer name may hold spaces.
  sed -n -E 's/^[[:space:]]*([^[:space:]].*[^[:space:]])[[:space:]]+keel is[[:space:]]+([0-9.]+x)[[:space:]]+(.*)$/\1\t\2\t\3/p' \
    "$log_dir/$name.txt" |
    while IFS=$'\t' read -r case ratio peer; do
      echo "| ${name%_bench} | $case | $ratio | $peer |"
    done
done
if [ ${#failed[@]} -gt 0 ]; then
  echo
  echo "failed: ${failed[*]} (output in $log_dir)" >&2
  [ -n "${KEEL_BENCH_LOG_DIR:-}" ] || trap - EXIT
  exit 1
fi
