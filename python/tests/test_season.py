"""A season of data sets on one grid: overlaps decided by the earliest
start, gaps NaN, unfinished data sets skipped."""

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import qvt
from conftest import program, write_set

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


def qvtinfo_coverage(*operands):
    """The coverage line of qvtinfo's season view of the operands."""
    run = subprocess.run([program("QVT_QVTINFO"), *map(str, operands)],
                         capture_output=True, text=True)
    assert run.returncode == 0 and run.stderr == "", run.stderr
    return next(line for line in run.stdout.splitlines() if line.startswith("coverage"))


def test_missing_seconds_inside_data_sets(season_dir):
    """A second counts once, however many channels miss it, and only in
    the data set that supplies it: b's second under a is a's to give."""
    write_set(season_dir, "S01_e", at(300), {"Bx": series(10, 5, [2]),
                                             "Ex": series(8, -5, [2, 5])})
    s = qvt.open_season(season_dir)
    # a: 10; b: 110 (its 70 lies under a); e: 302, 305 and 308, 309, which
    # Ex does not hold.
    assert s.missing_seconds == 6
    assert s.coverage == (200 + 10 - 6) / 310
    assert [ds.missing_seconds for ds in s.datasets] == [1, 2, 0, 0, 4]
    line = qvtinfo_coverage(season_dir)
    assert line == ("coverage  65.8% of 5m 10s, longest gap 50s (2019-06-08T00:02:30Z "
                    "to 2019-06-08T00:03:20Z), 6 missing seconds")
    assert f"{100 * s.coverage:.1f}%" in line


def test_coverage_is_whole_only_when_nothing_is_missing(tmp_path):
    write_set(tmp_path, "S01_a", at(0), {"Bx": series(10, 1), "Ex": series(10, 1)})
    write_set(tmp_path, "S01_b", at(10), {"Bx": series(10, 1), "Ex": series(10, 1)})
    s = qvt.open_season(tmp_path)
    assert (s.coverage, s.missing_seconds) == (1.0, 0)
    assert qvtinfo_coverage(tmp_path) == "coverage  100.0% of 20s, no gap"
    write_set(tmp_path, "S01_b", at(10), {"Bx": series(10, 1), "Ex": series(10, 1, [9])})
    s = qvt.open_season(tmp_path)
    assert (s.coverage, s.missing_seconds) == (0.95, 1)
    assert qvtinfo_coverage(tmp_path) == "coverage  95.0% of 20s, no gap, 1 missing second"


def test_mtconv_season_with_missing_seconds(examples_dir, tmp_path):
    """mtconv's data sets of the examples with a value field that is no
    number and a record taken out, beside the second file's 30 seconds
    without records: qvtinfo and the reader count the same seconds."""
    src = Path(os.environ["QVT_EXAMPLES"])
    lemi, out = tmp_path / "lemi", tmp_path / "qvt"
    lemi.mkdir()
    out.mkdir()
    for f in sorted(src.glob("*.TXT")):
        lines = f.read_text().splitlines(keepends=True)
        if f.name == "201905051200.TXT":
            lines[5] = lines[5].replace("21453", "2145x", 1)  # Bx alone
        if f.name == "201905051400.TXT":
            del lines[100]
        (lemi / f.name).write_text("".join(lines))
    subprocess.run([program("QVT_MTCONV"), "--report", str(tmp_path / "report.json"),
                    f"{lemi}/", f"{out}/", "S01", "3"], check=True, capture_output=True)
    s = qvt.open_season(out, station="S01")
    assert [ds.missing_seconds for ds in s.datasets] == [1, 30, 1]
    assert s.missing_seconds == 32 and s.coverage < 1
    line = qvtinfo_coverage(f"{out}/")
    assert line.endswith(", 32 missing seconds") and f"{100 * s.coverage:.1f}%" in line
    report = json.loads((tmp_path / "report.json").read_text())
    counted = {ds["base"]: ds.get("missing_seconds") for ds in report["data_sets"]}
    if None in counted.values():
        pytest.skip("mtconv's report counts no missing_seconds")
    assert counted == {ds.base: ds.missing_seconds for ds in s.datasets}


def write_station(folder, station, name, start):
    folder.mkdir(exist_ok=True)
    return write_set(folder, name, start, {"Bx": series(5, 1)}, site=station)


@pytest.mark.parametrize("layout,station,match", [
    ([], None, r"no data set in '.*'; no station found there$"),
    ([("", "S01")], "s01", r"no data set of station 's01' in '.*'; stations found: S01$"),
    ([("S01", "S01"), ("S02", "S02")], None,
     r"no data set in '.*'; stations found: S01, S02$"),
    ([("S01", "S01")], "S03", r"of station 'S03' in .*; stations found: S01$"),
])
def test_empty_season_names_what_it_found(tmp_path, layout, station, match):
    for sub, site in layout:
        write_station(tmp_path / sub if sub else tmp_path, site, f"{site}_a", at(0))
    with pytest.raises(qvt.FormatError, match=match):
        qvt.open_season(tmp_path, station=station)


def test_empty_season_of_paths_or_unfinished_data_sets(tmp_path):
    with pytest.raises(qvt.FormatError, match=r"no data set in the paths given"):
        qvt.open_season([])
    (tmp_path / "S01_e.qvt").write_bytes(b"")
    with pytest.raises(qvt.FormatError, match=r"\(1 unfinished data sets skipped\)"):
        qvt.open_season(tmp_path)
    with pytest.raises(qvt.FormatError, match="at least one data set"):
        qvt.Season([])


def test_station_folder_of_a_survey(tmp_path):
    """mtsurvey's layout, ROOT/STATION/, beside data sets in ROOT itself."""
    write_station(tmp_path / "S01", "S01", "S01_b", at(5))
    write_station(tmp_path / "S02", "S02", "S02_a", at(0))
    write_station(tmp_path, "S01", "S01_a", at(0))
    s = qvt.open_season(tmp_path, station="S01")
    assert [Path(ds.base).relative_to(tmp_path).as_posix() for ds in s.datasets] == [
        "S01_a", "S01/S01_b"]
    assert s.length == 10 and s.coverage == 1.0
