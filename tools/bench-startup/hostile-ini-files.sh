#!/usr/bin/env bash
# Start-up time of the built program when settings.ini or detection.ini is
# hostile: a group nested 150,000 levels deep (300 KB), 94 MB of entries, and
# the worst file still accepted (32 KiB of malformed lines), each file in
# either place and both at once, next to ordinary files. Prints one figure
# line of bench-startup per start.
#
#   xvfb-run -a tools/bench-startup/hostile-ini-files.sh build/Quenfor/Quenfor \
#       build/tools/bench-startup/bench-startup [RUNS]
set -euo pipefail

program=$(realpath "${1:?the built program is missing}")
bench=$(realpath "${2:?the bench-startup program is missing}")
runs=${3:-3}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/config/Quenfor" "$scratch/work" "$scratch/files"
cp "$program" "$scratch/bin/Quenfor"   # detection.ini is read beside the executable
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" JACK_DEFAULT_SERVER="quenfor-nobody-runs-this-$$"

files=$scratch/files
valid='[Training]\nMode=ear\nRangeStart=A2\nRangeEnd=A3\n'
printf "$valid" >"$files/ordinary.ini"
{ printf "$valid"; printf '[a'; awk 'BEGIN { for (i = 1; i < 150000; i++) printf "/a" }'; printf ']\nKey=1\n'; } \
  >"$files/nested.ini"
{ printf "$valid[Junk]\n"; awk 'BEGIN { for (i = 0; i < 5800000; i++) printf "Key%d=value\n", i }'; } >"$files/94mb.ini"
{ printf "$valid"; awk 'BEGIN { for (i = 0; i < 16360; i++) print "x" }'; } >"$files/worst-accepted.ini"

place() { # place SETTINGS DETECTION: copy the files (or "-" for none) into place
  rm -f "$XDG_CONFIG_HOME/Quenfor/settings.ini" "$scratch/bin/detection.ini"
  [[ $1 != - ]] && cp "$files/$1" "$XDG_CONFIG_HOME/Quenfor/settings.ini"
  [[ $2 != - ]] && cp "$files/$2" "$scratch/bin/detection.ini"
  return 0
}

cd "$scratch/work"
for pair in "ordinary.ini -" "nested.ini -" "- nested.ini" "94mb.ini -" "- 94mb.ini" "nested.ini 94mb.ini" \
            "worst-accepted.ini -" "worst-accepted.ini worst-accepted.ini"; do
  read -r settings detection <<<"$pair"
  place "$settings" "$detection"
  for ((run = 1; run <= runs; run++)); do
    shown=$("$bench" launch "$scratch/bin/Quenfor" 0 | grep 'window shown' || echo 'window never shown')
    printf 'settings.ini %-18s detection.ini %-18s %s\n' "$settings" "$detection" "$shown"
  done
done
