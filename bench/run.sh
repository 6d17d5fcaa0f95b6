#!/bin/sh
# Runs the benchmarks given after their folder and ends with one table of
# their RESULT lines: figure; ours and the peer's median time [min..max] over
# the repetitions, each with its peak memory (RSS); the ratio of medians
# (peer time / ours, above 1 ours is faster) [its least..most favourable];
# the target and the verdict: shown, missed, or not yet shown when the
# ranges overlap the target (the rule is in BenchSupport.h).
# VELMORO_BENCH_RUNS sets the repetitions of each side (default 5).
set -eu
dir=$1; shift
results=$(mktemp)
# The thumbnail cache of the benchmarks' windows: a folder of this run's own,
# never the user's ~/.cache.
XDG_CACHE_HOME=$(mktemp -d)
export XDG_CACHE_HOME
trap 'rm -f "$results"; rm -rf "$XDG_CACHE_HOME"' EXIT
for bench in "$@"; do
  echo "== $bench"
  "$dir/$bench" | tee -a "$results" | grep -v '^RESULT' || exit 1
done
echo
row='%-72s %-28s %9s %-28s %9s %-20s %-26s %s\n'
printf "$row" "figure" "ours median [min..max]" "ours RSS" "peer median [min..max]" "peer RSS" "ratio [range]" "target" "verdict"
grep '^RESULT' "$results" | while IFS='	' read -r _ figure ours oursrss peer peerrss ratio target verdict; do
  printf "$row" "$figure" "$ours" "$oursrss" "$peer" "$peerrss" "$ratio" "$target" "$verdict"
done
