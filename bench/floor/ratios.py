#!/usr/bin/env python3
"""mtconv against the I/O floor: wall and CPU time as ratios.

The floor (bench/floor/io_floor.cpp) reads each input file in 128 KiB
pieces, counts its lines and writes its data set's files under mtconv's
names (nine channel files of 4 bytes a record and a header of mtconv's
size and form) without parsing anything, on one thread a processor as
mtconv: what no converter can avoid. This script times two programs on
the same inputs, alternating them, and prints the median wall and CPU
time (user + system, of the process and its threads) of each, their
ratios and the peak resident memory of both. Its cases (--cases):

  day     one day file (86,400 one-second records, bench/driver/lemi_day.h)
  month   one 30-day file (the same records, 30 days on)
  days    30 daily files (those 30 days, a file each)
  hours   720 hourly files (a month; --records a file, 3600 by default)
  tiny    one file of 10 records (the day file's first; --tiny-records):
          what a run costs beyond its records, a start and a data set

    mtconv / floor, each on 1, 2 and all the processors this process may
    use (taskset -c with the last 1 or 2 of them; unpinned), into a fresh
    output folder (made anew before each run; the floor's -m trunc) and
    into a reused one (the data sets of the run before are there and
    written over; the floor's -m inplace). With --against-reference
    PROGRAM these five read floor / reference and mtconv / reference
    instead: the reference is a program of bestfloor's command line (-t
    THREADS -m trunc|inplace OUTDIR CHANNELS INPUT...), given the same
    threads, mode and files. --before MTCONV times an earlier build in
    the same alternation, on a line of its own (before / floor).

  damaged the 30-day file with 40 repeated seconds and 6 back steps (a
          record re-dated a few seconds earlier) put in at spread places,
          converted with --repair / its clean twin converted plainly
  repair  --repair / plain, on the clean day file and the clean 30-day file
  reuse   on each of the four inputs: mtconv into a reused folder / into
          a fresh one, and each against its floor (-m inplace, -m trunc)

    These three time mtconv against mtconv, at every processor count, the
    first two in every --folders kind.

    cmake -S . -B build && cmake --build build -j8
    python3 bench/floor/ratios.py                  # uses build/
    python3 bench/floor/ratios.py --runs 9 --cases day,month
    python3 bench/floor/ratios.py --mtconv /tmp/old-build/mtconv
    python3 bench/floor/ratios.py --option=--repair   # what the repair costs
    python3 bench/floor/ratios.py --cases damaged,repair,reuse
    gcc -O2 -pthread -o /tmp/bestfloor bestfloor.c
    python3 bench/floor/ratios.py --runs 11 --processors 1,2,7 \\
        --against-reference /tmp/bestfloor
    python3 bench/floor/ratios.py --runs 41 --cases tiny --processors 1 \\
        --against-reference /tmp/bestfloor --before /tmp/old-build/mtconv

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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# The hourly files are the soak run's: one generator for both benchmarks.
sys.path.insert(0, os.path.join(ROOT, "bench", "soak"))
from soak import generate as hourly_files  # noqa: E402

BASE_CASES = ("day", "month", "days", "hours", "tiny")
ENGINE_CASES = ("damaged", "repair", "reuse")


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


def alternated(measured, programs, runs, cpus):
    """Median (wall, CPU, peak) of each of `programs`, a list of (key,
    out_dir, command, fresh), run in turn `runs` times, so that drift hits
    them alike. A reused folder gets one run first that is not counted: it
    then holds the program's own data sets of these inputs."""
    for key, out, command, fresh in programs:
        if not fresh:
            run(measured, command, out, cpus, True)
    got = {p[0]: [] for p in programs}
    for _ in range(runs):
        for key, out, command, fresh in programs:
            got[key].append(run(measured, command, out, cpus, fresh))
    return {k: [statistics.median(r[i] for r in v) for i in range(3)]
            for k, v in got.items()}


def ratio_line(name, folder, procs, a, b, labels):
    # Runs of a few milliseconds (the tiny case) keep their second digit.
    ms = "%8.2f / %7.2f" if b[0] < 0.01 else "%8.1f / %7.1f"
    print(("%-22s %-6s %2d cpu  wall " + ms + " ms = %5.2fx"
           "   cpu " + ms + " ms = %5.2fx   peak %6.1f / %5.1f MiB  (%s)")
          % (name, folder, procs, 1000 * a[0], 1000 * b[0], a[0] / b[0],
             1000 * a[1], 1000 * b[1], a[1] / max(b[1], 1e-9),
             a[2] / 1024.0, b[2] / 1024.0, labels))
    sys.stdout.flush()


