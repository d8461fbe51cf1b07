"""What processing code takes from a data set: UTC times, positions in
degrees, windowed reads and the xarray form, on small data sets written
here."""

import math
import os
import subprocess

import numpy as np
import pytest

import qvt
from conftest import program, write_set

NAN = float("nan")


@pytest.fixture
def small(tmp_path):
    """Ten samples from 2019-06-08T03:20:00Z, Bx missing at index 3."""
    bx = np.arange(10.0)
    bx[3] = np.nan
    return write_set(tmp_path, "S01_a", "2019-06-08T03:20:00",
                     {"Bx": bx, "Ex": -np.arange(10.0)})


def test_times_are_utc_in_numpy_and_pandas(small):
    ds = qvt.open(small)
    t = ds.times()
    assert t.dtype == np.dtype("datetime64[us]")
    assert t[0] == np.datetime64("2019-06-08T03:20:00")
    pd = pytest.importorskip("pandas")
    df = ds.to_pandas()
    assert str(df.index.tz) == "UTC" and df.index.name == "time"
    assert df.index[0] == pd.Timestamp("2019-06-08T03:20:00Z")
    # Comparing with a naive time now fails loudly instead of silently
    # meaning local time; the aware one finds the row.
    assert df.loc[pd.Timestamp("2019-06-08T03:20:04Z"), "Bx"] == 4.0
    with pytest.raises(TypeError):
        df.index[0] < pd.Timestamp("2019-06-08T03:20:00")  # noqa: B015


POSITIONS = [
    # latitude text, longitude text, degrees (NaN: no position)
    ("5027.1234 N", "03030.5678 E", 50.452056666666664, 30.509463333333333),
    ("5027.1234 S", "03030.5678 W", -50.452056666666664, -30.509463333333333),
    ("  5027 n  ", "18000.0000 e", 50.45, 180.0),
    ("0000.0000 S", "00000.0 E", 0.0, 0.0),
    ("5027.1234 E", "03030.5678 N", NAN, NAN),   # hemisphere of the other axis
    ("9100.0000 N", "18000.0001 E", NAN, NAN),   # beyond the pole, the date line
    ("5060.0000 N", "50.45 E", NAN, NAN),        # 60 minutes; plain degrees
    ("5027.1234", "03030.5678 E x", NAN, NAN),   # no hemisphere; text behind it
    ("", "123456.0 E", NAN, NAN),                # empty; six degree digits
]


@pytest.mark.parametrize("lat,lon,want_lat,want_lon", POSITIONS)
def test_position_in_degrees_as_qvtinfo_shows_it(tmp_path, lat, lon, want_lat, want_lon):
    base = write_set(tmp_path, "p", "2019-06-08T03:20:00", {"Bx": [1.0]},
                     latitude=lat, longitude=lon)
    ds = qvt.open(base)
    for got, want in ((ds.latitude_deg, want_lat), (ds.longitude_deg, want_lon)):
        assert (math.isnan(got) and math.isnan(want)) or got == pytest.approx(want, abs=1e-12)
    if "QVT_QVTINFO" not in os.environ:
        return
    out = subprocess.run([program("QVT_QVTINFO"), str(base)], capture_output=True,
                         text=True, check=True).stdout
    shown = [ln for ln in out.splitlines() if ln.endswith("(decimal degrees)")]
    if math.isnan(want_lat) and math.isnan(want_lon):
        assert not shown
        return
    text = shown[0].split("(")[0].strip()
    lat_text, lon_text = (s.strip() for s in text.split(","))
    for got, qt in ((ds.latitude_deg, lat_text), (ds.longitude_deg, lon_text)):
        if math.isnan(got):
            assert not qt.replace(".", "").replace("-", "").isdigit()
        else:
            assert f"{got + 0.0:.6f}" == qt


WINDOWS = [
    # start, end, indices lo .. hi-1
    ("2019-06-08T03:20:02Z", "2019-06-08T03:20:05Z", 2, 6),   # both ends included
    ("2019-06-08T03:20:01.5Z", "2019-06-08T03:20:05.9", 2, 6),  # between samples
    (np.datetime64("2019-06-08T03:20:08"), None, 8, 10),
    (None, np.datetime64("2019-06-08T03:20:00.000001"), 0, 1),
    ("2019-06-08T03:19:00+00:00", "2019-06-08T03:30:00Z", 0, 10),  # wider than the set
    ("2019-06-09T00:00:00Z", None, 10, 10),                  # after it: nothing
    ("2019-06-08T03:20:05Z", "2019-06-08T03:20:04Z", 5, 5),  # reversed: nothing
]


@pytest.mark.parametrize("start,end,lo,hi", WINDOWS)
def test_window_reads_those_samples(small, start, end, lo, hi):
    ds = qvt.open(small)
    np.testing.assert_array_equal(ds.data("Bx", start=start, end=end), ds.data("Bx")[lo:hi])
    np.testing.assert_array_equal(ds.times(start=start, end=end), ds.times()[lo:hi])
    if hi > lo:
        pytest.importorskip("xarray")
        x = ds.to_xarray(start=start, end=end)
        assert x.sizes["time"] == hi - lo


def test_window_start_that_is_no_time(small):
    with pytest.raises(ValueError, match="ISO 8601"):
        qvt.open(small).data("Bx", start="08.06.2019 03:20:00")


def _bytes_read():
    with open("/proc/self/io") as f:
        return int(next(ln for ln in f if ln.startswith("rchar:")).split()[1])


def test_windowed_read_leaves_the_rest_of_the_file_unread(tmp_path):
    if not os.path.exists("/proc/self/io"):
        pytest.skip("needs /proc/self/io to count the bytes read")
    n = 2_000_000  # 8 MB of singles
    base = write_set(tmp_path, "big", "2019-06-08T00:00:00",
                     {"Bx": np.arange(n, dtype=np.float64) % 1000})
    ds = qvt.open(base)
    before = _bytes_read()
    part = ds.data("Bx", start="2019-06-08T12:00:00Z", end="2019-06-08T12:00:59Z")
    read = _bytes_read() - before
    assert part.size == 60 and part[0] == 43200 % 1000
    assert read < 64 * 1024, f"{read} bytes read for 240 bytes of samples"


def test_to_xarray_variables_and_attributes(small):
    pytest.importorskip("xarray")
    ds = qvt.open(small)
    x = ds.to_xarray()
    assert list(x.data_vars) == ["Bx", "Ex"]
    np.testing.assert_array_equal(x["Bx"].values, ds.data("Bx"))
    assert int(np.isnan(x["Bx"].values).sum()) == 1
    np.testing.assert_array_equal(x["time"].values, ds.times().astype("datetime64[ns]"))
    assert x["time"].attrs["time_zone"] == "UTC"
    bx = x["Bx"].attrs
    assert (bx["units"], bx["rotation"], bx["comment"], bx["channel"]) == \
           ("nT", 10.0, "sensor 1\nline two", 1)
    assert x.attrs["site"] == "S01"
    assert x.attrs["latitude"] == pytest.approx(50.452056666666664)
    assert x.attrs["longitude"] == pytest.approx(30.509463333333333)
    assert x.attrs["sampling_interval"] == 1.0


def test_without_xarray(small, monkeypatch):
    import sys
    monkeypatch.setitem(sys.modules, "xarray", None)
    with pytest.raises(ImportError, match="to_xarray needs xarray"):
        qvt.open(small).to_xarray()
