"""A recording without GPS takes its position from the station sheet, and
both readers show it as they show a recorded one; without a sheet it has
none, which reads as no position, never as 0° 0°."""

import math
import subprocess
from pathlib import Path

import pytest

import qvt
from conftest import program

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "201905051300.TXT"


def convert(tmp_path, sheet_rows=None):
    """The 13:00 example cut to the logger's 16 fields of a line without GPS,
    converted (with a sheet of `sheet_rows` when given): its data set."""
    inp, out = tmp_path / "in", tmp_path / "out"
    inp.mkdir()
    out.mkdir()
    lines = [" ".join(line.split()[:16]) for line in EXAMPLE.read_text().splitlines()]
    (inp / EXAMPLE.name).write_text("\n".join(lines) + "\n")
    options = []
    if sheet_rows:
        sheet = tmp_path / "stations.csv"
        sheet.write_text("\n".join(sheet_rows) + "\n")
        options = ["--sheet", str(sheet)]
    subprocess.run([program("QVT_MTCONV"), "-q", *options, f"{inp}/", f"{out}/", "S01", "0"],
                   capture_output=True, text=True, check=True)
    return out / "S01_201905051300"


def qvtinfo_position(base):
    run = subprocess.run([program("QVT_QVTINFO"), str(base)],
                         capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()
    at = next(i for i, line in enumerate(lines) if line.startswith("position"))
    return [lines[at].split(None, 1)[1].strip(), lines[at + 1].strip()]


def test_a_sheet_position_reads_as_a_recorded_one(tmp_path):
    base = convert(tmp_path, ["station,latitude,longitude,elevation",
                              "S01,-34.0807,107.21408,2199"])
    ds = qvt.open(base)
    assert (ds.latitude, ds.longitude, ds.height) == ("3404.84200 S", "10712.84480 E", "2199.0")
    assert ds.latitude_deg == pytest.approx(-34.0807)
    assert ds.longitude_deg == pytest.approx(107.21408)
    assert ds.elevation == 2199.0
    assert qvtinfo_position(base) == [
        "latitude 3404.84200 S, longitude 10712.84480 E, height 2199.0",
        "-34.080700, 107.214080 (decimal degrees)"]


def test_no_position_is_none_not_zero(tmp_path):
    ds = qvt.open(convert(tmp_path))
    assert math.isnan(ds.latitude_deg) and math.isnan(ds.longitude_deg)
    assert ds.elevation is None
