"""What processing code takes from a data set: UTC times, positions in
degrees, windowed reads and the xarray form, on small data sets written
here."""

import math
import os
import subprocess
import sys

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


def _pandas_nat():
    try:
        import pandas as pd
    except ImportError:
        return np.datetime64("NaT")
    return pd.NaT


@pytest.mark.parametrize("bound", ["", " ", "NaT", np.datetime64("NaT"), np.datetime64("NaT", "us"),
                                   NAN, _pandas_nat()],
                         ids=["empty", "blank", "NaT text", "NaT", "NaT us", "NaN", "pandas NaT"])
@pytest.mark.parametrize("which", ["start", "end"])
def test_window_bound_that_is_no_time_names_the_argument(small, bound, which):
    # An empty or NaT bound is no time, not a bound left out (None).
    ds = qvt.open(small)
    season = qvt.open_season([small])
    for call in (lambda **w: ds.data("Bx", **w), ds.times,
                 lambda **w: season.data("Bx", **w)):
        with pytest.raises(ValueError, match=f"^{which} "):
            call(**{which: bound})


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


@pytest.mark.parametrize("code,dtype,invalid", [
    ("u2", "<u2", 0xFFFF), ("u3", None, 0xFFFFFF), ("u4", "<u4", 0xFFFFFFFF),
    ("f4", "<u4", 0x7F167699)])
def test_a_channel_reads_the_same_in_chunks_of_any_size(tmp_path, monkeypatch, code, dtype, invalid):
    # Chunks of 7 samples against one chunk for the whole channel: windows
    # that start and end inside a chunk, across several, and past either
    # end of the channel, which starts at index 3.
    rng = np.random.default_rng(7)
    n = 100
    stored = rng.integers(0, 0xFFFF, n, dtype=np.uint32)
    stored[[0, 6, 7, 50, n - 1]] = invalid
    if code == "f4":
        stored[1:-1] = np.where(stored[1:-1] == invalid, invalid,
                                rng.normal(0, 1000, n - 2).astype("<f4").view("<u4"))
    raw = (np.stack([stored & 0xFF, stored >> 8 & 0xFF, stored >> 16], 1).astype(np.uint8).tobytes()
           if dtype is None else stored.astype(dtype).tobytes())
    (tmp_path / "a.1").write_bytes(raw)
    (tmp_path / "a.qvt").write_bytes(
        b"#qvtTXT0[info] file{a}\n[c] channel{1} offset{3} length{100} code{%s} file{a.1}"
        b" scale{0.25} sensitivity{-3} base{17.5}\n[]" % code.encode())
    ds = qvt.open(tmp_path / "a")
    windows = [(0, 103), (3, 10), (5, 12), (9, 31), (-5, 200), (102, 103), (50, 50)]
    whole = {w: ds.read(1, *w) for w in windows}
    monkeypatch.setattr(qvt, "_CHUNK", 7)
    for w in windows:
        np.testing.assert_array_equal(ds.read(1, *w), whole[w], err_msg=str(w))
    x = whole[(0, 103)]
    assert np.isnan(x[:3]).all() and np.isnan(x[[3, 9, 10, 53, 102]]).all()
    assert np.isfinite(x[4:9]).all()


# A child reads a channel of 2**27 singles, a sparse file of 512 MiB of
# zero bytes with a value and a missing sample written in, under a cap on
# its address space: what it holds once the data set is open, and 1.2
# times the float64 result.
_CAPPED_READ = r"""
import resource, sys
sys.path.insert(0, sys.argv[1])
import numpy as np
import qvt
ds = qvt.open(sys.argv[2])
with open("/proc/self/status") as f:
    held = int(next(ln for ln in f if ln.startswith("VmSize:")).split()[1]) * 1024
cap = held + int(1.2 * 8 * ds.length)
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
if hard != resource.RLIM_INFINITY and hard < cap:
    print("no cap: the hard limit is lower")
    sys.exit(0)
try:
    resource.setrlimit(resource.RLIMIT_AS, (cap, hard))
except (ValueError, OSError) as e:
    print("no cap:", e)
    sys.exit(0)
x = ds.data(1)
# count_nonzero takes no memory of its own; NaN counts as nonzero.
print(x.size, np.count_nonzero(x), x[-1], np.isnan(x[x.size // 2]))
"""


def test_a_large_channel_reads_in_the_result_and_a_chunk(tmp_path):
    if not os.path.exists("/proc/self/status"):
        pytest.skip("needs /proc/self/status for the address space in use")
    n = 2**27
    with open(tmp_path / "big.1", "wb") as f:
        f.truncate(n * 4)
        f.seek(n // 2 * 4)
        f.write(b"\x99\x76\x16\x7f")
        f.seek((n - 1) * 4)
        f.write(np.float32(1.5).tobytes())
    (tmp_path / "big.qvt").write_bytes(
        b"#qvtTXT0[info] file{big}\n[c] channel{1} offset{0} length{%d} code{f4}"
        b" file{big.1} scale{2}\n[]" % n)
    module = os.path.dirname(os.path.abspath(qvt.__file__))
    r = subprocess.run([sys.executable, "-c", _CAPPED_READ, module, str(tmp_path / "big")],
                       capture_output=True, text=True, timeout=120)
    if r.stdout.startswith("no cap"):
        pytest.skip(r.stdout.strip())
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout.split() == [str(n), "2", "3.0", "True"]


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
