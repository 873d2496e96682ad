#!/usr/bin/env bash
# Starts or stops a JACK server on the dummy backend for the real-stream tests:
# a clocked duplex device ("system", 2 in, 2 out) without a sound card.
#
#   jack-test-server.sh start NAME RATE STATE_DIR   # returns once the server answers
#   jack-test-server.sh stop NAME STATE_DIR         # stops the server this script started
#
# NAME is the JACK server name (what clients pass as JACK_DEFAULT_SERVER), so
# several builds can run their tests side by side. The server is stopped by
# the process id recorded at start, never by name.
set -euo pipefail

command_name=${1:-}
name=${2:-}
if [[ -z "$command_name" || -z "$name" ]]; then
  echo "usage: $0 start NAME RATE STATE_DIR | stop NAME STATE_DIR" >&2
  exit 2
fi

stop_server() {
  local pid_file=$1
  [[ -f "$pid_file" ]] || return 0
  local pid
  pid=$(cat "$pid_file")
  rm -f "$pid_file"
  # Only a jackd we started; a reused process id of something else is left alone.
  if [[ -n "$pid" && "$(cat "/proc/$pid/comm" 2>/dev/null)" == jackd ]]; then
    # A test may have frozen it (SIGSTOP) before it failed.
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || return 0
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

case "$command_name" in
  start)
    rate=${3:?rate missing}
    state_dir=${4:?state directory missing}
    mkdir -p "$state_dir"
    pid_file="$state_dir/$name.pid"
    log_file="$state_dir/$name.log"
    if ! command -v jackd >/dev/null || ! command -v jack_wait >/dev/null; then
      echo "jackd and jack_wait are missing: run scripts/install-deps.sh --test" >&2
      exit 1
    fi
    # A server left behind by an interrupted run of ours would block the name.
    stop_server "$pid_file"
    export JACK_DEFAULT_SERVER="$name"
    export JACK_NO_AUDIO_RESERVATION=1
    # Own session and no inherited descriptors: ctest must not wait on it.
    # The server keeps its port buffers in /dev/shm, sized by --port-max: the
    # default takes about 107 MB per server, 64 ports (plenty here) about 40 MB,
    # which matters where /dev/shm is small (containers) and three servers run.
    setsid jackd --no-realtime --port-max 64 -d dummy -r "$rate" -p 512 </dev/null >"$log_file" 2>&1 &
    echo $! >"$pid_file"
    # jack_wait -w gives up at once when it reaches a server that is still
    # starting (as happens when several start side by side), so ask again.
    up=false
    for _ in $(seq 100); do
      if [[ "$(jack_wait -c 2>/dev/null)" == running ]]; then up=true; break; fi
      kill -0 "$(cat "$pid_file")" 2>/dev/null || break
      sleep 0.1
    done
    if ! $up; then
      echo "JACK server '$name' did not come up; its output:" >&2
      cat "$log_file" >&2
      echo "free in /dev/shm (each test server needs about 40 MB there): $(df -h --output=avail /dev/shm 2>/dev/null | tail -n 1)" >&2
      stop_server "$pid_file"
      exit 1
    fi
    echo "JACK server '$name' at $rate Hz, process $(cat "$pid_file")"
    ;;
  stop)
    state_dir=${3:?state directory missing}
    stop_server "$state_dir/$name.pid"
    ;;
  *)
    echo "unknown command: $command_name" >&2
    exit 2
    ;;
esac
