"""From a station sheet with the whole field vocabulary to a CF netCDF file:
mtconv converts the 13:00 example with the sheet of
tests/golden/sheet/vocabulary/ (a JSON calibration for Bx, a text table
for Ex and Ey), and what it wrote reads back typed, in qvtinfo's summary
and through a netCDF file."""

import importlib
import subprocess
from pathlib import Path

import numpy as np
import pytest

import qvt
from conftest import program

VOCABULARY = Path(__file__).resolve().parents[2] / "tests" / "golden" / "sheet" / "vocabulary"


@pytest.fixture(scope="module")
def converted(tmp_path_factory):
    examples = Path(__file__).resolve().parents[2] / "examples"
    out = tmp_path_factory.mktemp("vocabulary")
    subprocess.run([program("QVT_MTCONV"), "-q", "--sheet", str(VOCABULARY / "stations.csv"),
                    f"{examples}/", f"{out}/", "S01", "1"],
                   capture_output=True, text=True, check=True)
    return out / "S01_201905051300"


def table(path):
    rows = [line.split() for line in Path(path).read_text().splitlines()
            if not line.startswith("#")]
    return np.array(rows, dtype=float).T


def test_the_sheet_reads_back_typed(converted):
    ds = qvt.open(converted)
    assert (ds.elevation, ds.declination) == (179.3, 7.9)
    bx, ex, ey = ds.channel("Bx"), ds.channel("Ex"), ds.channel("Ey")
    assert (bx.azimuth, bx.sensor, bx.sensor_serial, bx.dipole_length) == (0.0, "LEMI-120", "12", None)
    assert (ex.azimuth, ex.dipole_length, ex.sensor, ex.sensor_serial) == (12.5, 100.0, "Pb-PbCl2", "E-7")
    assert (ey.azimuth, ey.dipole_length) == (102.5, 98.5)
    # The copies beside the data set, as the converter wrote them.
    for channel, k in ((bx, 1), (ex, 4)):
        f, a, p = table(VOCABULARY / f"S01_201905051300.{k}.rsp")
        np.testing.assert_array_equal(channel.response.frequency, f)
        np.testing.assert_array_equal(channel.response.amplitude, a)
        np.testing.assert_array_equal(channel.response.phase_deg, p)
    assert bx.response.units == "[ mV/nT ]"
    assert ds.channel("By").response is None


def test_qvtinfo_tells_each_response(converted):
    run = subprocess.run([program("QVT_QVTINFO"), str(converted)],
                         capture_output=True, text=True, check=True)
    lines = [line.strip() for line in run.stdout.splitlines()
             if line.strip().startswith("response:") and "points" in line]
    assert lines == ["response: 5 points, 5.8e-06-0.5 Hz",
                     "response: 4 points, 0.0001-1 Hz",
                     "response: 4 points, 0.0001-1 Hz"], run.stdout


@pytest.mark.parametrize("engine, module", [("netcdf4", "netCDF4"), ("scipy", "scipy.io")])
def test_a_cf_netcdf_file_keeps_it(converted, tmp_path, engine, module):
    xr = pytest.importorskip("xarray")
    try:
        importlib.import_module(module)
    except ImportError:
        pytest.skip(f"{module} is not installed")
    ds = qvt.open(converted)
    path = tmp_path / "s01.nc"
    ds.to_netcdf(path, engine=engine)
    with xr.open_dataset(path, engine=engine) as back:
        assert back.attrs["Conventions"] == "CF-1.8"
        assert float(back["elevation"]) == 179.3
        ex = back["Ex"]
        assert (ex.attrs["dipole_length"], ex.attrs["measurement_azimuth"], ex.attrs["sensor"]) == \
               (100.0, 12.5, "Pb-PbCl2")
        np.testing.assert_array_equal(ex.attrs["response_frequency"], ds.channel("Ex").response.frequency)
        np.testing.assert_array_equal(back["Bx"].values, ds.data("Bx"))
