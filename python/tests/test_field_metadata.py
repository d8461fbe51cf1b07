"""The field's metadata as typed values: the station's elevation and
declination, each channel's azimuth, dipole length, sensor and response
(from its BASE.K.rsp file beside the header), read from what the converter
writes; a response file that cannot be read leaves the data set readable."""

import os
import subprocess

import numpy as np
import pytest

import qvt
from conftest import RSP, program, with_comments, write_set

def test_the_whole_vocabulary(field_set):
    ds = field_set
    assert (ds.elevation, ds.declination) == (2199.0, 5.25)
    bx, ex = ds.channel("Bx"), ds.channel("Ex")
    assert (bx.azimuth, ex.azimuth) == (10.0, 20.0)  # the rotations
    assert (bx.sensor, bx.sensor_serial, bx.dipole_length, bx.response) == \
           ("LEMI-120", "12", None, None)
    assert (ex.sensor, ex.dipole_length) == (None, 98.5)
    r = ex.response
    np.testing.assert_array_equal(r.frequency, [5.8e-06, 0.001, 0.5])
    np.testing.assert_array_equal(r.amplitude, [1, 0.999, 0.97])
    np.testing.assert_array_equal(r.phase_deg, [0.5, -3.25, -89.5])
    assert r.units == "mV/nT" and r.path.endswith("S01_a.2.rsp")
    z = r.complex()
    np.testing.assert_allclose(np.abs(z), r.amplitude)
    np.testing.assert_allclose(np.degrees(np.angle(z)), r.phase_deg)
    # What was there before stays as it was.
    assert ds.meta["declination"] == "5.25" and ex.meta["response"] == "S01_a.2.rsp"


@pytest.mark.parametrize("station, channel, height, want", [
    # (elevation, declination, dipole_length, sensor)
    ("", "", "", (None, None, None, None)),
    ("L no 1\ndeclination: east", "dipole_length: 100 m", "2199 m",
     (None, None, None, None)),                       # not numbers
    ("L no 1\ndeclination: nan", "dipole_length: inf", "-inf", (None, None, None, None)),
    ("L no 1\nDeclination: -3e0", "Dipole_Length:  1.5e2 \nSENSOR: x", " -12.5 ",
     (-12.5, -3.0, 150.0, "x")),                      # names as a sheet may spell them
    ("L no 1\ndeclination: 1\ndeclination: 2", "sensor: a\nsensor: ", "+.5",
     (0.5, 2.0, None, None)),                         # the last line wins, empty is none
])
def test_values_that_are_not_there_are_none(tmp_path, station, channel, height, want):
    base = write_set(tmp_path, "S01_a", "2019-05-05T12:00:00", {"Ex": [1.0]})
    ds = with_comments(base, station, {1: channel}, height=height)
    ex = ds.channel("Ex")
    assert (ds.elevation, ds.declination, ex.dipole_length, ex.sensor) == want


def fifo(path):
    os.mkfifo(path)


def folder(path):
    path.mkdir()


@pytest.mark.parametrize("name, content, points", [
    ("R.rsp", RSP, 3),
    ("R.rsp", b"1 2 3\r\n\r\n2 2 3\r\n", 2),            # CR-LF ends, an empty line
    ("R.rsp", b"1 2 3", 1),                              # no line end after the last
    ("R.rsp", b"\t+.5  1e-999\t-0 \n", 1),               # blanks and tabs; underflow 0
    ("R.rsp", b"1 1\x0b1\n", None),                       # only blanks and tabs separate
    ("R.rsp", None, None),                               # missing
    ("R.rsp", b"", None),                                # empty
    ("R.rsp", b"# frequency_hz amplitude phase_deg\n", None),  # no row
    ("R.rsp", b"1 2 x\n", None),                         # not a number
    ("R.rsp", b"1 2\n", None),                           # two numbers
    ("R.rsp", b"1 2 3 4\n", None),
    ("R.rsp", b"2 1 1\n1 1 1\n", None),                  # frequencies decreasing
    ("R.rsp", b"1 1 1\n1 1 1\n", None),                  # ... or repeated
    ("R.rsp", b"0 1 1\n", None),                         # not positive
    ("R.rsp", b"1 nan 1\n", None),
    ("R.rsp", b"1 1e999 1\n", None),                     # beyond the doubles
    ("R.rsp", fifo, None),                               # never opened for reading
    ("R.rsp", folder, None),
    ("../R.rsp", RSP, None),                             # not beside the header
])
def test_a_response_file_that_cannot_be_read_is_none(tmp_path, name, content, points):
    d = tmp_path / "d"
    d.mkdir()
    base = write_set(d, "S01_a", "2019-05-05T12:00:00", {"Ex": [1.0, 2.0]})
    target = d / name
    if callable(content):
        content(target)
    elif content is not None:
        target.write_bytes(content)
    ds = with_comments(base, "", {1: f"response: {name}"})
    r = ds.channel("Ex").response
    assert (None if r is None else len(r.frequency)) == points
    np.testing.assert_array_equal(ds.data("Ex"), [1.0, 2.0])  # still read


def test_the_converters_comment_lines(tmp_path):
    """The vocabulary as mtconv --sheet writes it today."""
    examples = os.environ.get("QVT_EXAMPLES")
    if not examples:
        pytest.skip("QVT_EXAMPLES does not name the examples folder")
    sheet = tmp_path / "sheet.csv"
    sheet.write_text("station,serial,declination,Ex_azimuth,Ex_dipole_length,"
                     "Bx_sensor,Bx_sensor_serial\n"
                     "S01,1025,4.5,12.5,98.5,LEMI-120,no 14\n")
    out = tmp_path / "out"
    out.mkdir()
    subprocess.run([program("QVT_MTCONV"), "--sheet", str(sheet), examples + "/",
                    str(out) + "/", "S01", "1"], capture_output=True, check=True)
    ds = qvt.open(out / "S01_201905051300")
    assert ds.declination == 4.5 and ds.elevation == float(ds.height)
    ex, bx = ds.channel("Ex"), ds.channel("Bx")
    assert (ex.azimuth, ex.dipole_length, bx.sensor, bx.sensor_serial) == \
           (12.5, 98.5, "LEMI-120", "no 14")
