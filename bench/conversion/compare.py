#!/usr/bin/env python3
"""Whole-conversion benchmark: mtconv against cat and a pandas conversion.

Generates a one-day LEMI-424 file (86,400 records, about 12 MB) and the same
day as 24 hourly files, then times, process start to exit and best of
several runs:

  * cat of the day file (the floor: reading the bytes once),
  * mtconv on the day file (components option 3, nine channels),
  * mtconv on the 24 hourly files,
  * a straightforward pandas conversion of the day file: read_csv on white
    space, a one-second reindex, one float32 file per channel.

Prints the times, the ratios and mtconv's peak memory against the file
size. Usage: compare.py PATH/TO/mtconv [WORKDIR]. pandas is optional: on
Debian, apt-get install python3-pandas (the system python3 then has it).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

RUNS = 7

PANDAS_SCRIPT = r'''
import sys
import numpy as np
import pandas as pd
src, out = sys.argv[1], sys.argv[2]
df = pd.read_csv(src, sep=r"\s+", header=None)
t = pd.to_datetime(dict(year=df[0], month=df[1], day=df[2], hour=df[3],
                        minute=df[4], second=df[5]))
df.index = t
df = df[~df.index.duplicated(keep="last")]
grid = pd.date_range(t.iloc[0], t.iloc[-1], freq="1s")
df = df.reindex(grid)
for k, col in enumerate([6, 7, 8, 11, 12, 13, 14, 9, 10], start=1):
    v = df[col].to_numpy(dtype=np.float32, na_value=np.float32(2e38))
    v.astype("<f4").tofile(f"{out}.{k}")
'''


def lemi_line(t, i):
    d, rem = divmod(t, 86400)
    h, rem = divmod(rem, 3600)
    m, s = divmod(rem, 60)
    return ("2019 05 %02d %02d %02d %02d  %9.3f %9.3f %9.3f %6.2f %6.2f "
            "%8.3f %8.3f %8.3f %8.3f 12.61 315.4 4930.5012 N 02401.7700 E "
            "8 2 0\n" % (5 + d, h, m, s, 23466.5 + (i % 977) * 0.013,
                         -1234.25 + (i % 613) * 0.007, 43210.1 - (i % 401) * 0.011,
                         25.43, 24.12, -12.345 + (i % 97) * 0.1,
                         23.456 - (i % 89) * 0.1, -12.3 + (i % 53) * 0.2,
                         23.4 - (i % 71) * 0.2))


def generate(work):
    day = os.path.join(work, "day")
    hours = os.path.join(work, "hours")
    os.makedirs(day)
    os.makedirs(hours)
    lines = [lemi_line(t, t) for t in range(86400)]
    with open(os.path.join(day, "201905050000.TXT"), "w") as f:
        f.writelines(lines)
    for h in range(24):
        with open(os.path.join(hours, "20190505%02d00.TXT" % h), "w") as f:
            f.writelines(lines[h * 3600:(h + 1) * 3600])
    return day, hours


def best(cmd, prepare=None):
    times = []
    for _ in range(RUNS):
        if prepare:
            prepare()
        t0 = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t0)
    return min(times)


def peak_rss_kib(cmd, prepare):
    """The command's own peak resident set, from GNU time: the rusage of a
    child that Python forks also counts the interpreter copy it was before
    exec."""
    prepare()
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True)
    return int(r.stderr.strip().splitlines()[-1])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    mtconv = os.path.abspath(sys.argv[1])
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="mtconv-bench-")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    day, hours = generate(work)
    out = os.path.join(work, "out")

    def fresh():
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)

    day_file = os.path.join(day, "201905050000.TXT")
    size = os.path.getsize(day_file)
    t_cat = best(["cat", day_file])
    t_day = best([mtconv, day + "/", out + "/", "S01", "3"], fresh)
    t_hours = best([mtconv, hours + "/", out + "/", "S01", "3"], fresh)

    peak_kib = peak_rss_kib([mtconv, day + "/", out + "/", "S01", "3"], fresh)
    print("day file: %.1f MB, 86400 records" % (size / 1e6))
    print("cat                 %8.2f ms" % (t_cat * 1e3))
    print("mtconv, day file    %8.2f ms  (%.2f x cat)" % (t_day * 1e3, t_day / t_cat))
    print("mtconv, 24 files    %8.2f ms  (%.2f x the day file)" % (t_hours * 1e3, t_hours / t_day))
    print("mtconv peak memory  %8.1f MB  (%.2f x the file size)" % (peak_kib * 1024 / 1e6, peak_kib * 1024 / size))

    py = shutil.which("python3", path="/usr/bin") or sys.executable
    probe = subprocess.run([py, "-c", "import pandas"], capture_output=True)
    if probe.returncode != 0:
        print("pandas              not installed (apt-get install python3-pandas)")
        return
    script = os.path.join(work, "pandas_convert.py")
    with open(script, "w") as f:
        f.write(PANDAS_SCRIPT)
    t_pd = best([py, script, day_file, os.path.join(out, "pandas")], fresh)
    print("pandas              %8.2f ms  (mtconv is %.1f x faster)" % (t_pd * 1e3, t_pd / t_day))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
