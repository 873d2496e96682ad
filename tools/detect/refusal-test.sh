#!/usr/bin/env bash
# refusal-test.sh QUENFOR_DETECT: a WAV file whose header claims a sample rate
# outside 8000-384000 Hz is refused at once with one line on standard error,
# nothing on standard output and exit status 1; the rates at both ends run.
set -uo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

le32() { printf "\\$(printf '%03o' $(($1 & 255)))\\$(printf '%03o' $(($1 >> 8 & 255)))\\$(printf '%03o' $(($1 >> 16 & 255)))\\$(printf '%03o' $(($1 >> 24 & 255)))"; }
# Mono 16-bit PCM with 4410 silent frames, claiming the given rate.
wav() {
  local rate=$1 bytes=8820
  { printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16
    printf '\001\000\001\000'; le32 "$rate"; le32 $((rate * 2)); printf '\002\000\020\000'
    printf 'data'; le32 $bytes; head -c $bytes /dev/zero; } > "$2"
}

failed=0
for rate in 7999 384001 2000000000; do
  wav $rate "$work/claim.wav"
  timeout 20 "$tool" "$work/claim.wav" > "$work/out" 2> "$work/err"
  status=$?
  lines=$(wc -l < "$work/err")
  if [[ $status -ne 1 || $lines -ne 1 || -s "$work/out" ]]; then
    echo "rate $rate: exit $status, $lines lines on stderr:"; cat "$work/err" "$work/out"; failed=1
  elif ! grep -q "sample rate" "$work/err"; then
    echo "rate $rate: the line does not name the sample rate: $(cat "$work/err")"; failed=1
  fi
done
for rate in 8000 384000; do
  wav $rate "$work/claim.wav"
  if ! timeout 60 "$tool" "$work/claim.wav" > "$work/out" 2> "$work/err" || [[ -s "$work/err" ]]; then
    echo "rate $rate refused:"; cat "$work/err"; failed=1
  fi
done
exit $failed
