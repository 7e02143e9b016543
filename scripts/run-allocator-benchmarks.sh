#!/usr/bin/env bash
# Runs the allocator workload programs (bench/allocator_workload.cpp): the C library's malloc,
# each malloc peer that is built (mimalloc, jemalloc, tcmalloc), Keel's global front end over
# each of those mallocs ("keel-over-<malloc>", the front end's own cost) and over each candidate
# base allocator, every benchmark in a process of its own so that its peak RSS is its own; then
# prints the times (the fastest of KEEL_BENCH_REPETITIONS, 3 by default), peak RSS and, per
# workload, every Keel base against every malloc and the front end against the malloc it runs on
# ("keel-range is 1.20x glibc": above 1, Keel is faster).
#   scripts/run-allocator-benchmarks.sh [build directory, default build/default]
#   KEEL_BENCH_BASES="crt pooled" picks the bases ("pooled": the pooled base of the default
#   build; "default": whichever base this build's global allocator stands on), KEEL_BENCH_MIN_TIME the seconds per benchmark,
#   KEEL_BENCH_WORKLOADS the workloads, KEEL_BENCH_REPETITIONS the repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
bases=${KEEL_BENCH_BASES:-crt pooled range hashed configurable detached locked}
min_time=${KEEL_BENCH_MIN_TIME:-0.5}
workloads=${KEEL_BENCH_WORKLOADS:-churn_1_thread churn_8_threads cross_thread_8 mixed phases_14}
repetitions=${KEEL_BENCH_REPETITIONS:-3}
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# One benchmark's CSV output to "workload implementation nanoseconds rss in-use committed
# idle-rss released-rss" (the last two from phases_14 only).
collect() {
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[$i] = i }; next }
    $1 ~ /_(mean|median|stddev|cv)"?$/ { next }
    {
      for (i = 1; i <= NF; i++) gsub(/"/, "", $i)
      split($1, name, "/")
      scale = $column["time_unit"] == "ms" ? 1e6 : $column["time_unit"] == "us" ? 1e3 : 1
      used = ("in_use_mb" in column && $column["in_use_mb"] != "") ? $column["in_use_mb"] : "-"
      held = ("committed_mb" in column && $column["committed_mb"] != "") ? $column["committed_mb"] : "-"
      idle = ("idle_rss_mb" in column && $column["idle_rss_mb"] != "") ? $column["idle_rss_mb"] : "-"
      released = ("released_rss_mb" in column && $column["released_rss_mb"] != "") ? $column["released_rss_mb"] : "-"
      printf "%s %s %.0f %s %s %s %s %s\n", name[1], name[2], $column["real_time"] * scale,
             $column["peak_rss_mb"], used, held, idle, released
    }' >>"$results"
}

run() {
  local program=$1
  shift
  if [ ! -x "$build/bench/$program" ]; then
    echo "skipped: $build/bench/$program is not built" >&2
    return
  fi
  for workload in $workloads; do
    "$build/bench/$program" "$@" --benchmark_filter="^$workload/" \
      --benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions" \
      --benchmark_format=csv 2>/dev/null | collect || \
      echo "failed: $program $* $workload" >&2
  done
}

for peer in glibc mimalloc jemalloc tcmalloc; do
  run "allocator_workload_${peer}_bench"
  run "allocator_workload_${peer}_bench" --front-end
done
for base in $bases; do run allocator_workload_keel_bench --base="$base"; done

# The fastest repetition of each.
best=$(mktemp)
trap 'rm -f "$results" "$best"' EXIT
sort -k1,1 -k2,2 -k3,3n "$results" | awk '!seen[$1, $2]++' >"$best"
mv "$best" "$results"

printf '%-16s %-22s %12s %10s %10s %12s %10s %12s\n' workload allocator "ms/iteration" "peak RSS" "in use" \
  "committed" "idle RSS" "released RSS"
sort -k1,1 -k2,2 "$results" | while read -r workload implementation ns rss used held idle released; do
  printf '%-16s %-22s %12.3f %8.1f MB %7s MB %9s MB %7s MB %9s MB\n' "$workload" "$implementation" \
    "$(awk -v n="$ns" 'BEGIN { print n / 1e6 }')" "$rss" "$used" "$held" "$idle" "$released"
done
echo
echo "Keel against the malloc peers (time of the peer / time of Keel; RSS of Keel / RSS of the peer):"
awk '
  { time[$1, $2] = $3; rss[$1, $2] = $4; seen[$1] = 1; impl[$2] = 1 }
  END {
    for (w in seen) for (k in impl) {
      if (k !~ /^keel-/ || !((w, k) in time)) continue
      for (p in impl) {
        if (p ~ /^keel-/ || !((w, p) in time) || time[w, k] == 0 || rss[w, p] == 0) continue
        # The front end over a malloc is compared with that malloc alone.
        if (k ~ /^keel-over-/ && k != "keel-over-" p) continue
        printf "  %-16s %-22s is %5.2fx %-9s (RSS %4.2fx)\n", w ":", k, time[w, p] / time[w, k], p,
               rss[w, k] / rss[w, p]
      }
    }
  }' "$results" | sort
