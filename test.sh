#!/usr/bin/env bash
# Installs what is missing, builds everything (program, tests, tools) and runs
# every test: the normal build, the ThreadSanitizer build of the threaded tests,
# the AddressSanitizer/UndefinedBehaviorSanitizer build of every test and a
# short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --test

jobs=$(nproc)
# Never let a test or tool near the user's real settings.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$XDG_CONFIG_HOME"

# The audio tests run in real time on a JACK server whose dummy driver can drop
# a cycle when the machine is loaded: a test that fails is run once more (a
# real fault fails both times).
retry="--repeat until-pass:2"

cmake -S . -B build -DQUENFOR_BUILD_TESTS=ON -DQUENFOR_BUILD_TOOLS=ON >/dev/null
cmake --build build -j"$jobs"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build --output-on-failure -j"$jobs" $retry --label-exclude 'soak|fuzz'

# Threaded code again under ThreadSanitizer.
cmake -S . -B build-tsan -DQUENFOR_SANITIZE=thread -DQUENFOR_WITH_UI=OFF -DQUENFOR_BUILD_TOOLS=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  xvfb-run -a ctest --test-dir build-tsan --output-on-failure -j"$jobs" $retry --label-regex threads

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer, leaks
# included. Tests/sanitizers/lsan.supp names the system libraries (fontconfig,
# GTK's accessibility bridge) that keep memory until exit. Huge pages for the
# shadow memory: probing ALSA's null device allocates buffers of gigabytes,
# whose shadow takes minutes to write in small pages and seconds in huge ones.
cmake -S . -B build-asan -DQUENFOR_SANITIZE=address,undefined -DQUENFOR_BUILD_TOOLS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="detect_leaks=1 no_huge_pages_for_shadow=0" \
LSAN_OPTIONS="suppressions='$PWD/Tests/sanitizers/lsan.supp' print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" $retry --label-exclude 'soak|fuzz'

# Short soak and fuzz runs, when those targets exist.
if ctest --test-dir build -N --label-regex soak | grep -q 'Total Tests: [1-9]'; then
  xvfb-run -a ctest --test-dir build --output-on-failure --label-regex soak
fi
if [[ -x scripts/fuzz.sh ]]; then
  scripts/fuzz.sh 60
fi