class Bench:
    def __init__(self, a, work):
        self.a = a
        self.work = work
        self.mtconv = a.mtconv or os.path.join(a.build, "mtconv")
        self.floor = os.path.join(a.build, "bench", "floor", "io_floor")
        self.once = os.path.join(a.build, "bench", "driver",
                                 "driver_input_once")
        self.measured = os.path.join(a.build, "bench", "floor", "measured")
        for p in [self.mtconv, self.floor, self.once, self.measured] + (
                [a.against_reference] if a.against_reference else []) + (
                [a.before] if a.before else []):
            if not os.access(p, os.X_OK):
                sys.exit("not built: %s" % p)
        self.usable = sorted(os.sched_getaffinity(0))
        self.made = {}

    # The inputs, each made once and only when a case asks for it.
    def write(self, path, days=1, first=0):
        subprocess.run([self.once, "write", "quiet", path, str(days),
                        str(first)], check=True)

    def input(self, key):
        if key in self.made:
            return self.made[key]
        a = self.a
        d = os.path.join(self.work, key)
        os.makedirs(d)
        if key == "day":
            self.write(os.path.join(d, "201905050000.TXT"))
            name = "one day file"
        elif key == "month":
            self.write(os.path.join(d, "201905050000.TXT"), a.days)
            name = "%d-day file" % a.days
        elif key == "days":
            start = datetime.date(2019, 5, 5)
            for k in range(a.days):
                day = start + datetime.timedelta(days=k)
                self.write(os.path.join(d, day.strftime("%Y%m%d0000.TXT")),
                           1, k)
            name = "%d daily files" % a.days
        elif key == "hours":
            os.rmdir(d)
            hourly_files(d, a.hours, a.records)
            name = "%d hourly files" % a.hours
        elif key == "tiny":
            day = os.path.join(self.input("day")[1], "201905050000.TXT")
            with open(day, newline="") as f, open(
                    os.path.join(d, "201905050000.TXT"), "w",
                    newline="") as out:
                for _ in range(a.tiny_records):
                    out.write(f.readline())
            name = "%d-record file" % a.tiny_records
        elif key == "damaged":
            clean = os.path.join(self.input("month")[1], "201905050000.TXT")
            damage(clean, os.path.join(d, "201905050000.TXT"),
                   a.repeats, a.back_steps)
            name = "damaged %d-day file" % a.days
        self.made[key] = (name, d)
        return self.made[key]

    def out(self, *parts):
        return os.path.join(self.work, "out_" + "_".join(parts))

    def mtconv_command(self, in_dir, out, options=(), program=None):
        return [program or self.mtconv] + list(self.a.option) + list(
            options) + [in_dir + "/", out + "/", "S01", "3"]

    def floor_command(self, in_dir, out, threads, fresh):
        return [self.floor, "-t", str(threads), "-m",
                "trunc" if fresh else "inplace", in_dir, out]

    def reference_command(self, in_dir, out, threads, fresh):
        files = sorted(n for n in os.listdir(in_dir)
                       if len(n) > 15 and n[-3:] in ("TXT", "txt"))
        return [self.a.against_reference, "-t", str(threads), "-m",
                "trunc" if fresh else "inplace", out, "9"] + [
                    os.path.join(in_dir, n) for n in files]

    def settings(self):
        for n in self.a.processors.split(","):
            cpus = None if n == "all" else self.usable[-int(n):]
            yield cpus, len(cpus) if cpus is not None else len(self.usable)

    def folders(self):
        return [(f, f == "fresh") for f in self.a.folders.split(",")]

    # mtconv / floor, or floor / reference and mtconv / reference; an
    # earlier mtconv (--before) beside it in the same alternation.
    def base(self, key):
        name, d = self.input(key)
        ref = self.a.against_reference
        mtconvs = [("mtconv", self.mtconv)] + (
            [("before", self.a.before)] if self.a.before else [])
        for cpus, procs in self.settings():
            for folder, fresh in self.folders():
                timed = [(k, self.out(key, k),
                          self.mtconv_command(d, self.out(key, k), program=m),
                          fresh) for k, m in mtconvs]
                timed.append(("floor", self.out(key, "floor"),
                              self.floor_command(d, self.out(key, "floor"),
                                                 procs, fresh), fresh))
                if ref:
                    timed.append(("ref", self.out(key, "ref"),
                                  self.reference_command(
                                      d, self.out(key, "ref"), procs, fresh),
                                  fresh))
                med = alternated(self.measured, timed, self.a.runs, cpus)
                under = "ref" if ref else "floor"
                lines = ([("floor", "floor / reference")] if ref else []) + [
                    (k, "%s / %s" % (k, "reference" if ref else "floor"))
                    for k, _ in mtconvs]
                for k, labels in lines:
                    ratio_line(name, folder, procs, med[k], med[under], labels)

    # mtconv with options / mtconv plainly, each on its own input.
    def engine(self, name, with_in, with_options, plain_in):
        for cpus, procs in self.settings():
            for folder, fresh in self.folders():
                o1, o2 = self.out("engine", "with"), self.out("engine", "plain")
                med = alternated(self.measured, [
                    ("with", o1, self.mtconv_command(with_in, o1,
                                                     with_options), fresh),
                    ("plain", o2, self.mtconv_command(plain_in, o2), fresh),
                ], self.a.runs, cpus)
                ratio_line(name, folder, procs, med["with"], med["plain"],
                           "mtconv %s / mtconv" % " ".join(with_options))

    def damaged(self):
        _, bad = self.input("damaged")
        _, clean = self.input("month")
        self.engine("damaged %d-day file" % self.a.days, bad, ["--repair"],
                    clean)

    def repair(self):
        for key in ("day", "month"):
            name, d = self.input(key)
            self.engine(name, d, ["--repair"], d)

    # Into a reused folder / into a fresh one, each against its floor.
    def reuse(self):
        for key in BASE_CASES:
            name, d = self.input(key)
            for cpus, procs in self.settings():
                m1, m2 = self.out(key, "m_reuse"), self.out(key, "m_fresh")
                f1, f2 = self.out(key, "f_reuse"), self.out(key, "f_fresh")
                med = alternated(self.measured, [
                    ("m_reuse", m1, self.mtconv_command(d, m1), False),
                    ("f_reuse", f1, self.floor_command(d, f1, procs, False),
                     False),
                    ("m_fresh", m2, self.mtconv_command(d, m2), True),
                    ("f_fresh", f2, self.floor_command(d, f2, procs, True),
                     True),
                ], self.a.runs, cpus)
                r = lambda k, f: med[k][0] / med[f][0]  # noqa: E731
                print("%-22s reuse/fresh %2d cpu  wall %8.1f / %7.1f ms ="
                      " %5.2fx   to floor: reuse %5.2fx, fresh %5.2fx"
                      "   peak %6.1f / %5.1f MiB"
                      % (name, procs, 1000 * med["m_reuse"][0],
                         1000 * med["m_fresh"][0],
                         med["m_reuse"][0] / med["m_fresh"][0],
                         r("m_reuse", "f_reuse"), r("m_fresh", "f_fresh"),
                         med["m_reuse"][2] / 1024.0,
                         med["m_fresh"][2] / 1024.0))
                sys.stdout.flush()
                for o in (m1, m2, f1, f2):
                    shutil.rmtree(o, ignore_errors=True)


