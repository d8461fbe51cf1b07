"""What the reader's tests share: the module from this source folder, the
built programs (paths from the environment, as CTest passes them), and the
data sets they write. Tests that need a program missing here are skipped."""

import csv
import io
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

# The module of this source folder, before any installed copy.
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import qvt  # noqa: E402 (the module of this folder, as inserted above)


def program(var):
    path = os.environ.get(var)
    if not path or not os.access(path, os.X_OK):
        pytest.skip(f"{var} does not name a built program")
    return path


@pytest.fixture(scope="session")
def fixture_dir(tmp_path_factory):
    """The data sets qvt_write_fixture writes with the C++ library, and the
    library's own decoding of each channel beside them."""
    d = tmp_path_factory.mktemp("fixture")
    subprocess.run([program("QVT_WRITE_FIXTURE"), str(d)], check=True,
                   stdout=subprocess.DEVNULL)
    return d


@pytest.fixture(scope="session")
def examples_dir(tmp_path_factory):
    """mtconv's data sets of the example files, all nine channels."""
    examples = os.environ.get("QVT_EXAMPLES")
    if not examples:
        pytest.skip("QVT_EXAMPLES does not name the examples folder")
    d = tmp_path_factory.mktemp("examples")
    run = subprocess.run([program("QVT_MTCONV"), examples + "/", str(d) + "/", "S01", "3"],
                         capture_output=True, text=True, check=True)
    assert run.stdout.count("Done!\n") == 3
    return d


def qvtinfo_csv(base):
    """qvtinfo --csv of a data set: (heading, times as datetime64[us],
    values as a float array with NaN for the empty fields)."""
    run = subprocess.run([program("QVT_QVTINFO"), "--csv", str(base)],
                         capture_output=True, text=True, check=True)
    rows = list(csv.reader(io.StringIO(run.stdout)))
    heading, body = rows[0], rows[1:]
    times = np.array([np.datetime64(r[0].rstrip("Z"), "us") for r in body])
    values = np.array([[float(x) if x else np.nan for x in r[1:]] for r in body])
    return heading, times, values.reshape(len(body), len(heading) - 1)


def qvtinfo_opens(header_path):
    """Whether the C++ reader opens the header: qvtinfo's exit status."""
    run = subprocess.run([program("QVT_QVTINFO"), str(header_path)],
                         capture_output=True, text=True)
    assert run.returncode in (0, 1), run.stderr
    return run.returncode == 0


def write_set(folder, name, start, channels, site="S01", sampling="1s",
              latitude="5027.1234 N", longitude="03030.5678 E"):
    """A small f4 data set written here: channels maps a name to its
    values (NaN for a missing sample), each from index 0; start is an ISO
    time. The base path comes back."""
    t = np.datetime64(start, "us").astype(object)
    date = t.strftime("%d.%m.%Y %H:%M:%S.%f")
    lines = [f"#qvtTXT0\n[info]\n file{{{name}}}\n date{{{date}}}\n sampling{{{sampling}}}\n"
             f" site{{{site}}}\n latitude{{{latitude}}}\n longitude{{{longitude}}}\n"]
    for k, (chan, values) in enumerate(channels.items(), 1):
        v = np.asarray(values, dtype=np.float64)
        stored = np.where(np.isnan(v), 2e38, v).astype("<f4")
        (Path(folder) / f"{name}.{k}").write_bytes(stored.tobytes())
        lines.append(f"[channel]\n channel{{{k}}} name{{{chan}}} unit{{nT}} code{{f4}}"
                     f" offset{{0}} length{{{v.size}}} rotation{{{k * 10}}}"
                     f" comment*{{sensor {k}\nline two}} file{{{name}.{k}}}\n")
    lines.append("[]\n")
    (Path(folder) / f"{name}.qvt").write_text("".join(lines))
    return Path(folder) / name


RSP = (b"# frequency_hz amplitude phase_deg\n# units: mV/nT\n"
       b"5.8e-06 1 0.5\n0.001 0.999 -3.25\n0.5 0.97 -89.5\n")


def with_comments(base, station, channels, height=None):
    """The header of write_set's data set with these comments: the
    station's, and each channel's by its number."""
    path = base.with_suffix(".qvt")
    text = path.read_text()
    for k, comment in channels.items():
        text = text.replace(f"comment*{{sensor {k}\nline two}}", f"comment*{{{comment}}}")
    info = f" comment*{{{station}}}\n"
    if height is not None:
        info += f" height{{{height}}}\n"
    text = text.replace("[channel]", info + "[channel]", 1)
    path.write_text(text)
    return qvt.open(base)


@pytest.fixture
def field_set(tmp_path):
    """A data set with the whole vocabulary of a station sheet and a
    response file for Ex."""
    base = write_set(tmp_path, "S01_a", "2019-05-05T12:00:00",
                     {"Bx": [1.0, np.nan, 3.0], "Ex": [4.0, 5.0, np.nan]})
    (tmp_path / "S01_a.2.rsp").write_bytes(RSP)
    return with_comments(
        base, "LEMI-424 no 1025\nsurvey: Carpathians 2019\noperator: O. Коваленко\n"
              "declination: 5.25",
        {1: "sensor: LEMI-120\nsensor_serial: 12",
         2: "dipole_length: 98.5\nresponse: S01_a.2.rsp"},
        height="2199.0")
