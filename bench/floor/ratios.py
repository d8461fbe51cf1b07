#!/usr/bin/env python3
"""mtconv against the I/O floor: wall and CPU time as ratios.

The floor (bench/floor/io_floor.cpp) reads each input file in 128 KiB
pieces, counts its lines with a vector loop and writes its data set's
files under mtconv's names (nine channel files of 4 bytes a record and a
header of mtconv's size and form) without parsing anything, on one
thread a processor as mtconv: what no converter can avoid. This script
times mtconv (components option 3) and the floor on the same inputs,
alternating the two, and prints the median wall and CPU time (user +
system, of the process and its threads) of each, their ratios and the
peak resident memory of both, for

  - one day file (86,400 one-second records, bench/driver/lemi_day.h),
  - one 30-day file (the same records, 30 days on),
  - 30 daily files (those 30 days, a file each),
  - 720 hourly files (a month; --records a file, 3600 by default),

each on 1, 2 and all the processors this process may use (taskset -c
with the last 1 or 2 of them; unpinned), into a fresh output folder
(made anew before each run) and into a reused one (the data sets of the
run before are there and written over).

    cmake -S . -B build && cmake --build build -j8
    python3 bench/floor/ratios.py                  # uses build/
    python3 bench/floor/ratios.py --runs 9 --cases day,month
    python3 bench/floor/ratios.py --mtconv /tmp/old-build/mtconv
    python3 bench/floor/ratios.py --option=--repair   # what the repair costs

Each run goes through bench/floor/measured, which forks the program from
a small process: a peak taken by wait4 in Python would count the
interpreter's own pages. Python 3 standard library only; POSIX (taskset).
"""

import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# The hourly files are the soak run's: one generator for both benchmarks.
sys.path.insert(0, os.path.join(ROOT, "bench", "soak"))
from soak import generate as hourly_files  # noqa: E402


def run(measured, command, out_dir, cpus, fresh):
    """Wall seconds, CPU seconds and peak resident KiB of one run into
    `out_dir`, made anew first when `fresh`."""
    if fresh or not os.path.isdir(out_dir):
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
    command = [measured] + command
    if cpus is not None:
        command = ["taskset", "-c", ",".join(map(str, cpus))] + command
    p = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.exit("failed: %s" % " ".join(command))
    wall, cpu, peak = p.stdout.split()
    return float(wall), float(cpu), int(peak)


def compare(name, in_dir, work, measured, mtconv, floor, runs, cpus, fresh,
            options=()):
    programs = {
        "mtconv": (os.path.join(work, "out_mtconv"),
                   [mtconv] + list(options) + [in_dir, "", "S01", "3"]),
        "floor": (os.path.join(work, "out_floor"), [floor, in_dir, ""]),
    }
    got = {k: [] for k in programs}
    for _ in range(runs):  # alternated, so that drift hits both alike
        for k, (out, command) in programs.items():
            command = [out if c == "" else c for c in command]
            got[k].append(run(measured, command, out, cpus, fresh))
    med = {k: [statistics.median(r[i] for r in v) for i in range(3)]
           for k, v in got.items()}
    procs = len(cpus) if cpus is not None else len(os.sched_getaffinity(0))
    print("%-16s %-6s %2d cpu  wall %8.1f / %7.1f ms = %5.2fx"
          "   cpu %8.1f / %7.1f ms = %5.2fx   peak %6.1f / %5.1f MiB"
          % (name, "fresh" if fresh else "reuse", procs,
             1000 * med["mtconv"][0], 1000 * med["floor"][0],
             med["mtconv"][0] / med["floor"][0],
             1000 * med["mtconv"][1], 1000 * med["floor"][1],
             med["mtconv"][1] / max(med["floor"][1], 1e-9),
             med["mtconv"][2] / 1024.0, med["floor"][2] / 1024.0))
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--option", action="append", default=[],
                    help="an option given to mtconv before its operands "
                         "(repeatable): --option=--repair")
    ap.add_argument("--mtconv", default=None,
                    help="the program timed (default: BUILD/mtconv), so that "
                         "builds can be compared against one floor")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--records", type=int, default=3600,
                    help="records of each hourly file")
    ap.add_argument("--hours", type=int, default=720)
    ap.add_argument("--days", type=int, default=30,
                    help="days of the long file and of the daily files")
    ap.add_argument("--cases", default="day,month,days,hours",
                    help="which inputs, of day, month, days, hours")
    ap.add_argument("--processors", default="1,2,all",
                    help="processor counts, 'all' for every usable one")
    ap.add_argument("--folders", default="fresh,reuse")
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    mtconv = a.mtconv or os.path.join(a.build, "mtconv")
    floor = os.path.join(a.build, "bench", "floor", "io_floor")
    once = os.path.join(a.build, "bench", "driver", "driver_input_once")
    measured = os.path.join(a.build, "bench", "floor", "measured")
    for p in (mtconv, floor, once, measured):
        if not os.access(p, os.X_OK):
            sys.exit("not built: %s" % p)
    usable = sorted(os.sched_getaffinity(0))
    work = tempfile.mkdtemp(prefix="mtconv_floor_")
    try:
        cases = a.cases.split(",")
        inputs = []

        def write(path, days=1, first=0):
            subprocess.run([once, "write", "quiet", path, str(days),
                            str(first)], check=True)

        if "day" in cases:
            d = os.path.join(work, "day")
            os.makedirs(d)
            write(os.path.join(d, "201905050000.TXT"))
            inputs.append(("one day file", d))
        if "month" in cases:
            d = os.path.join(work, "month")
            os.makedirs(d)
            write(os.path.join(d, "201905050000.TXT"), a.days)
            inputs.append(("%d-day file" % a.days, d))
        if "days" in cases:
            d = os.path.join(work, "days")
            os.makedirs(d)
            start = datetime.date(2019, 5, 5)
            for k in range(a.days):
                day = start + datetime.timedelta(days=k)
                write(os.path.join(d, day.strftime("%Y%m%d0000.TXT")), 1, k)
            inputs.append(("%d daily files" % a.days, d))
        if "hours" in cases:
            d = os.path.join(work, "hours")
            hourly_files(d, a.hours, a.records)
            inputs.append(("%d hourly files" % a.hours, d))
        print("median of %d alternated runs; %d processors on this machine, "
              "%d usable; mtconv / floor" % (a.runs, os.cpu_count(),
                                             len(usable)))
        for name, d in inputs:
            for n in a.processors.split(","):
                cpus = None if n == "all" else usable[-int(n):]
                for folder in a.folders.split(","):
                    compare(name, d, work, measured, mtconv, floor, a.runs,
                            cpus,
                            folder == "fresh", a.option)
    finally:
        if a.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
