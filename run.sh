#!/usr/bin/env bash
# Installs what is missing, builds Quenfor and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUENFOR_BUILD_TESTS=OFF -DQUENFOR_BUILD_TOOLS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target Quenfor
# The program folder: the executable, Resources/ with the SoundFont, and the
# licence and notices beside it.
program=build/Quenfor/Quenfor
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Quenfor is built ($program) but there is no display to show its window on."
  echo "Start it from a desktop session, or try: xvfb-run -a $program (xvfb-run is in the Debian package xvfb)"
  exit 1
fi
exec "$program"
