#!/usr/bin/env python3
"""Writes mission_equivalent.txt: the equivalent PSD of examples/mission.lst worked out
from the formulas alone, independently of the program. A differential check of the whole
run (another implementation that must agree byte for byte), not the oracle: the values
the formulas must give are the hand-worked cases of the unit tests. Usage: python3 tests/data/make_mission_equivalent.py > tests/data/mission_equivalent.txt
(from the repository's root)."""
import math
import re
import sys
from pathlib import Path

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def read_table(path):
    numbers = [float(t) for t in path.read_text().split()]
    return numbers[0::2], numbers[1::2]


def resampled(freq, amp, m):
    """The log-log value at m Hz: the first point i >= 1 with m <= freq[i]."""
    for i in range(1, len(freq)):
        if m < freq[i]:
            slope = (math.log(amp[i]) - math.log(amp[i - 1])) / (
                math.log(freq[i]) - math.log(freq[i - 1]))
            return math.pow(10.0, math.log10(amp[i - 1]) +
                            slope * (math.log10(m) - math.log10(freq[i - 1])))
        if m == freq[i]:
            return amp[i]
    return 0.0


def g(value):
    """printf's %9.5g with an exponent of at least three digits."""
    text = "%.5g" % value
    text = re.sub(r"e([+-])(\d+)$", lambda e: "e%s%03d" % (e.group(1), int(e.group(2))), text)
    return "%9s" % text


def main():
    entries = (EXAMPLES / "mission.lst").read_text().split()
    files = [(EXAMPLES / entries[i], float(entries[i + 1])) for i in range(0, len(entries), 2)]
    stored = []
    for path, ratio in files:
        freq, amp = read_table(path)
        first, last = int(freq[0]), int(freq[-1])
        stored.append((ratio, {m: resampled(freq, amp, m) for m in range(first, last + 1)}))
    first, last = int(freq[0]), int(freq[-1])  # the last file's band
    out = sys.stdout
    for k in range(0, 2001):
        if first <= k <= last:
            total = 0.0
            for ratio, row in stored:
                v = row.get(k, 0.0)
                total = total + (v * v) * ratio
            value = math.sqrt(total)
            if value > 0:
                out.write(" %s \t %s \n" % (g(k), g(value)))


if __name__ == "__main__":
    main()
