#!/usr/bin/env python3
"""Writes the example LEMI-424 text files of examples/.

    python3 tools/make_examples.py [OUTPUT_DIR]

Each file holds one record a second, as the logger writes them: date and
time, the magnetic field Bx By Bz (nT), the sensor and logger temperatures
Te Tf (deg), two electric dipole pairs Ex Ey Ex2 Ey2 (mV/km), the supply
voltage, the GPS height, latitude and longitude, and three GPS status
fields: 24 fields a line. The values are slow waves plus a little noise
from a fixed linear congruential generator, so every run writes the same
bytes on every system.

    201905051200.TXT  12:00:00-12:09:59, 600 records
    201905051300.TXT  13:00:00-13:14:59 with 13:06:00-13:06:29 missing
                      (the logger lost 30 s), 870 records
    201905051400.TXT  14:00:00-14:09:59, 600 records, CR-LF line ends as
                      written on Windows
"""

import math
import os
import sys


class Noise:
    """A 32-bit linear congruential generator: uniform values in [-1, 1)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (1664525 * self.state + 1013904223) & 0xFFFFFFFF
        return self.state / 2147483648.0 - 1.0


def record(t, noise):
    """The fields of the record t seconds after 2019-05-05 00:00:00."""
    day, rest = divmod(t, 86400)
    hour, rest = divmod(rest, 3600)
    minute, second = divmod(rest, 60)
    w = 2.0 * math.pi * t
    bx = 21453.0 + 12.5 * math.sin(w / 5400.0) + 0.9 * math.sin(w / 97.0) + 0.05 * noise.next()
    by = 1732.0 + 8.0 * math.sin(w / 7200.0 + 1.0) + 0.6 * math.sin(w / 61.0) + 0.05 * noise.next()
    bz = 43612.0 - 6.0 * math.sin(w / 9000.0 + 0.5) + 0.3 * math.sin(w / 143.0) + 0.05 * noise.next()
    te = 21.4 + 0.8 * math.sin(w / 86400.0)
    tf = 24.9 + 1.1 * math.sin(w / 86400.0 + 0.3)
    ex = 35.0 * math.sin(w / 97.0 + 0.2) + 2.0 * noise.next()
    ey = -28.0 * math.sin(w / 61.0 + 0.7) + 2.0 * noise.next()
    ex2 = 0.97 * ex + 1.5 * noise.next()
    ey2 = 1.02 * ey + 1.5 * noise.next()
    volts = 12.6 - 0.00001 * (t % 86400)
    return (
        f"{2019:4d} {5:02d} {5 + day:02d} {hour:02d} {minute:02d} {second:02d}"
        f" {bx:10.3f} {by:10.3f} {bz:10.3f} {te:6.2f} {tf:6.2f}"
        f" {ex:9.3f} {ey:9.3f} {ex2:9.3f} {ey2:9.3f} {volts:5.2f}"
        f" 179.3 5027.1234 N 03030.5678 E 2 09 0"
    )


def write(path, start, seconds, skip=range(0), line_end="\n"):
    noise = Noise(start)
    with open(path, "w", encoding="ascii", newline="") as out:
        for t in range(start, start + seconds):
            fields = record(t, noise)
            if t - start not in skip:
                out.write(fields + line_end)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "examples")
    os.makedirs(out_dir, exist_ok=True)
    write(os.path.join(out_dir, "201905051200.TXT"), 12 * 3600, 600)
    write(os.path.join(out_dir, "201905051300.TXT"), 13 * 3600, 900, skip=range(360, 390))
    write(os.path.join(out_dir, "201905051400.TXT"), 14 * 3600, 600, line_end="\r\n")


if __name__ == "__main__":
    main()
