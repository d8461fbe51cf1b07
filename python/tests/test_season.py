"""A season of data sets on one grid: overlaps decided by the earliest
start, gaps NaN, unfinished data sets skipped."""

import numpy as np
import pytest

import qvt
from conftest import write_set

T0 = np.datetime64("2019-06-08T00:00:00", "s")


def at(seconds):
    return str(T0 + np.timedelta64(seconds, "s"))


def series(n, value, missing=()):
    v = np.full(n, float(value))
    v[list(missing)] = np.nan
    return v


@pytest.fixture
def season_dir(tmp_path):
    """a: 0..99 (Bx missing at 10), b: 50..149 (starts inside a; Bx missing
    at 70, under a, and at 110), c: 120..129
    (inside b), d: 200..249 after a gap of 50; each data set's values are
    its own number, so the supplier of every second shows."""
    write_set(tmp_path, "S01_a", at(0), {"Bx": series(100, 1, [10]), "Ex": series(100, -1)})
    write_set(tmp_path, "S01_b", at(50), {"Bx": series(100, 2, [20, 60]), "Ex": series(100, -2)})
    write_set(tmp_path, "S01_c", at(120), {"Bx": series(10, 3), "Ex": series(10, -3)})
    write_set(tmp_path, "S01_d", at(200), {"Bx": series(50, 4), "Ex": series(50, -4)})
    return tmp_path


def test_season_with_an_overlap_and_a_gap(season_dir):
    s = qvt.open_season(season_dir)
    assert [ds.base.rsplit("/", 1)[1] for ds in s.datasets] == ["S01_a", "S01_b", "S01_c", "S01_d"]
    t = s.times()
    assert s.length == 250 and t[0] == T0 and t[-1] == T0 + np.timedelta64(249, "s")
    assert np.all(np.diff(t) == np.timedelta64(1, "s"))  # no time twice
    bx = s.data("Bx")
    # a supplies 0..99 (its missing sample kept, and b's at 70 hidden), b
    # 100..149 (its missing sample at 110 kept), c nothing, the gap
    # 150..199 is NaN, d 200..249.
    want = np.concatenate([series(100, 1, [10]), series(50, 2, [10]), np.full(50, np.nan),
                           series(50, 4)])
    np.testing.assert_array_equal(bx, want)
    assert int(np.isnan(bx).sum()) == 52
    assert [(o.first.rsplit("/", 1)[1], o.second.rsplit("/", 1)[1], o.start, o.end)
            for o in s.overlaps] == [
        ("S01_a", "S01_b", T0 + np.timedelta64(50, "s"), T0 + np.timedelta64(99, "s")),
        ("S01_b", "S01_c", T0 + np.timedelta64(120, "s"), T0 + np.timedelta64(129, "s")),
    ]
    # A window of the season reads the same samples.
    np.testing.assert_array_equal(s.data("Ex", start=at(95), end=at(205)), s.data("Ex")[95:206])


def test_season_frames_have_one_row_a_second(season_dir):
    s = qvt.open_season(season_dir)
    pd = pytest.importorskip("pandas")
    df = s.to_pandas()
    assert df.index.is_unique and str(df.index.tz) == "UTC" and len(df) == 250
    assert df["Bx"].isna().sum() == 52
    assert df.loc[pd.Timestamp(at(120) + "Z"), "Ex"] == -2.0
    pytest.importorskip("xarray")
    x = s.to_xarray()
    assert x.sizes["time"] == 250 and list(x.data_vars) == ["Bx", "Ex"]
    np.testing.assert_array_equal(x["Bx"].values, df["Bx"].to_numpy())
    assert x.attrs["site"] == "S01" and x["Bx"].attrs["units"] == "nT"


def test_equal_starts_go_by_path_order(tmp_path):
    a = write_set(tmp_path, "x", at(0), {"Bx": series(5, 1)})
    b = write_set(tmp_path, "y", at(0), {"Bx": series(8, 2)})
    np.testing.assert_array_equal(qvt.open_season([b, a]).data("Bx"), series(8, 2))
    np.testing.assert_array_equal(qvt.open_season([a, b]).data("Bx"),
                                  np.r_[series(5, 1), series(3, 2)])


def test_unfinished_listed_and_skipped_other_station_left_out(season_dir):
    (season_dir / "S01_e.qvt").write_bytes(b"")  # a stopped conversion
    (season_dir / "S01_e.1").write_bytes(b"\0" * 40)
    write_set(season_dir, "S02_a", at(300), {"Bx": series(5, 9), "Ex": series(5, 9)}, site="S02")
    s = qvt.open_season(season_dir, station="S01")
    assert s.unfinished == [str(season_dir / "S01_e.qvt")]
    assert len(s.datasets) == 4 and s.length == 250
    everything = qvt.open_season(season_dir)
    assert everything.length == 305 and len(everything.datasets) == 5


@pytest.mark.parametrize("other,match", [
    (dict(sampling="2s"), "sampling"),
    (dict(channels={"Bx": [1.0], "Ey": [1.0]}), "channels"),
    (dict(start=at(0) + ".5"), "grid"),
])
def test_sets_that_share_no_grid_are_refused(tmp_path, other, match):
    write_set(tmp_path, "a", at(0), {"Bx": [1.0], "Ex": [1.0]})
    write_set(tmp_path, "b", other.get("start", at(10)),
              other.get("channels", {"Bx": [1.0], "Ex": [1.0]}),
              sampling=other.get("sampling", "1s"))
    with pytest.raises(qvt.FormatError, match=match):
        qvt.open_season(tmp_path)


def test_empty_season(tmp_path):
    s = qvt.open_season(tmp_path)
    assert s.datasets == [] and s.length == 0 and s.times().size == 0
