#!/usr/bin/env bash
# Builds the SoundFont fuzzer (clang, libFuzzer with the address and
# undefined-behaviour sanitizers, in build-fuzz/), writes its seeds and runs it
# for SECONDS (default 60). Exits non-zero on a crash, a leak, a sanitizer
# report, a rendered sample that is not finite or an input that runs past the
# time limit of 1 s; the crashing input is kept in build-fuzz/fuzz/artifacts/.
# The last line reads "fuzz: 1 passed, 0 failed" or "fuzz: 0 passed, 1 failed".
#
# QUENFOR_FUZZ_KEEP_CORPUS=1 keeps the grown corpus in build-fuzz/fuzz/corpus
# for the next run instead of deleting it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || (( seconds < 1 )); then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi

build=build-fuzz
work=$build/fuzz
target=quenfor-fuzz-soundfont
real_font=/usr/share/sounds/sf2/TimGM6mb.sf2

fail() {
  echo "fuzz: $*"
  echo "fuzz: 0 passed, 1 failed"
  exit 1
}

CC=clang CXX=clang++ cmake -S . -B "$build" -DQUENFOR_FUZZ=ON -DQUENFOR_WITH_UI=OFF \
  -DQUENFOR_BUILD_TESTS=OFF -DQUENFOR_BUILD_TOOLS=OFF >/dev/null || fail "configure failed"
cmake --build "$build" -j"$(nproc)" --target "$target" quenfor-fuzz-seeds >"$build/fuzz-build.log" 2>&1 ||
  { tail -n 40 "$build/fuzz-build.log"; fail "build failed (log: $build/fuzz-build.log)"; }

mkdir -p "$work/artifacts"
if [[ "${QUENFOR_FUZZ_KEEP_CORPUS:-0}" != 1 ]]; then
  rm -rf "$work/corpus"
fi
rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/corpus"

# Hand-built fonts and a cut-down copy of a real one; plus the first 64 KB of
# the real file, which stops inside its sample data.
seed_args=("$work/seeds")
if [[ -r "$real_font" ]]; then
  seed_args+=("$real_font")
  head -c 65536 "$real_font" >"$work/seeds/real-head.sf2"
fi
"$build/Tests/fuzz/quenfor-fuzz-seeds" "${seed_args[@]}" >/dev/null || fail "writing the seeds failed"

# The slowest seed takes under 0.1 s under the sanitizers, so an input
# that takes a second has found work out of proportion to its size.
timeout_seconds=1

log=$work/fuzz.log
echo "fuzz: running $target for ${seconds} s (log: $log)"
status=0
ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:abort_on_error=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  "$build/Tests/fuzz/$target" "$work/corpus" "$work/seeds" \
    -max_total_time="$seconds" -timeout="$timeout_seconds" -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 >"$log" 2>&1 || status=$?

execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
[[ -n "$execs" ]] || execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -n 1)
corpus_size=$(find "$work/corpus" -type f | wc -l)
if [[ "${QUENFOR_FUZZ_KEEP_CORPUS:-0}" != 1 ]]; then
  rm -rf "$work/corpus"
fi

if (( status != 0 )) || grep -qE '^==[0-9]+==ERROR|runtime error:|^SUMMARY: ' "$log"; then
  grep -nE 'ERROR|runtime error:|SUMMARY:|Test unit written|deadly signal|timeout' "$log" | head -n 20 || true
  tail -n 40 "$log"
  fail "$target FAILED after ${execs:-?} execs (exit $status); inputs in $work/artifacts/, log $log"
fi
echo "fuzz: $target clean: ${execs:-?} execs in ${seconds} s, 0 crashes, corpus grew to $corpus_size inputs"
echo "fuzz: 1 passed, 0 failed"
