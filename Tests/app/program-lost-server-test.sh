#!/usr/bin/env bash
# Starts the built program on a JACK server of its own, stops that server
# under it and checks what a user sees and how the program ends:
#
#   program-lost-server-test.sh PROGRAM_DIR CLOSE_WINDOW JACK_SCRIPT STATE_DIR SERVER
#
# one warning box appears within three seconds of the server's end; once it is
# closed, the main window closes on request (the window manager's close
# message) and the program exits within two seconds with status 0.
set -euo pipefail

program_dir=${1:?program folder missing}
close_window=${2:?close-window tool missing}
jack_script=${3:?JACK script missing}
state_dir=${4:?state folder missing}
server=${5:?server name missing}

if [[ -z "${QUENFOR_ON_OWN_DISPLAY:-}" ]]; then
  export QUENFOR_ON_OWN_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

scratch=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  "$jack_script" stop "$server" "$state_dir" || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/home/.config"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
export JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1

# Top-level windows of the program (id and size); the toolkit's 10 x 10
# helper windows do not count.
program_windows() {
  xwininfo -root -children | grep '("Quenfor" "Quenfor")' | grep -v ' 10x10+' || true
}
window_count() { program_windows | grep -c . || true; }
# Waits up to $1 tenths of a second for the condition in $2.
wait_for() {
  local tenths=$1; shift
  for _ in $(seq "$tenths"); do
    if eval "$*"; then return 0; fi
    sleep 0.1
  done
  eval "$*"
}

"$jack_script" start "$server" 48000 "$state_dir"
cd "$program_dir"
./Quenfor 2>"$scratch/stderr" &
pid=$!

status=0
if ! wait_for 100 '[[ $(window_count) -ge 1 ]]'; then
  echo "FAIL: no main window"; exit 1
fi
sleep 1
main_window=$(program_windows | grep ' 800x680+' | awk '{print $1}')
if [[ -z "$main_window" || $(window_count) -ne 1 ]]; then
  echo "FAIL: expected the main window alone before the server stops"; program_windows; exit 1
fi

"$jack_script" stop "$server" "$state_dir"
# The program notices within about a second; a loaded machine gets a little more.
if ! wait_for 30 '[[ $(window_count) -ge 2 ]]'; then
  echo "FAIL: no warning box within three seconds of the server's end"; status=1
fi
box=$(program_windows | grep -v "^ *$main_window " | awk '{print $1}' | head -n 1)
[[ -n "$box" ]] && "$close_window" "$box"
if ! wait_for 20 '[[ $(window_count) -eq 1 ]]'; then
  echo "FAIL: the warning box did not close"; program_windows; status=1
fi

"$close_window" "$main_window"
if wait_for 20 '! kill -0 $pid 2>/dev/null'; then
  exit_status=0
  wait "$pid" || exit_status=$?
  pid=""
  if [[ $exit_status -ne 0 ]]; then
    echo "FAIL: the program exited with status $exit_status"; cat "$scratch/stderr"; status=1
  fi
else
  echo "FAIL: the program still runs two seconds after its window was closed"; status=1
fi
[[ $status -eq 0 ]] && echo "PASS: one warning box, then the program closed within two seconds with status 0"
exit $status
