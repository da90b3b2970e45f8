#!/usr/bin/env bash
# replay.sh FUZZER RUNS WORK SEEDS: the bounded run CTest makes of a fuzzer.
# Every seed first, then RUNS inputs mutated from seed 1, growing an emptied
# WORK folder: the same inputs every run of the same build. Mutations draw on
# the values of recent comparisons, kept by code address, so address-space
# randomisation is switched off for the run; -reload=0 keeps the corpus from
# being re-read on a clock.
set -euo pipefail
fuzzer=$1 runs=$2 work=$3 seeds=$4
corpus=("$work")
[ -d "$seeds" ] && corpus+=("$seeds")
rm -rf "$work"
mkdir -p "$work" "$work-finds"
fixed=(setarch "$(uname -m)" --addr-no-randomize)
if ! "${fixed[@]}" true 2>/dev/null; then
  echo "replay.sh: this machine does not let address-space randomisation be switched off;" \
       "the mutated inputs may differ from run to run" >&2
  fixed=()
fi
exec "${fixed[@]}" "$fuzzer" -seed=1 -runs="$runs" -reload=0 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$work-finds/" "${corpus[@]}"
