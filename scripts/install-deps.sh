#!/usr/bin/env bash
# Installs the Debian packages the build needs (and, with --test, what the tests
# need too). Installs only what is missing, so it is fast on a ready machine.
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libkissfft-dev portaudio19-dev libjack-jackd2-dev libasound2-dev libsndfile1-dev
  timgm6mb-soundfont
  # GTK draws parts of its theme (the selected radio button's dot) from SVG
  # files; without this loader they are missing and GTK warns on every start.
  # A desktop has it already (GTK recommends it), a bare machine does not.
  librsvg2-common
)
test_packages=(
  libgtest-dev libgmock-dev
  libfluidsynth-dev # quenfor-bench-synth renders the same notes with FluidSynth to compare
  fluid-soundfont-gm
  clang libclang-rt-14-dev
  jackd2
  xvfb xauth x11-utils imagemagick libx11-dev
)

packages=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
# jackd2 asks about real-time limits while installing; answer it up front.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
