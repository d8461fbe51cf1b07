"""to_xarray() laid out as CF-1.8 has a single station's time series, and
its netCDF file read back by xarray with the same values, times, missing
samples and attributes: with netCDF4 and with scipy, each where it is
installed."""

import importlib
import sys

import numpy as np
import pytest

import qvt
from conftest import with_comments, write_set

xr = pytest.importorskip("xarray")


def installed(module):
    try:
        importlib.import_module(module)
    except ImportError:
        return False
    return True


ENGINES = [pytest.param(engine, marks=pytest.mark.skipif(
               not installed(module), reason=f"{module} is not installed (apt-get "
                                             f"install {package})"), id=engine)
           for engine, module, package in (("netcdf4", "netCDF4", "python3-netcdf4"),
                                           ("scipy", "scipy.io", "python3-scipy"))]

TIME_UNITS = "seconds since 1970-01-01 00:00:00 UTC"


def test_the_cf_layout(field_set):
    x = field_set.to_xarray()
    assert (x.attrs["Conventions"], x.attrs["featureType"]) == ("CF-1.8", "timeSeries")
    # The station's terms beside the attributes there were before.
    assert {k: x.attrs[k] for k in ("site", "height", "serial", "survey", "operator",
                                    "declination")} == {
        "site": "S01", "height": "2199.0", "serial": "1025", "survey": "Carpathians 2019",
        "operator": "O. Коваленко", "declination": 5.25}
    coords = {k: (float(x[k]), x[k].attrs["units"]) for k in ("latitude", "longitude",
                                                              "elevation")}
    assert coords == {"latitude": (pytest.approx(50.452056666666664), "degrees_north"),
                      "longitude": (pytest.approx(30.509463333333333), "degrees_east"),
                      "elevation": (2199.0, "m")}
    assert x["station"].item() == "S01" and x["station"].attrs["cf_role"] == "timeseries_id"
    assert x["time"].encoding["units"] == TIME_UNITS
    bx, ex = x["Bx"].attrs, x["Ex"].attrs
    assert (bx["units"], bx["qvt_units"], bx["long_name"]) == \
           ("nT", "nT", "magnetic field, x component")
    assert (bx["sensor"], bx["sensor_serial"], bx["measurement_azimuth"]) == ("LEMI-120", "12", 10.0)
    # None is left out: Bx has no dipole length, no response.
    assert not {"dipole_length", "response_frequency", "response_units"} & set(bx)
    assert (ex["dipole_length"], ex["response_units"]) == (98.5, "mV/nT")
    np.testing.assert_array_equal(ex["response_frequency"], [5.8e-06, 0.001, 0.5])
    np.testing.assert_array_equal(ex["response_phase_deg"], [0.5, -3.25, -89.5])


@pytest.mark.parametrize("name, unit, cf", [
    ("Bx", "nT", "nT"), ("Ex2", "mV/km", "mV/km"), ("Te", "deg", "degC"),
    ("Tf", "deg", "degC"), ("Ubat", "V", "V"), ("Nsat", "", "1"), ("Fix", "", "1"),
])
def test_units_in_udunits_form(tmp_path, name, unit, cf):
    base = write_set(tmp_path, "S01_a", "2019-05-05T12:00:00", {name: [1.0]})
    header = base.with_suffix(".qvt")
    header.write_text(header.read_text().replace("unit{nT}", f"unit{{{unit}}}"))
    attrs = qvt.open(base).to_xarray()[name].attrs
    assert (attrs["units"], attrs["qvt_units"]) == (cf, unit)


def same_attrs(a, b):
    assert set(a) == set(b)
    for k in a:
        if isinstance(a[k], np.ndarray) or isinstance(b[k], np.ndarray):
            np.testing.assert_array_equal(np.asarray(a[k]), np.asarray(b[k]), err_msg=k)
        elif isinstance(a[k], float) and np.isnan(a[k]):
            assert np.isnan(b[k]), k
        else:
            assert a[k] == b[k], k


