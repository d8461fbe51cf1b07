#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#
#   tests/fuzz/run_fuzzers.sh SECONDS [BUILD_DIR]
#
# SECONDS is each target's -max_total_time; BUILD_DIR defaults to
# build-fuzz at the top of the tree. The targets run side by side, as many
# at once as there are processors (at most 8; FUZZ_JOBS sets it), so the
# whole run takes about SECONDS times the targets over that. The whole tree is compiled with
# coverage instrumentation and the address and undefined-behaviour
# sanitizers, so the fuzzers see into the libraries they test. Any crash,
# failed check, leak, sanitizer report or time-out fails the script; the
# input that caused it is kept as BUILD_DIR/fuzz-artifacts/<target>-*,
# for tests/fuzz/corpus/<target>/ once fixed: every build replays it.
# Seeds are copied to a scratch corpus first: the checked-in corpus under
# tests/fuzz/corpus/ only changes by hand.
set -euo pipefail

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
  echo "usage: $0 SECONDS [BUILD_DIR]" >&2
  exit 2
fi
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${2:-$root/build-fuzz}

cxx=${CLANGXX:-$(command -v clang++ || command -v clang++-14 || true)}
if [ -z "$cxx" ]; then
  echo "clang++ not found" >&2
  exit 1
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S "$root" -B "$build" \
  -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DMTCONV_FUZZ=ON -DMTCONV_BENCH=OFF >/dev/null

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build "$build" --target fuzzers -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

artifacts=$build/fuzz-artifacts
logs=$build/fuzz-logs
mkdir -p "$artifacts" "$logs"
at_once=${FUZZ_JOBS:-$jobs}
status=0

# One target for the given time; its output goes to its log, shown when
# it ends, so that side-by-side runs do not mix their lines.
fuzz_one() {
  local name=$1 seeds=$2 bin=$3 work=$build/fuzz-corpus/$1
  mkdir -p "$work"
  cp -n "$seeds"* "$work"/ 2>/dev/null || true
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$work" "$seeds" >"$logs/$name.log" 2>&1
}

names=()
pids=()
wait_one() {
  local i=$1
  if wait "${pids[$i]}"; then
    echo "== fuzz_${names[$i]}: ${seconds}s, no failure"
    tail -n 12 "$logs/${names[$i]}.log" | grep -E '^stat::' || true
  else
    cat "$logs/${names[$i]}.log"
    echo "fuzz_${names[$i]} FAILED (inputs kept in $artifacts; once fixed, add them to" \
      "$here/corpus/${names[$i]}/)" >&2
    status=1
  fi
}

done_up_to=0
for seeds in "$here"/corpus/*/; do
  name=$(basename "$seeds")
  bin=$build/tests/fuzz/fuzz_$name
  if [ ! -x "$bin" ]; then
    echo "fuzz target $name was not built" >&2
    status=1
    continue
  fi
  echo "== fuzz_$name for ${seconds}s"
  fuzz_one "$name" "$seeds" "$bin" &
  names+=("$name")
  pids+=($!)
  # Never more at once than asked: wait for the oldest one first.
  if [ $((${#pids[@]} - done_up_to)) -ge "$at_once" ]; then
    wait_one "$done_up_to"
    done_up_to=$((done_up_to + 1))
  fi
done
while [ "$done_up_to" -lt "${#pids[@]}" ]; do
  wait_one "$done_up_to"
  done_up_to=$((done_up_to + 1))
done
exit $status
