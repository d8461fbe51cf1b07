#!/usr/bin/env python3
"""mtsurvey killed while it re-converts a survey, then run again.

Two stations of twelve hourly files are converted plainly, then again
with `-r --max-gap 2h` (one data set a station), the second run killed
at a random moment of its first milliseconds (SIGKILL and SIGINT by
turns) and run once more. After that, each station's folder must hold
exactly its one run's data set, and `--status` must not call a station
unfinished. Prints the kills and the faults.

    python3 bench/soak/survey_kills.py --mtsurvey build/mtsurvey --kills 100

Python 3 standard library only; POSIX (signals, process groups).
"""

import argparse
import datetime
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time

LINE = ("  21453.738   1739.317  43616.264  21.40  24.57    22.956   -25.247"
        "    22.961   -26.822 12.17 179.3 5027.1234 N 03030.5678 E 2 09 0\n")


def make_survey(root):
    for station in ("S01", "S02"):
        folder = os.path.join(root, "LEMI", station)
        os.makedirs(folder)
        for h in range(12):
            t0 = datetime.datetime(2019, 5, 5, h)
            text = "".join((t0 + datetime.timedelta(seconds=s)).strftime(
                "%Y %m %d %H %M %S") + LINE for s in range(3600))
            with open(os.path.join(folder, t0.strftime("%Y%m%d%H00.TXT")), "w") as f:
                f.write(text)
    sheet = os.path.join(root, "sheet.csv")
    with open(sheet, "w") as f:
        f.write("station,input,components\nS01,LEMI/S01,3\nS02,LEMI/S02,3\n")
    return sheet


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mtsurvey", default="build/mtsurvey")
    ap.add_argument("--kills", type=int, default=100)
    ap.add_argument("--within", type=float, default=0.02,
                    help="seconds after the start the kill falls in")
    a = ap.parse_args()
    program = os.path.abspath(a.mtsurvey)
    random.seed(34)
    work = tempfile.mkdtemp(prefix="survey_kills_")
    try:
        sheet = make_survey(work)
        out = os.path.join(work, "R")
        faults = 0
        for trial in range(a.kills):
            shutil.rmtree(out, ignore_errors=True)
            subprocess.run([program, sheet, out], capture_output=True)
            runs = [program, "-r", "--max-gap", "2h", sheet, out]
            p = subprocess.Popen(runs, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
            time.sleep(random.uniform(0, a.within))
            try:
                os.killpg(p.pid, signal.SIGKILL if trial % 2 == 0 else signal.SIGINT)
            except ProcessLookupError:
                pass
            p.wait()
            subprocess.run(runs, capture_output=True)
            for station in ("S01", "S02"):
                sets = sorted(f for f in os.listdir(os.path.join(out, station))
                              if f.endswith(".qvt"))
                if sets != [station + "_201905050000.qvt"]:
                    faults += 1
                    print("trial", trial, station, sets)
            status = subprocess.run([program, "--status", sheet, out],
                                    capture_output=True, text=True).stdout
            if "not finished" in status:
                faults += 1
                print("trial", trial, status)
        print("kills %d, faults %d" % (a.kills, faults))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
