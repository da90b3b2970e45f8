#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: long random fuzzing, for whoever wants it.
# Builds the fuzz tree, then runs each target (default: all four) for SECONDS
# (default 600) from a random seed over its seeds and the corpus earlier long
# runs grew (build/fuzz/long/<target>/corpus). Finds go to
# build/fuzz/long/<target>/finds. The CTest runs replay only the committed
# seeds from a fixed seed, so a find reaches CI once it is in fuzz/corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${KV_BUILD_ROOT:-$top/build}/fuzz
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_frames fuzz_json_replies fuzz_rack_requests fuzz_serial_frames)

"$top/scripts/install-deps.sh"
CC=clang CXX=clang++ "$top/scripts/build.sh" "$out" -DCMAKE_BUILD_TYPE=Debug \
  -DKV_SANITIZE=address -DKV_FUZZ=ON -DKV_GUI=OFF -DKV_TESTS=OFF

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

found=()
for t in "${targets[@]}"; do
  [ -x "$out/bin/$t" ] || { echo "fuzz.sh: no fuzz target $t" >&2; exit 2; }
  seeds=$top/fuzz/corpus/${t#fuzz_}
  long=$out/long/$t
  mkdir -p "$long/corpus" "$long/finds"
  args=("$long/corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "== $t for $seconds s (finds in ${long#$top/}/finds)"
  "$out/bin/$t" -seed=0 -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$long/finds/" "${args[@]}" || true
  for f in "$long"/finds/*; do [ -e "$f" ] && found+=("$f"); done
done

if [ ${#found[@]} -eq 0 ]; then
  echo "== nothing found"
  exit 0
fi
echo "== found (a crash-, leak-, timeout- or oom- file each):"
printf '   %s\n' "${found[@]#$top/}"
cat <<'TEXT'
To keep a find: run it alone to see the fault (build/fuzz/bin/<target> <file>),
mend the code and add a test that shows the fault, then copy the file into
fuzz/corpus/<target without fuzz_>/ under a name that says what it holds and
commit both; from then on every CI run replays it. Remove the file from
finds/ afterwards, so the next run lists only new finds.
To take what a long run grew into the seeds (only inputs that add coverage):
  build/fuzz/bin/<target> -merge=1 fuzz/corpus/<seeds> build/fuzz/long/<target>/corpus
TEXT
exit 1
