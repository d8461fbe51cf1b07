"""Data sets written by the C++ library and by mtconv, read back here and
compared with the library's own decoder and with qvtinfo --csv."""

import numpy as np
import pytest

import qvt
from conftest import qvtinfo_csv


def expected(path, length):
    v = np.fromfile(path, "<f8")
    assert v.size == length
    return v


@pytest.mark.parametrize("name", ["every_encoding", "long_sampling"])
def test_values_are_the_library_decoders(fixture_dir, name):
    ds = qvt.open(fixture_dir / name)
    assert ds.channels
    for c in ds.channels:
        want = expected(f"{fixture_dir / name}.expect.{c.number}", ds.length)
        got = ds.data(c.number)
        assert got.dtype == np.float64 and got.shape == (ds.length,)
        # Bit for bit, NaN where the library gives NaN.
        np.testing.assert_array_equal(got, want, err_msg=f"channel {c.number} {c.code}")


def test_every_encoding_header(fixture_dir):
    ds = qvt.open(str(fixture_dir / "every_encoding") + ".qvt")
    assert [c.code for c in ds.channels] == ["u2", "u3", "u4", "f4", "f4"]
    assert [c.name for c in ds.channels] == ["Bx", "By", "Bz", "Ex", "Ey"]
    assert ds.site == "S}01"
    assert ds.comment == "two\nlines }"
    assert ds.date == np.datetime64("2019-05-05T12:00:00.250000")
    assert ds.sampling == np.timedelta64(500_000, "us")
    by = ds.channel("By")
    assert (by.offset, by.scale, by.base) == (7, 0.001, -5.0)
    assert by.file == str(fixture_dir / "every_encoding.2")
    # The data set's length is the channels' largest end, whatever the
    # header's own length entry says (the library writes 0 there here).
    assert ds.length == max(c.offset + c.length for c in ds.channels)


def test_gap_offset_and_end_are_nan(fixture_dir):
    ds = qvt.open(fixture_dir / "every_encoding")
    bx = ds.data("Bx")  # 40 written, a gap of 9, 6 more
    assert not np.isnan(bx[:3]).any()
    assert np.isnan(bx[40:49]).all() and not np.isnan(bx[49:55]).all()
    by = ds.data(2)  # starts at index 7, its first value NaN
    assert np.isnan(by[:8]).all() and not np.isnan(by[8])
    assert np.isnan(by[7 + 25:]).all()
    ex = ds.data("Ex")
    assert np.isnan(ex[1]) and ex[2] == pytest.approx(-1e38, rel=1e-7)


@pytest.mark.parametrize("name", ["every_encoding", "long_sampling"])
def test_fixture_matches_qvtinfo_csv(fixture_dir, name):
    compare_with_csv(fixture_dir / name)


@pytest.mark.parametrize("name", ["S01_201905051200", "S01_201905051300", "S01_201905051400"])
def test_mtconv_output_matches_qvtinfo_csv(examples_dir, name):
    compare_with_csv(examples_dir / name)


def compare_with_csv(base):
    ds = qvt.open(base)
    heading, times, values = qvtinfo_csv(base)
    assert heading == ["time"] + [f"{c.name} [{c.unit}]" if c.unit else c.name
                                  for c in ds.channels]
    np.testing.assert_array_equal(ds.times(), times)
    for k, c in enumerate(ds.channels):
        # qvtinfo prints singles: compare after rounding to float32.
        got = ds.data(c).astype(np.float32)
        want = values[:, k].astype(np.float32)
        np.testing.assert_array_equal(got, want, err_msg=f"{base} channel {c.number}")


def test_mtconv_example_with_a_gap(examples_dir):
    ds = qvt.open(examples_dir / "S01_201905051300")
    assert ds.length == 900 and len(ds.channels) == 9
    assert ds.site == "S01" and ds.latitude == "5027.1234 N" and ds.height == "179.3"
    t = ds.times()
    assert t[0] == np.datetime64("2019-05-05T13:00:00") and t[-1] == np.datetime64("2019-05-05T13:14:59")
    bx = ds.data("Bx")
    missing = np.isnan(bx)
    assert missing.sum() == 30
    assert missing[360:390].all()  # 13:06:00 to 13:06:29
    assert float(np.float32(np.nanmin(bx))) == pytest.approx(21439.564, abs=5e-4)
    assert float(np.float32(np.nanmax(bx))) == pytest.approx(21442.773, abs=5e-4)


def test_long_sampling_times(fixture_dir):
    ds = qvt.open(fixture_dir / "long_sampling")
    t = ds.times()
    assert t[0] == np.datetime64("2020-02-29T23:59:59.999999")
    assert t[1] - t[0] == np.timedelta64(90, "s")
    assert t.dtype == np.dtype("datetime64[us]")
