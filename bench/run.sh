#!/bin/sh
# Runs the benchmarks given after their folder and ends with one table of
# their RESULT lines: figure, ours, peer, ratio, target.
set -eu
dir=$1; shift
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for bench in "$@"; do
  echo "== $bench"
  "$dir/$bench" | tee -a "$results" | grep -v '^RESULT' || exit 1
done
echo
printf '%-62s %14s %14s %8s  %s\n' "figure" "ours" "peer" "ratio" "target"
grep '^RESULT' "$results" | while IFS='	' read -r _ figure ours peer ratio target; do
  printf '%-62s %14s %14s %8s  %s\n' "$figure" "$ours" "$peer" "$ratio" "$target"
done
