#!/usr/bin/env bash
# Starts the built program as a user would, on a display of its own, and
# checks what appears on the screen and what is left behind.
#
#   program-start-test.sh bare   PROGRAM_DIR [SCREENSHOT.png]
#       the executable alone in an empty folder, no JACK server: the main
#       window and one warning box (SoundFont and audio), still running.
#   program-start-test.sh folder PROGRAM_DIR [SCREENSHOT.png]
#       the program folder as built, on the JACK server named by
#       JACK_DEFAULT_SERVER: the main window alone, still running.
#
# Either way the program writes nothing: no settings, no log, no other file.
set -euo pipefail

mode=${1:?mode missing}
program_dir=${2:?program folder missing}
screenshot=${3:-}

if [[ -z "${QUENFOR_ON_OWN_DISPLAY:-}" ]]; then
  export QUENFOR_ON_OWN_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

scratch=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/work" "$scratch/home/.config"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"

case "$mode" in
  bare)
    mkdir "$scratch/bare"
    cp "$program_dir/Quenfor" "$scratch/bare/"
    program="$scratch/bare/Quenfor"
    export JACK_DEFAULT_SERVER="quenfor-nobody-runs-this-$$"
    expected_windows=2
    ;;
  folder)
    program="$program_dir/Quenfor"
    : "${JACK_DEFAULT_SERVER:?the JACK server to use is missing}"
    expected_windows=1
    ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac

# Top-level windows of the program: its class is the application name; the
# toolkit's 10 x 10 helper windows do not count.
program_windows() {
  xwininfo -root -children | grep '("Quenfor" "Quenfor")' | grep -vc ' 10x10+' || true
}

cd "$scratch/work"
"$program" 2>"$scratch/stderr" &
pid=$!

for _ in $(seq 100); do
  [[ $(program_windows) -ge 1 ]] && break
  sleep 0.1
done
# The warning box comes once the event loop runs; give it time to appear.
sleep 2
windows=$(program_windows)
xwininfo -root -children | grep '"Quenfor"' || true
[[ -n "$screenshot" ]] && import -window root "$screenshot"

status=0
if ! kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: the program is no longer running"; cat "$scratch/stderr"; status=1
fi
if [[ "$windows" -ne "$expected_windows" ]]; then
  echo "FAIL: $windows program windows on the screen, expected $expected_windows"; status=1
fi
if xwininfo -root -children | grep '("Quenfor" "Quenfor")' | grep -q ' 800x680+'; then :; else
  echo "FAIL: no 800 x 680 main window"; status=1
fi
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# The program keeps no log; the audio libraries' chatter about a missing JACK
# server or ALSA devices must not reach the terminal either.
if grep -E -i 'jack|alsa|Cannot connect' "$scratch/stderr"; then
  echo "FAIL: audio library messages on standard error"; status=1
fi

left=$(find "$scratch/home" "$scratch/work" -mindepth 1 ! -path "$scratch/home/.config" | head)
if [[ -n "$left" ]]; then
  echo "FAIL: the program left files behind:"; echo "$left"; status=1
fi
[[ $status -eq 0 ]] && echo "PASS: $mode start shows $expected_windows window(s) and leaves nothing behind"
exit $status
