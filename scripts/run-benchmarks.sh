#!/usr/bin/env bash
# Runs every benchmark program of a build (and any peer program of its own there) and prints one
# table of the ratio lines they print ("<case> keel is N.NNx <peer>"), as Markdown. After a run of
# every program in which none failed, the table also replaces the one in docs/benchmarks.md, with
# a line saying when and on what it ran.
#
#   bash scripts/run-benchmarks.sh [build directory, default build/default]
#
# KEEL_BENCH_PROGRAMS=<regex> picks programs by name; KEEL_BENCH_ARGS is passed to each program
# (by default "--benchmark_repetitions=3": every ratio compares the fastest of three
# repetitions); KEEL_BENCH_LOG_DIR keeps each program's full output there (a temporary directory
# otherwise, removed at the end).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/default}"
bench_dir="$build/bench"
if [ ! -d "$bench_dir" ]; then
  echo "no benchmark programs in $bench_dir: build the preset first" >&2
  exit 1
fi
pattern="${KEEL_BENCH_PROGRAMS:-.}"
read -r -a args <<<"${KEEL_BENCH_ARGS---benchmark_repetitions=3}"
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

write_table() {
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
  # Programs of their own per peer (a peer that replaces malloc needs its own process) print no
  # ratio lines: their "<case>/<implementation>" times are compared across the programs of one
  # family (the name without its last part, as allocator_workload_glibc_bench), Keel's being the
  # implementation whose name starts with "keel". The fastest repetition counts, as in-program.
  for program in "${programs[@]}"; do
    name="$(basename "$program")"
    grep -q 'keel is' "$log_dir/$name.txt" && continue
    family="${name%_bench}"
    family="${family%_*}"
    awk -v family="$family" '
      $1 ~ /^[^\/]+\/[^ ]+$/ && $3 ~ /^(ns|us|ms|s)$/ {
        name = $1
        if (name ~ /_(mean|median|stddev|cv)$/) next
        sub(/\/real_time$/, "", name)
        sub(/\/iterations:[0-9]+$/, "", name)
        slash = index(name, "/")
        scale = $3 == "ns" ? 1 : $3 == "us" ? 1e3 : $3 == "ms" ? 1e6 : 1e9
        printf "%s\t%s\t%s\t%.6g\n", family, substr(name, 1, slash - 1), substr(name, slash + 1), $2 * scale
      }' "$log_dir/$name.txt"
  done | sort | awk -F '\t' '
    { key = $1 "\t" $2 "\t" $3
      if (!(key in best) || $4 < best[key]) best[key] = $4 }
    END {
      for (key in best) {
        split(key, k, "\t")
        if (k[3] !~ /^keel/) continue
        for (other in best) {
          split(other, o, "\t")
          if (o[1] != k[1] || o[2] != k[2] || o[3] ~ /^keel/) continue
          printf "| %s | %s | %.2fx | %s (beside %s) |\n", k[1], k[2], best[other] / best[key], o[3], k[3]
        }
      }
    }' | sort
}

table="$log_dir/ratios.md"
write_table >"$table"
echo
cat "$table"

# The table between the two marker lines of the docs page is replaced whole; the page's own
# text stays as it is.
docs="$root/docs/benchmarks.md"
begin='<!-- ratio table: written by scripts/run-benchmarks.sh -->'
end='<!-- end of ratio table -->'
if [ -z "${KEEL_BENCH_PROGRAMS:-}" ] && [ ${#failed[@]} -eq 0 ] && grep -qF "$begin" "$docs"; then
  cxx="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
  compiler="$(basename "${cxx:-c++}") $("${cxx:-c++}" -dumpfullversion 2>/dev/null || echo '?')"
  cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
  stamp="Last run: $(date +%Y-%m-%d), $(basename "$build") build ($compiler), on ${cpu:-an unknown processor}"
  stamp="$stamp ($(nproc) processors), load average $(cut -d ' ' -f 1 /proc/loadavg) at the end."
  awk -v begin="$begin" -v end="$end" -v stamp="$stamp" -v table="$table" '
    $0 == begin { print; print stamp; print ""; while ((getline line < table) > 0) print line; skip = 1; next }
    $0 == end { skip = 0 }
    !skip' "$docs" >"$log_dir/benchmarks.md"
  cp "$log_dir/benchmarks.md" "$docs"
  echo "wrote the table into $docs" >&2
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo
  echo "failed: ${failed[*]} (output in $log_dir)" >&2
  [ -n "${KEEL_BENCH_LOG_DIR:-}" ] || trap - EXIT
  exit 1
fi
