#!/usr/bin/env python3
"""Accuracy of quenfor-detect over a labelled set of guitar recordings.

usage: accuracy.py QUENFOR_DETECT DATA_DIR [--resample R]

DATA_DIR holds labels.csv (file,expected_note,...) and optionally takes.csv
(file,onset_time_s,expected_note). For every single-note file the first
recognised note is compared with its label: exact, octave error (same pitch
class, other octave), wrong note, or none. For every take, the recognised
notes are matched in order to the plucks (a recognition within 1 s after a
pluck's onset belongs to it). --resample R hears every recording resampled
to R Hz (quenfor-detect --resample R).
"""
import collections
import csv
import subprocess
import sys


EXTRA_ARGS = []


def detect(tool, path):
    out = subprocess.run([tool, path] + EXTRA_ARGS, check=True, capture_output=True, text=True).stdout
    notes = []
    for line in out.splitlines():
        time, name = line.split()
        notes.append((float(time), name))
    return notes


def pitch_class(name):
    return name.rstrip("0123456789-")


def verdict(expected, notes):
    if not notes:
        return "none"
    got = notes[0][1]
    if got == expected:
        return "exact"
    if pitch_class(got) == pitch_class(expected):
        return "octave"
    return "wrong"


def main():
    if len(sys.argv) == 5 and sys.argv[3] == "--resample":
        EXTRA_ARGS.extend(sys.argv[3:5])
    elif len(sys.argv) != 3:
        sys.exit(__doc__)
    tool, data = sys.argv[1], sys.argv[2]
    by_rate = collections.defaultdict(collections.Counter)
    misses = []
    with open(f"{data}/labels.csv") as f:
        for row in csv.DictReader(f):
            rate = row["file"].split("/")[0]
            if EXTRA_ARGS:
                rate += f" -> {EXTRA_ARGS[1]}"
            notes = detect(tool, f"{data}/{row['file']}")
            v = verdict(row["expected_note"], notes)
            by_rate[rate][v] += 1
            if v != "exact":
                misses.append(f"{row['file']}: expected {row['expected_note']}, "
                              f"got {' '.join(n for _, n in notes) or 'nothing'}")
    for rate, counts in sorted(by_rate.items()):
        total = sum(counts.values())
        print(f"{rate} Hz: {total} notes, exact {counts['exact']}, octave {counts['octave']}, "
              f"wrong {counts['wrong']}, none {counts['none']}")
    for miss in misses:
        print("  " + miss)

    try:
        with open(f"{data}/takes.csv") as f:
            plucks = collections.defaultdict(list)
            for row in csv.DictReader(f):
                plucks[row["file"]].append((float(row["onset_time_s"]), row["expected_note"]))
    except FileNotFoundError:
        return
    for take, expected in plucks.items():
        notes = detect(tool, f"{data}/{take}")
        counts = collections.Counter()
        extra = 0
        for onset, name in expected:
            mine = [(t, n) for t, n in notes if onset <= t < onset + 1.0]
            counts[verdict(name, mine)] += 1
        for t, _ in notes:
            if not any(onset <= t < onset + 1.0 for onset, _ in expected):
                extra += 1
        resampled = f" -> {EXTRA_ARGS[1]} Hz" if EXTRA_ARGS else ""
        print(f"{take}{resampled}: {len(expected)} plucks, exact {counts['exact']}, octave {counts['octave']}, "
              f"wrong {counts['wrong']}, none {counts['none']}; {len(notes)} recognitions, "
              f"{extra} outside a pluck's second")


if __name__ == "__main__":
    main()