def redate(line, seconds):
    """The record `line` with its time `seconds` earlier."""
    t = datetime.datetime.strptime(line[:19], "%Y %m %d %H %M %S")
    t -= datetime.timedelta(seconds=seconds)
    return t.strftime("%Y %m %d %H %M %S") + line[19:]


def damage(clean, path, repeats, back_steps):
    """`clean` copied to `path` with `repeats` records written twice and
    `back_steps` records written again re-dated 3 seconds earlier, each
    after the record it copies, at places spread evenly over the file."""
    with open(clean) as f:
        lines = sum(1 for _ in f)
    faults = repeats + back_steps
    at = {(k + 1) * lines // (faults + 1): k for k in range(faults)}
    # The back steps spread among the repeats, not bunched at one end.
    steps = {round((j + 0.5) * faults / max(back_steps, 1))
             for j in range(back_steps)}
    with open(clean) as f, open(path, "w", newline="\n") as out:
        for n, line in enumerate(f):
            out.write(line)
            if n in at:
                out.write(redate(line, 3) if at[n] in steps else line)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--option", action="append", default=[],
                    help="an option given to mtconv before its operands "
                         "(repeatable): --option=--repair")
    ap.add_argument("--mtconv", default=None,
                    help="the program timed (default: BUILD/mtconv), so that "
                         "builds can be compared against one floor")
    ap.add_argument("--against-reference", metavar="PROGRAM", default=None,
                    help="time the floor and mtconv against PROGRAM "
                         "(bestfloor's command line) in the cases day, month, "
                         "days, hours, tiny")
    ap.add_argument("--before", metavar="MTCONV", default=None,
                    help="an earlier mtconv timed beside BUILD/mtconv in the "
                         "same alternation in those cases, against the same "
                         "floor")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--records", type=int, default=3600,
                    help="records of each hourly file")
    ap.add_argument("--hours", type=int, default=720)
    ap.add_argument("--tiny-records", type=int, default=10,
                    help="records of the tiny case's file")
    ap.add_argument("--days", type=int, default=30,
                    help="days of the long file and of the daily files")
    ap.add_argument("--repeats", type=int, default=40,
                    help="repeated seconds of the damaged file")
    ap.add_argument("--back-steps", type=int, default=6,
                    help="records re-dated earlier in the damaged file")
    ap.add_argument("--cases", default="day,month,days,hours",
                    help="which cases, of " + ", ".join(BASE_CASES +
                                                        ENGINE_CASES))
    ap.add_argument("--processors", default="1,2,all",
                    help="processor counts, 'all' for every usable one")
    ap.add_argument("--folders", default="fresh,reuse")
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    cases = a.cases.split(",")
    unknown = [c for c in cases if c not in BASE_CASES + ENGINE_CASES]
    if unknown:
        sys.exit("unknown case: %s" % ", ".join(unknown))
    work = tempfile.mkdtemp(prefix="mtconv_floor_")
    try:
        b = Bench(a, work)
        for c in cases:  # every input made before any time is taken
            if c in BASE_CASES or c == "damaged":
                b.input(c)
        print("median of %d alternated runs; %d processors on this machine, "
              "%d usable" % (a.runs, os.cpu_count(), len(b.usable)))
        for c in cases:
            if c in BASE_CASES:
                b.base(c)
            else:
                getattr(b, c)()
    finally:
        if a.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