def round_trip(x, path, engine):
    back = xr.open_dataset(path, engine=engine)
    back.load()
    back.close()
    assert back["time"].encoding["units"] == TIME_UNITS
    np.testing.assert_array_equal(back["time"].values, x["time"].values)
    same_attrs(x.attrs, back.attrs)
    assert list(back.data_vars) == list(x.data_vars)
    for name in list(x.data_vars) + ["latitude", "longitude", "elevation"]:
        np.testing.assert_array_equal(back[name].values, x[name].values)  # NaN in place
        same_attrs(x[name].attrs, back[name].attrs)
    assert back["station"].item() == x["station"].item()
    return back


@pytest.mark.parametrize("engine", ENGINES)
def test_a_data_set_round_trip(field_set, tmp_path, engine):
    path = tmp_path / "S01.nc"
    field_set.to_netcdf(path, engine=engine)
    back = round_trip(field_set.to_xarray(), path, engine)
    assert np.isnan(back["Ex"].values[2]) and np.isnan(back["Bx"].values[1])


@pytest.mark.parametrize("engine", ENGINES)
def test_a_season_without_a_position_round_trip(tmp_path, engine):
    write_set(tmp_path, "S02_a", "2019-05-05T12:00:00", {"Bx": [1.0, np.nan]},
              site="S02", latitude="", longitude="")
    write_set(tmp_path, "S02_b", "2019-05-05T12:00:04", {"Bx": [3.0]},
              site="S02", latitude="", longitude="")
    season = qvt.open_season(tmp_path)
    path = tmp_path / "S02.nc"
    season.to_netcdf(path, engine=engine)
    back = round_trip(season.to_xarray(), path, engine)
    np.testing.assert_array_equal(back["Bx"].values, [1.0, np.nan, np.nan, np.nan, 3.0])
    assert np.isnan(float(back["latitude"])) and np.isnan(float(back["elevation"]))
    assert "declination" not in back.attrs


def test_the_engine_by_default_and_none(field_set, tmp_path, monkeypatch):
    if installed("netCDF4") or installed("scipy.io"):
        field_set.to_netcdf(tmp_path / "a.nc")
        assert xr.open_dataset(tmp_path / "a.nc")["Bx"].attrs["units"] == "nT"
    monkeypatch.setitem(sys.modules, "netCDF4", None)
    monkeypatch.setitem(sys.modules, "scipy.io", None)
    with pytest.raises(ImportError, match="to_netcdf needs netCDF4 or scipy"):
        field_set.to_netcdf(tmp_path / "b.nc")
    assert not (tmp_path / "b.nc").exists()


@pytest.mark.parametrize("engine", ENGINES)
def test_bytes_that_are_not_utf8(tmp_path, engine):
    """A sheet saved in Latin-1 gives a comment that is no UTF-8: netCDF
    holds U+FFFD in place of such a byte, and the rest as it is."""
    base = write_set(tmp_path, "S01_a", "2019-05-05T12:00:00", {"Bx": [1.0]})
    header = base.with_suffix(".qvt")
    header.write_bytes(header.read_bytes()
                       .replace(b"comment*{sensor 1", b"comment*{sensor: Kr\xf6ger")
                       .replace(b"[channel]", b" comment*{LEMI-424 no 1\noperator: "
                                b"\xc9. Kovalenko}\n[channel]", 1))
    ds = qvt.open(base)
    ds.to_netcdf(tmp_path / "a.nc", engine=engine)
    back = xr.open_dataset(tmp_path / "a.nc", engine=engine)
    assert back.attrs["operator"] == "\ufffd. Kovalenko"
    assert back["Bx"].attrs["sensor"] == "Kr\ufffdger"
    assert ds.to_xarray().attrs["operator"] == "\udcc9. Kovalenko"  # kept as read
