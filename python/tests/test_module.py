"""The module's surface beyond reading: pandas, and its version."""

import os
import sys

import numpy as np
import pytest

import qvt


def test_to_pandas(fixture_dir):
    pd = pytest.importorskip("pandas")
    ds = qvt.open(fixture_dir / "every_encoding")
    df = ds.to_pandas()
    assert list(df.columns) == [c.name for c in ds.channels]
    assert isinstance(df.index, pd.DatetimeIndex) and df.index.name == "time"
    assert df.index[1] - df.index[0] == pd.Timedelta(milliseconds=500)
    np.testing.assert_array_equal(df["By"].to_numpy(), ds.data("By"))


def test_to_pandas_without_pandas(fixture_dir, monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)  # import fails
    ds = qvt.open(fixture_dir / "long_sampling")
    with pytest.raises(ImportError, match="to_pandas needs pandas"):
        ds.to_pandas()
    assert ds.data("Te").size == ds.length  # numpy alone still reads


def test_version_is_the_projects():
    want = os.environ.get("MTCONV_VERSION")
    if not want:
        pytest.skip("MTCONV_VERSION not given (CTest passes the project's version)")
    assert qvt.__version__ == want
