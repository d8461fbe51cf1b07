#!/usr/bin/env python3
"""mtconv against the I/O floor: wall and CPU time as ratios.

The floor (bench/floor/io_floor.cpp) reads each input file with read()
and writes its data set's files (nine channel files of 4 bytes a record
and a small header) without parsing anything: what no converter can
avoid. This script times mtconv (components option 3) and the floor on
the same inputs, alternating the two, and prints the median wall and CPU
time (user + system, of the process and its threads) of each and their
ratios, for

  - one day file (86,400 one-second records, bench/driver/lemi_day.h),
  - 720 hourly files (a month; --records a file, 3600 by default),

each pinned to one processor (taskset -c CPU) and unpinned, with the
processors the run may use beside each figure. mtconv's peak resident
memory is printed too.

    cmake -S . -B build && cmake --build build -j8
    python3 bench/floor/ratios.py                  # uses build/
    python3 bench/floor/ratios.py --runs 21 --records 1000 --cpu 2
    python3 bench/floor/ratios.py --mtconv /tmp/old-build/mtconv
    python3 bench/floor/ratios.py --option=--repair   # what the repair costs

Python 3 standard library only; POSIX (wait4, taskset).
"""

import argparse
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


def run(command, out_dir, cpu):
    """Wall seconds, CPU seconds and peak resident KiB of one run into a
    fresh `out_dir`."""
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    start = time.perf_counter()
    p = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % " ".join(command))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def compare(name, in_dir, work, mtconv, floor, runs, cpu, options=()):
    out = os.path.join(work, "out")
    programs = {
        "mtconv": [mtconv] + list(options) + [in_dir, out, "S01", "3"],
        "floor": [floor, in_dir, out],
    }
    got = {k: [] for k in programs}
    for _ in range(runs):  # alternated, so that drift hits both alike
        for k, command in programs.items():
            got[k].append(run(command, out, cpu))
    med = {k: [statistics.median(r[i] for r in v) for i in range(3)]
           for k, v in got.items()}
    procs = 1 if cpu is not None else len(os.sched_getaffinity(0))
    where = "pinned to cpu %d" % cpu if cpu is not None else "unpinned"
    print("%-16s %-16s %2d processor%s  wall %7.1f ms / floor %7.1f ms = %5.2fx"
          "   cpu %7.1f ms / floor %7.1f ms = %5.2fx   mtconv peak %6.1f MiB"
          % (name, where, procs, " " if procs == 1 else "s",
             1000 * med["mtconv"][0], 1000 * med["floor"][0],
             med["mtconv"][0] / med["floor"][0],
             1000 * med["mtconv"][1], 1000 * med["floor"][1],
             med["mtconv"][1] / max(med["floor"][1], 1e-9),
             med["mtconv"][2] / 1024.0))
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
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--records", type=int, default=3600,
                    help="records of each hourly file")
    ap.add_argument("--hours", type=int, default=720)
    ap.add_argument("--cpu", type=int, default=None,
                    help="the processor of the pinned runs (default: the "
                         "last one this process may use)")
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    mtconv = a.mtconv or os.path.join(a.build, "mtconv")
    floor = os.path.join(a.build, "bench", "floor", "io_floor")
    once = os.path.join(a.build, "bench", "driver", "driver_input_once")
    for p in (mtconv, floor, once):
        if not os.access(p, os.X_OK):
            sys.exit("not built: %s" % p)
    cpu = a.cpu if a.cpu is not None else max(os.sched_getaffinity(0))
    work = tempfile.mkdtemp(prefix="mtconv_floor_")
    try:
        day = os.path.join(work, "day")
        os.makedirs(day)
        subprocess.run([once, "write", "quiet",
                        os.path.join(day, "201905050000.TXT")], check=True)
        hours = os.path.join(work, "hours")
        hourly_files(hours, a.hours, a.records)
        print("median of %d alternated runs; %d processors on this machine"
              % (a.runs, os.cpu_count()))
        for name, d in (("one day file", day),
                        ("%d hourly files" % a.hours, hours)):
            for c in (cpu, None):
                compare(name, d, work, mtconv, floor, a.runs, c, a.option)
    finally:
        if a.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
