#!/usr/bin/env python3
"""Soak run: a month of hourly LEMI-424 files converted in one mtconv run.

Generates 720 hourly files (30 days, by default 1000 one-second records
each, about 100 MB in all), converts the first 24 of them (one day) and
then all 720 (the month), each in one run of the program, and prints the
wall time and the peak resident memory of both runs. The program keeps
nothing from one file to the next, so the month must peak at about the
memory of the day: the script fails (status 1) when it peaks more than a
quarter higher, or when a run does not end with status 0 and one data
set per file. The month is then converted with --runs (and --max-gap 1h,
so that hours of fewer records join too) into one data set: it must peak
at no more than the month without --runs, which holds one file at a time,
and its time is printed beside the plain month's (median of --repeat
alternated runs of each).

    cmake -S . -B build && cmake --build build -j4
    python3 bench/soak/soak.py                      # uses build/mtconv
    python3 bench/soak/soak.py --mtconv build-hard/mtconv --records 3600

--records 3600 gives full hours (about 360 MB). The files and data sets
go to a temporary directory that is removed afterwards (--keep keeps it).
Python 3 standard library only; peak memory comes from wait4, so POSIX.
"""

import argparse
import datetime
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def value_block(records):
    """The value fields of each second, shared by every file: a slow
    drift and a daily-like wave, so the numbers look like a logger's."""
    rows = []
    for s in range(records):
        w = math.sin(s / 600.0)
        rows.append(
            "  %10.3f %10.3f %10.3f  %5.2f  %5.2f  %8.3f  %8.3f  %8.3f  %8.3f"
            " 12.13 179.3 5027.1234 N 03030.5678 E 2 09 0\n"
            % (21453.123 + 3.1 * w, 1732.456 - 1.7 * w, 43612.789 + 0.9 * w,
               21.40 + w, 24.90 - w, 35.0 + 4 * w, -28.0 + 3 * w,
               33.95 - 2 * w, -28.56 + w))
    return rows


def generate(directory, hours, records):
    os.makedirs(directory, exist_ok=True)
    values = value_block(records)
    start = datetime.datetime(2019, 5, 1)
    total = 0
    for h in range(hours):
        t0 = start + datetime.timedelta(hours=h)
        day = t0.strftime("%Y %m %d")
        lines = []
        for s in range(records):
            t = t0 + datetime.timedelta(seconds=s)
            lines.append("%s %02d %02d %02d%s" % (day, t.hour, t.minute,
                                                  t.second, values[s]))
        name = os.path.join(directory, t0.strftime("%Y%m%d%H00.TXT"))
        with open(name, "w", newline="\n") as f:
            text = "".join(lines)
            f.write(text)
            total += len(text)
    return total


def convert(mtconv, in_dir, out_dir, options=()):
    """One run of the program: (status, seconds, peak KiB)."""
    if os.path.isdir(out_dir):
        shutil.rmtree(out_dir)
    os.makedirs(out_dir)
    t = time.perf_counter()
    p = subprocess.Popen([mtconv, *options, in_dir + "/", out_dir + "/",
                          "S01", "3"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    seconds = time.perf_counter() - t
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, seconds, usage.ru_maxrss  # KiB on Linux


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--mtconv", default=os.path.join(ROOT, "build", "mtconv"))
    ap.add_argument("--records", type=int, default=1000,
                    help="records per hourly file (default 1000)")
    ap.add_argument("--work", help="directory for files and data sets")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--repeat", type=int, default=5,
                    help="runs of the month with and without --runs")
    args = ap.parse_args()
    if not os.access(args.mtconv, os.X_OK):
        sys.exit("no program at %s: build it first" % args.mtconv)

    work = args.work or tempfile.mkdtemp(prefix="mtconv_soak_")
    try:
        month, day = os.path.join(work, "month"), os.path.join(work, "day")
        t = time.perf_counter()
        size = generate(month, 720, args.records)
        os.makedirs(day, exist_ok=True)
        names = sorted(os.listdir(month))
        for n in names[:24]:
            os.link(os.path.join(month, n), os.path.join(day, n))
        print("generated 720 files, %.1f MB, in %.1f s" %
              (size / 1e6, time.perf_counter() - t))

        failed = False
        peaks = {}
        for label, files, src in (("day", 24, day), ("month", 720, month)):
            out = os.path.join(work, "out_" + label)
            status, seconds, peak = convert(args.mtconv, src, out)
            sets = sum(1 for n in os.listdir(out) if n.endswith(".qvt"))
            peaks[label] = peak
            print("%-5s %3d files: %7.2f s  %6.1f ms/file  peak %7.1f MiB"
                  "  status %d  data sets %d" %
                  (label, files, seconds, 1000 * seconds / files,
                   peak / 1024, status, sets))
            if status != 0 or sets != files:
                failed = True
            shutil.rmtree(out)

        growth = peaks["month"] / peaks["day"]
        print("peak memory month/day: %.2f" % growth)
        if growth > 1.25:
            print("FAIL: memory grows with the number of files")
            failed = True

        # The month as runs against the month file by file, alternated.
        runs = ("--runs", "--max-gap", "1h")
        times = {"files": [], "runs": []}
        run_peak = 0
        for _ in range(args.repeat):
            for label, options in (("files", ()), ("runs", runs)):
                out = os.path.join(work, "out_" + label)
                status, seconds, peak = convert(args.mtconv, month, out, options)
                sets = sum(1 for n in os.listdir(out) if n.endswith(".qvt"))
                times[label].append(seconds)
                if label == "runs":
                    run_peak = max(run_peak, peak)
                    if status != 0 or sets != 1:
                        print("FAIL: --runs gave status %d, %d data sets" %
                              (status, sets))
                        failed = True
                shutil.rmtree(out)
        median = {k: sorted(v)[len(v) // 2] for k, v in times.items()}
        print("month, %d runs each: file by file %.2f s, --runs %.2f s"
              " (ratio %.2f); --runs peak %.1f MiB" %
              (args.repeat, median["files"], median["runs"],
               median["runs"] / median["files"], run_peak / 1024))
        if run_peak > peaks["month"] * 1.1:
            print("FAIL: --runs holds more than one file at a time")
            failed = True
        return 1 if failed else 0
    finally:
        if args.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
