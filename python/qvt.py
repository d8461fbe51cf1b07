"""Read QVT data sets (as mtconv writes them) into numpy.

A QVT data set is a small text header, ``BASE.qvt``, and one headerless
little-endian binary file per channel, ``BASE.1``, ``BASE.2``, ...::

    import qvt
    ds = qvt.open("out/S01_201905051300")      # ".qvt" may be given or not
    bx = ds.data("Bx")                         # float64, NaN where missing
    t = ds.times()                             # datetime64[us], UTC
    part = ds.data("Bx", start="2019-05-05T13:05:00Z", end="2019-05-05T13:10:00Z")
    df = ds.to_pandas()                        # needs pandas; UTC index
    xr = ds.to_xarray()                        # needs xarray; CF-1.8 layout
    ds.to_netcdf("S01.nc")                     # needs netCDF4 or scipy too
    ex = ds.channel("Ex")                      # ex.azimuth, ex.dipole_length,
    ex.response                                # ... and its response file's table
    season = qvt.open_season("out/", station="S01")   # every data set, one grid
    survey = qvt.open_survey("qvt/")           # mtsurvey's folder, by station
    survey.common_windows(min_stations=2, min_length="1h")
    season.coverage, season.missing_seconds           # as qvtinfo's season line

This module is a second reader of the format beside the C++ library in
qvt/: a header it opens, the library opens too, and what the library
refuses (a channel file outside the header's folder, an unknown magic or
sample code, a header without its end line) raises FormatError here, as
does what qvtinfo refuses to go through (a FIFO or a device in place of
a file, a channel file shorter than its header says, sample times that
are no dates). No input raises anything but FormatError, or OSError from
the file system: sizes and file kinds are checked before anything is
opened or allocated. The
values come out as the library's decoder gives them, in double precision:
(s - centre) * scale * sensitivity + base for u2/u3/u4 and
v * scale * sensitivity + base for f4.

Every time is UTC: the logger keeps GPS time and the header holds it
as it is. numpy's datetime64 has no time zone, so times() and the
xarray coordinate are naive values that mean UTC; to_pandas() gives a
timezone-aware UTC index.

Only numpy is needed; pandas only for to_pandas(), xarray only for
to_xarray(), and netCDF4 or scipy beside it for to_netcdf().
"""

import io
import math
import os
import re
import stat
from dataclasses import dataclass, field
from typing import List, Optional, Union

import numpy as np

__all__ = ["open", "open_season", "open_survey", "Dataset", "Season", "Overlap",
           "Channel", "Response", "Survey", "Window", "FormatError", "CODES"]
__version__ = "1.0.0"

# Sample encodings by name: (numpy dtype of one stored sample, bytes per
# sample, centre code, invalid code). u3 has no numpy type and is put
# together from its three bytes. txt is a name a header may carry, with no
# binary data file.
CODES = ("u2", "u3", "u4", "f4", "txt")
_ENCODINGS = {
    "u2": ("<u2", 2, 32767.0, 0xFFFF),
    "u3": (None, 3, 8388607.0, 0xFFFFFF),
    "u4": ("<u4", 4, 2147483647.0, 0xFFFFFFFF),
    "f4": ("<f4", 4, 0.0, 0x7F167699),  # the single 2e38, bytes 99 76 16 7F
}

_MAGIC = b"#qvtTXT0"
_MAGIC_COMPRESSED = b"#qvtBZ20"
_EXT = ".qvt"

_US_PER_SECOND = 1_000_000
_US_PER_MINUTE = 60 * _US_PER_SECOND
_US_PER_HOUR = 60 * _US_PER_MINUTE
_US_PER_DAY = 24 * _US_PER_HOUR
_INT_MAX = 2**31 - 1
_INT64_MAX = 2**63 - 1
# Header dates count days from 1 March of year 0; numpy from 1 January 1970.
_DAYS_TO_1970 = 719468

# The largest header read: a header is text of a few kilobytes, and even
# 100,000 channel sections stay below this. A bigger file is refused
# before it is read, not read until memory runs out.
_HEADER_MAX = 64 * 1024 * 1024
# Samples one read may give at most (2 GiB of float64): a header may put a
# channel's few samples two billion indices from the start, and the NaN
# before them would take 16 GiB. A bigger window is refused before
# anything is allocated; read a window of it (start, end).
max_samples = 2**28
# Samples decoded at a time: a channel is read into its float64 result a
# chunk at a time, so that reading one takes the result and a few MiB
# more, not several times the result in temporaries.
_CHUNK = 2**18

_SPACE = frozenset(b" \t\n\v\f\r")
# A run of those, skipped at once: a header may hold megabytes of blanks.
_SPACE_RUN = re.compile(rb"[ \t\n\v\f\r]*")
_DIGITS = frozenset(b"0123456789")
_KEY_CHARS = frozenset(
    b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
)


class FormatError(ValueError):
    """A header or data file that is not a readable QVT data set."""


@dataclass
class Channel:
    """One channel: its [channel] section, and the path of its data file.
    azimuth, dipole_length, sensor, sensor_serial and response are the
    station sheet's values the converter puts into the comment (and the
    rotation, and the response file beside the header)."""

    number: int = -1
    name: str = ""
    unit: str = ""
    code: str = ""
    offset: int = 0
    length: int = 0
    scale: float = 1.0
    sensitivity: float = 1.0
    base: float = 0.0
    rotation: float = 0.0
    delay: np.timedelta64 = field(default_factory=lambda: np.timedelta64(0, "us"))
    comment: str = ""
    file: str = ""

    # What the channel's response file gave: unread until asked for.
    _response: object = field(default=None, init=False, repr=False, compare=False)
    _response_read: bool = field(default=False, init=False, repr=False, compare=False)

    @property
    def meta(self) -> dict:
        """The comment's lines "key: value" as a dict (mtconv --sheet
        writes a channel's sheet columns so)."""
        return _meta(self.comment.split("\n"))

    @property
    def azimuth(self) -> float:
        """Degrees clockwise from north: the header's rotation."""
        return float(self.rotation)

    @property
    def dipole_length(self) -> Optional[float]:
        """The electric line's length in metres (comment line
        "dipole_length: V"); None where there is none or it is no number."""
        return _decimal(_term(self.comment.split("\n"), "dipole_length"))

    @property
    def sensor(self) -> Optional[str]:
        """The sensor (comment line "sensor: TEXT"), or None."""
        return _term(self.comment.split("\n"), "sensor")

    @property
    def sensor_serial(self) -> Optional[str]:
        """The sensor's serial (comment line "sensor_serial: TEXT"), or None."""
        return _term(self.comment.split("\n"), "sensor_serial")

    @property
    def response(self) -> Optional["Response"]:
        """The frequency response of the file the comment line
        "response: BASE.K.rsp" names, beside the header; None where the
        comment names none, or the file is missing or cannot be read. It
        is read once, when first asked for."""
        if not self._response_read:
            self._response = _channel_response(self)
            self._response_read = True
        return self._response


def _meta(lines):
    """Lines "key: value", split at their first ": ", as a dict; a later
    line of a key replaces an earlier one, a line without ": " is left out.
    Only line feeds end a line: the header keeps every other byte."""
    meta = {}
    for line in lines:
        key, sep, value = line.partition(": ")
        if sep:
            meta[key] = value
    return meta


# --- the field's metadata -------------------------------------------------

# A decimal number as the converter takes one from a station sheet:
# digits with an optional point, an optional exponent; no "inf" or "nan".
_DECIMAL = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
_BLANKS = re.compile(rb"[ \t]+")
# The largest response file read: a calibration table has tens of rows.
_RESPONSE_MAX = 16 * 1024 * 1024


def _term(lines, key):
    """The value of a key of the sheet's vocabulary in a comment's lines
    "key: value": the sheet matches its column names without regard to
    ASCII case, and the converter keeps the name as it is spelled. The
    last such line wins; None where there is none or it is empty."""
    found = None
    for line in lines:
        name, sep, value = line.partition(": ")
        if sep and name.strip(" \t").lower() == key:
            found = value.strip(" \t")
    return found or None


def _decimal(text):
    """A finite float of a decimal number text, None for anything else."""
    if text is None or not _DECIMAL.fullmatch(text.strip(" \t")):
        return None
    value = float(text)
    return value if math.isfinite(value) else None


@dataclass(eq=False)
class Response:
    """A channel's frequency response, as its BASE.K.rsp file gives it:
    one row a frequency, strictly increasing, in Hz; the amplitude in the
    file's units (None where it names none) and the phase in degrees."""

    frequency: np.ndarray
    amplitude: np.ndarray
    phase_deg: np.ndarray
    units: Optional[str] = None
    path: str = ""

    def complex(self) -> np.ndarray:
        """The response as complex numbers, amplitude * exp(i * phase)."""
        return self.amplitude * np.exp(1j * np.deg2rad(self.phase_deg))

    def __len__(self):
        return int(self.frequency.size)


def _parse_response(data):
    """The rows of a response file's bytes as a Response without its path;
    None when the text is not one: a row that is not three finite decimal
    numbers, a frequency that is not positive and above the one before,
    or no row at all. Lines that begin with "#" are comments ("# units: U"
    names the units); empty lines are skipped; a CR before a LF is part of
    the line end."""
    rows = []
    units = None
    for raw in data.split(b"\n"):
        line = raw[:-1] if raw.endswith(b"\r") else raw
        if line.startswith(b"#"):
            key, sep, value = line[1:].strip(b" \t").partition(b":")
            if sep and key.strip(b" \t").lower() == b"units":
                units = value.strip(b" \t").decode("utf-8", "surrogateescape") or None
            continue
        fields = [f for f in _BLANKS.split(line) if f]
        if not fields:
            continue
        if len(fields) != 3:
            return None
        try:
            texts = [f.decode("ascii") for f in fields]
        except UnicodeDecodeError:
            return None
        values = [_decimal(t) for t in texts]
        if None in values:
            return None
        if values[0] <= 0 or (rows and values[0] <= rows[-1][0]):
            return None
        rows.append(values)
    if not rows:
        return None
    table = np.array(rows, dtype=np.float64)
    return Response(table[:, 0].copy(), table[:, 1].copy(), table[:, 2].copy(), units)


def _channel_response(c):
    """The Response of channel c, read from the file its comment names
    beside the header; None where it names none, or the file is not a
    regular file by a plain name there that reads as a response table.
    Nothing here stops the data set from being read."""
    name = _term(c.comment.split("\n"), "response")
    if name is None or not _bare_name(name):
        return None
    path = _dir_prefix(c.file) + name
    try:
        fd, size = _open_regular(path)
    except (OSError, FormatError):
        return None
    try:
        if size > _RESPONSE_MAX:
            return None
        data = _read_exactly(fd, size + 1)
    except OSError:
        return None
    finally:
        os.close(fd)
    if len(data) > _RESPONSE_MAX:
        return None
    r = _parse_response(bytes(data))
    if r is not None:
        r.path = path
    return r


# --- dates and spans ------------------------------------------------------


def _days_from_civil(d, m, y):
    """Day number of day d of month m (1..12) of year y; 1 March of year 0
    is day 0. Linear in d, so a day past the end of its month runs on into
    the next one, as the library's calendar does."""
    mp = m - 3 if m >= 3 else m + 9  # 0 = March .. 11 = February
    if m < 3:
        y -= 1
    era = y // 400
    yoe = y - era * 400
    doy = (153 * mp + 2) // 5 + d - 1
    return era * 146097 + yoe * 365 + yoe // 4 - yoe // 100 + doy


def _small_int(digits):
    """The value of a text of decimal digits, or None when it has more
    than 18 of them after its leading zeros: such a number fits no
    integer the library reads, and Python's int() refuses one of more than
    4300 digits with a ValueError of its own."""
    significant = digits.lstrip("0")
    return int(significant or "0") if len(significant) <= 18 else None


def _read_uint(s, i):
    """The unsigned decimal number at s[i:], and the index behind it; None
    when no digit stands there or it does not fit a 32-bit int."""
    j = i
    while j < len(s) and s[j] in "0123456789":
        j += 1
    if j == i:
        return None, i
    v = _small_int(s[i:j])
    return (v if v is not None and v <= _INT_MAX else None), j


def _read_fraction(s, i):
    """Microseconds of the fraction after the point at s[i]: the first seven
    digits, rounded half up; and the index behind the last digit."""
    j = i + 1
    while j < len(s) and s[j] in "0123456789":
        j += 1
    digits = (s[i + 1 : j][:7]).ljust(7, "0")
    return (int(digits) + 5) // 10, j


def _parse_date(text):
    """Microseconds since 1 March of year 0 of a header date such as
    "05.05.2019 13:00:00.000000" or "1 jan 2000 0:0:0"; None when the text
    is not a date."""
    s = text
    n = len(s)
    i = 0
    sp = " \t\n\v\f\r"
    while i < n and s[i] in sp:
        i += 1
    day, i = _read_uint(s, i)
    if day is None or not 1 <= day <= 31 or i >= n:
        return None
    if s[i] == ".":
        month, i = _read_uint(s, i + 1)
        if month is None or not 1 <= month <= 12 or i >= n or s[i] != ".":
            return None
        i += 1
    elif s[i] == " ":
        while i < n and s[i] == " ":
            i += 1
        name = s[i : i + 3]
        months = ("jan", "feb", "mar", "apr", "may", "jun",
                  "jul", "aug", "sep", "oct", "nov", "dec")
        if len(name) != 3 or not name.isascii() or name.lower() not in months:
            return None
        month = months.index(name.lower()) + 1
        i += 3
        while i < n and s[i] in sp:
            i += 1
    else:
        return None
    year, i = _read_uint(s, i)
    if year is None:
        return None
    while i < n and s[i] in sp:
        i += 1
    hour, i = _read_uint(s, i)
    if hour is None or hour > 23 or i >= n or s[i] != ":":
        return None
    minute, i = _read_uint(s, i + 1)
    if minute is None or minute > 59 or i >= n or s[i] != ":":
        return None
    second, i = _read_uint(s, i + 1)
    if second is None or second > 59:
        return None
    micro = 0
    if i < n and s[i] == ".":
        micro, i = _read_fraction(s, i)
    while i < n and s[i] in sp:
        i += 1
    if i != n:
        return None
    minutes = _days_from_civil(day, month, year) * 1440 + hour * 60 + minute
    count = minutes * _US_PER_MINUTE + second * _US_PER_SECOND + micro
    return count if 0 <= count <= _INT64_MAX else None


def _parse_span(text):
    """Microseconds of a span text such as "1s", "1m 30s", ".5s" or "90";
    None when the text is not a span. Only blanks separate terms."""
    s = text
    n = len(s)
    i = 0
    total = 0
    terms = 0
    units = {"s": _US_PER_SECOND, "m": _US_PER_MINUTE, "h": _US_PER_HOUR,
             "d": _US_PER_DAY}
    while True:
        while i < n and s[i] == " ":
            i += 1
        if i == n:
            break
        j = i
        while j < n and s[j] in "0123456789":
            j += 1
        whole = _small_int(s[i:j]) if j > i else 0
        digits = j > i
        if whole is None or whole > _INT_MAX:
            return None
        i = j
        point = False
        micro = 0
        if i < n and s[i] == ".":
            point = True
            j = i + 1
            while j < n and s[j] in "0123456789":
                j += 1
            digits = digits or j > i + 1
            micro = (int(s[i + 1 : j][:7].ljust(7, "0")) + 5) // 10
            i = j
        if not digits:
            return None
        while i < n and s[i] == " ":
            i += 1
        unit = _US_PER_SECOND
        if i < n and s[i] not in "0123456789":
            if s[i] not in units:
                return None
            unit = units[s[i]]
            if point and unit != _US_PER_SECOND:
                return None
            i += 1
        total += whole * unit + micro
        if total > _INT64_MAX:
            return None
        terms += 1
    return total if terms else None


# --- positions and times --------------------------------------------------


def _degrees(text, latitude):
    """Signed decimal degrees of the logger's degree-minute position text,
    latitude "5027.1234 N" (DDMM.mmmm) or longitude "03030.5678 E"
    (DDDMM.mmmm), as qvtinfo reads it: the last two digits before the
    point are the minutes (below 60), then blanks and the hemisphere in
    either case; south and west negative, at most 90 or 180 degrees. NaN
    for any other text."""
    t = text
    n = len(t)
    i = 0
    while i < n and t[i] == " ":
        i += 1
    whole = i
    while i < n and t[i] in "0123456789":
        i += 1
    point = i
    if not 3 <= point - whole <= 5:
        return math.nan
    if i < n and t[i] == ".":
        i += 1
        while i < n and t[i] in "0123456789":
            i += 1
    number_end = i
    while i < n and t[i] == " ":
        i += 1
    if i >= n or t[i + 1 :].strip(" "):
        return math.nan
    hemisphere = t[i]
    north, south = ("Nn", "Ss") if latitude else ("Ee", "Ww")
    if hemisphere not in north + south:
        return math.nan
    minutes = float(t[point - 2 : number_end])
    if not minutes < 60:
        return math.nan
    value = int(t[whole : point - 2] or "0") + minutes / 60
    if value > (90 if latitude else 180):
        return math.nan
    return -value if hemisphere in south else value


def _instant(value, what):
    """A window end as datetime64[us]: an ISO 8601 text in UTC, as qvtinfo
    prints and the CSV writes it ("2019-05-05T13:05:00Z", the Z optional),
    or anything numpy.datetime64 takes (naive values mean UTC). An empty
    text or a NaT is no time: None, not NaT, leaves a bound out."""
    t = _instant_or_nat(value, what)
    if np.isnat(t):
        raise ValueError(f"{what} {value!r} is no time (empty or NaT); give an "
                         "ISO 8601 time such as 2019-05-05T13:05:00Z, or None "
                         "for no bound")
    return t


def _instant_or_nat(value, what):
    if isinstance(value, str):
        text = value.strip()
        if text.endswith(("Z", "z")):
            text = text[:-1]
        elif text.endswith("+00:00"):
            text = text[:-6]
        try:
            return np.datetime64(text, "us")
        except ValueError as e:
            raise ValueError(f"{what} {value!r} is not an ISO 8601 time such as "
                             "2019-05-05T13:05:00Z") from e
    tz = getattr(value, "tzinfo", None)
    if tz is not None:  # a timezone-aware datetime or pandas Timestamp
        offset = value.utcoffset()
        value = value.replace(tzinfo=None) - offset
    try:
        return np.datetime64(value, "us")
    except (TypeError, ValueError) as e:
        if value != value:  # pandas' NaT and a float NaN equal nothing
            return np.datetime64("NaT", "us")
        raise ValueError(f"{what} {value!r} is not a time") from e


def _ceil_div(a, b):
    return -((-a) // b)


def _check_pandas():
    try:
        import pandas as pd
    except ImportError as e:
        raise ImportError(
            "qvt: to_pandas needs pandas (pip install pandas, or apt-get "
            "install python3-pandas); data() and times() need numpy only") from e
    return pd


def _check_xarray():
    try:
        import xarray as xr
    except ImportError as e:
        raise ImportError(
            "qvt: to_xarray needs xarray (pip install xarray, or apt-get "
            "install python3-xarray); data() and times() need numpy only") from e
    return xr


def _labels(channels):
    """Column and variable names: the channel's name, with its number
    added where two channels share a name."""
    names = [c.name for c in channels]
    return [c.name if names.count(c.name) == 1 else f"{c.name} ({c.number})"
            for c in channels]


def _frame(times, columns):
    pd = _check_pandas()
    index = pd.DatetimeIndex(times, name="time").tz_localize("UTC")
    return pd.DataFrame(columns, index=index)


# --- CF netCDF -------------------------------------------------------------

# The time coordinate as a netCDF file stores it: CF time units, UTC said
# in them, and the calendar numpy's dates are in.
_CF_TIME = {"units": "seconds since 1970-01-01 00:00:00 UTC",
            "calendar": "proleptic_gregorian"}
# Channel names as the field says them.
_LONG_NAMES = {
    "Bx": "magnetic field, x component", "By": "magnetic field, y component",
    "Bz": "magnetic field, z component",
    "Ex": "electric field, x component", "Ey": "electric field, y component",
    "Ex2": "electric field, second line pair, x component",
    "Ey2": "electric field, second line pair, y component",
    "Te": "temperature of the electronics", "Tf": "temperature of the fluxgate sensor",
    "Ubat": "supply voltage", "Nsat": "GPS satellites in view", "Fix": "GPS fix",
    "Tdiff": "time difference of the logger's clock to GPS",
}
# QVT unit texts that UDUNITS spells otherwise, by channel and unit; a
# unit without text is a count, UDUNITS "1".
_CF_UNITS = {("Te", "deg"): "degC", ("Tf", "deg"): "degC"}
# Station columns of the sheet kept as the data set's attributes.
_STATION_TERMS = ("serial", "survey", "operator")


def _cf_units(c):
    return _CF_UNITS.get((c.name, c.unit)) or c.unit or "1"


def _channel_attrs(c):
    """A channel variable's attributes: CF's units and long_name, the QVT
    unit text, and the channel's metadata; None values left out, as
    netCDF has no such value."""
    attrs = {"units": _cf_units(c), "qvt_units": c.unit,
             "long_name": _LONG_NAMES.get(c.name, c.name or f"channel {c.number}"),
             "rotation": float(c.rotation), "comment": c.comment,
             "channel": int(c.number), "measurement_azimuth": c.azimuth,
             "dipole_length": c.dipole_length, "sensor": c.sensor,
             "sensor_serial": c.sensor_serial}
    r = c.response
    if r is not None:
        attrs.update(response_frequency=r.frequency, response_amplitude=r.amplitude,
                     response_phase_deg=r.phase_deg, response_units=r.units)
    return {k: v for k, v in attrs.items() if v is not None}


def _station_coords(xr, ds):
    """The scalar coordinates of a single-station time series: the
    station's name and its place (NaN where the header gives none)."""
    site = ds.site if ds is not None else ""
    lat = ds.latitude_deg if ds is not None else math.nan
    lon = ds.longitude_deg if ds is not None else math.nan
    elev = ds.elevation if ds is not None else None
    return {
        "station": xr.Variable((), site, {"cf_role": "timeseries_id",
                                          "long_name": "station"}),
        "latitude": xr.Variable((), float(lat), {
            "units": "degrees_north", "standard_name": "latitude",
            "long_name": "latitude"}),
        "longitude": xr.Variable((), float(lon), {
            "units": "degrees_east", "standard_name": "longitude",
            "long_name": "longitude"}),
        "elevation": xr.Variable((), math.nan if elev is None else elev, {
            "units": "m", "standard_name": "height_above_mean_sea_level",
            "positive": "up", "long_name": "elevation"}),
    }


def _xarray(times, columns, channels, header, ds=None):
    """An xarray.Dataset of the columns on a time coordinate, laid out as
    CF-1.8 has a single station's time series; ds gives the station's
    coordinates and terms. The times stay naive (xarray keeps no time
    zone); the coordinate's attributes and its encoding say UTC."""
    xr = _check_xarray()
    variables = {label: ("time", columns[label], _channel_attrs(c))
                 for label, c in zip(columns, channels)}
    time = xr.Variable("time", times.astype("datetime64[ns]"),
                       {"standard_name": "time", "long_name": "time (UTC)",
                        "axis": "T", "time_zone": "UTC"})
    time.encoding = dict(_CF_TIME)
    coords = {"time": time}
    coords.update(_station_coords(xr, ds))
    attrs = {"Conventions": "CF-1.8", "featureType": "timeSeries"}
    attrs.update(header)
    if ds is not None:
        lines = ds.comment.split("\n")[1:]
        terms = {k: _term(lines, k) for k in _STATION_TERMS}
        terms["serial"] = ds.meta.get("serial") or terms["serial"]
        terms["declination"] = ds.declination
        attrs.update((k, v) for k, v in terms.items() if v is not None)
    return xr.Dataset(variables, coords=coords, attrs=attrs)


def _netcdf_engine():
    """The engine xarray writes netCDF with: netCDF4 (netCDF-4 files) where
    it is installed, else scipy (netCDF-3)."""
    for module, engine in (("netCDF4", "netcdf4"), ("scipy.io", "scipy")):
        try:
            __import__(module)
        except ImportError:
            continue
        return engine
    raise ImportError(
        "qvt: to_netcdf needs netCDF4 or scipy beside xarray (apt-get install "
        "python3-netcdf4 or python3-scipy; pip install netCDF4 or scipy)")


def _write_netcdf(xs, path, kwargs):
    """Writes xs with the time coordinate in CF's own words: xarray would
    encode it with units of its own spelling, so the seconds are counted
    here. Whole seconds are kept as integers (int32 in a netCDF-3 file,
    which has no int64, as long as they fit); other times as float64
    seconds, exact to well under a microsecond."""
    xr = _check_xarray()
    kwargs = dict(kwargs)
    engine = kwargs.setdefault("engine", _netcdf_engine())
    t = xs["time"]
    ns = t.values.astype("datetime64[ns]").astype(np.int64)
    whole, part = np.divmod(ns, 10**9)
    if part.any():
        seconds = whole.astype(np.float64) + part / 1e9
    elif engine == "scipy" and whole.size and not (
            np.iinfo(np.int32).min <= whole.min() and whole.max() <= np.iinfo(np.int32).max):
        seconds = whole.astype(np.float64)
    else:
        seconds = whole.astype(np.int32 if engine == "scipy" else np.int64)
    attrs = dict(t.attrs)
    attrs.update(_CF_TIME)
    out = xs.assign_coords(time=xr.Variable("time", seconds, attrs))
    # A header keeps any bytes; netCDF text is UTF-8.
    out = out.copy(deep=False).rename({k: _utf8(k) for k in out.variables if _utf8(k) != k})
    out.attrs = {k: _utf8(v) for k, v in out.attrs.items()}
    for v in out.variables.values():
        v.attrs = {k: _utf8(a) for k, a in v.attrs.items()}
    if "station" in out.coords:
        out = out.assign_coords(station=out["station"].copy(data=_utf8(out["station"].item())))
    return out.to_netcdf(os.fspath(path), **kwargs)


def _utf8(value):
    """Text as netCDF can store it: the bytes of a header that are not
    UTF-8 (a sheet saved in Latin-1, say), which the reader keeps as lone
    surrogates, become U+FFFD; anything else is returned as it is."""
    if not isinstance(value, str):
        return value
    return value.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


# --- the header text ------------------------------------------------------


class _Text:
    """The header text after its magic, read as the library's stream reader
    reads it. Failures that stop the library's reader raise FormatError."""

    def __init__(self, data, start, path, cut=False):
        self.b = data
        self.i = start
        self.path = path
        self.cut = cut  # data is the first _HEADER_MAX bytes of a longer file

    def fail(self, what):
        # Line of the position, counted in the whole file (magic line 1).
        line = self.b.count(b"\n", 0, self.i) + 1
        raise FormatError(f"{self.path}: {what} (line {line})")

    def get(self, what="the header ends early"):
        if self.i >= len(self.b):
            if self.cut:
                self.fail(f"no end line in the first {_HEADER_MAX} bytes; a longer "
                          "header is not read")
            self.fail(what)
        c = self.b[self.i]
        self.i += 1
        return c

    def look(self):
        return self.b[self.i] if self.i < len(self.b) else None

    def skip_space(self):
        self.i = _SPACE_RUN.match(self.b, self.i).end()

    def section(self):
        """The first character of the next section name, lower-cased; " "
        for the end line "[]"."""
        c = self.get("the header ends before its end line []")
        while c in _SPACE:
            c = self.get("the header ends before its end line []")
        if c != ord("["):
            self.fail(f"{chr(c)!r} where a section must start")
        c = self.get("a section header without its ]")
        while c in _SPACE:
            c = self.get("a section header without its ]")
        if c == ord("]"):
            return " "
        first = c
        while c != ord("]"):
            c = self.get("a section header without its ]")
        if first == 0:
            self.fail("a section name that starts with a NUL byte")
        return chr(first + 32) if 65 <= first <= 90 else chr(first)

    def entries(self, slots, where):
        """Reads key{value} entries into slots (key -> reader) up to the
        "[" of the next section header."""
        while True:
            self.skip_space()
            if self.look() == ord("["):
                return
            key = bytearray()
            c = self.get(f"the header ends inside the {where} section")
            while c in _KEY_CHARS:
                key.append(c)
                c = self.get(f"the header ends inside the {where} section")
            if c == ord("*"):
                key.append(c)
                c = ord(" ")
            while c in _SPACE:
                c = self.get(f"the header ends inside the {where} section")
            name = key.decode("ascii")
            if c != ord("{"):
                self.fail(f"key {name!r} in the {where} section is not followed by {{")
            if name not in slots:
                self.fail(f"unknown key {name!r} in the {where} section")
            slots[name](name)

    # Value readers. Each starts right after the "{".

    def close_value(self):
        """Skips white space and takes the next character; True when it is
        the closing "}". Another character is taken as well and reading
        goes on behind it, as the library's reader does."""
        c = self.get("a value without its closing }")
        while c in _SPACE:
            c = self.get("a value without its closing }")
        return c == ord("}")

    def number(self, key, integer):
        self.skip_space()
        start = self.i
        b = self.b
        n = len(b)
        i = self.i
        if i < n and b[i] in b"+-":
            i += 1
        if integer:
            while i < n and b[i] in _DIGITS:
                i += 1
            text = b[start:i].decode("ascii")
            ok = i > start and text not in ("+", "-")
            value = _small_int(text.lstrip("+-")) if ok else 0
            ok = ok and value is not None
            if ok and text.startswith("-"):
                value = -value
            ok = ok and -(2**31) <= value <= _INT_MAX
        else:
            # The characters a stream's floating-point extraction gathers:
            # digits with one point, then an exponent once a digit was seen.
            mantissa = point = False
            while i < n:
                if b[i] in _DIGITS:
                    mantissa = True
                elif b[i] == ord(".") and not point:
                    point = True
                else:
                    break
                i += 1
            if i < n and b[i] in b"eE" and mantissa:
                i += 1
                if i < n and b[i] in b"+-":
                    i += 1
                while i < n and b[i] in _DIGITS:
                    i += 1
            text = b[start:i].decode("ascii")
            try:
                value = float(text)
                ok = math.isfinite(value)  # out of range fails the stream
            except ValueError:  # "", "-", ".", "1e", "1e+"
                value, ok = 0.0, False
        self.i = i
        if not ok:
            self.fail(f"{key!r} is not a number")
        self.close_value()
        return value

    def string(self, key):
        verbatim = key.endswith("*")
        out = bytearray()
        after_blank = True
        while True:
            c = self.get(f"the value of {key!r} has no closing }}")
            if c == ord("}"):
                if self.look() != ord("}"):
                    break
                self.i += 1
                out.append(c)
                after_blank = False
            elif not verbatim and c in _SPACE:
                if not after_blank:
                    out.append(ord(" "))
                    after_blank = True
            else:
                out.append(c)
                after_blank = False
        if not verbatim and after_blank and out:
            out.pop()
        return out.decode("utf-8", "surrogateescape")

    def braced(self, key, parse, kind):
        end = self.b.find(b"}", self.i)
        if end < 0:
            self.i = len(self.b)
            self.get(f"the value of {key!r} has no closing }}")
        text = self.b[self.i : end].decode("latin-1")
        self.i = end
        value = parse(text)
        if value is None:
            self.fail(f"{key!r} is not a {kind}: {text!r}")
        self.close_value()
        return value


def _name_start(path):
    start = 2 if len(path) >= 2 and path[1] == ":" else 0
    sep = max(path.rfind("/"), path.rfind("\\"))
    return sep + 1 if sep >= start else start


def _dir_prefix(base):
    sep = max(base.rfind("/"), base.rfind("\\"))
    if sep >= 0:
        return base[: sep + 1]
    if len(base) >= 2 and base[1] == ":":
        return base[:2]
    return ""


def _bare_name(name):
    """A header may only name data files in its own folder, by a name the
    system takes whole (no NUL byte)."""
    return not ("/" in name or "\\" in name or "\0" in name or name in (".", "..")
                or (len(name) >= 2 and name[1] == ":"))


def _open_regular(path):
    """A descriptor of the regular file at path (behind any links) and its
    size. Anything else is refused before it is opened, and once more on
    the opened file, should the name have been swapped meanwhile: a FIFO
    would block the open or the read until a writer comes, a device such
    as /dev/zero or /dev/urandom never ends. A missing file raises
    FileNotFoundError."""
    if "\0" in path:
        raise FormatError(f"{path!r}: a NUL byte in a path names another file")
    if not stat.S_ISREG(os.stat(path).st_mode):
        raise FormatError(f"{path}: not a regular file")
    flags = (os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_NOCTTY", 0)
             | getattr(os, "O_BINARY", 0))
    fd = os.open(path, flags)
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise FormatError(f"{path}: not a regular file")
    except BaseException:
        os.close(fd)
        raise
    return fd, st.st_size


def _fill(f, view):
    """Reads into view from where the file stands until it is full or the
    file ends; the bytes read."""
    got = 0
    while got < len(view):
        k = f.readinto(view[got:])
        if not k:
            break
        got += k
    return got


def _read_exactly(fd, n):
    """Up to n bytes of fd from where it stands, as a bytearray: fewer only
    at the end of the file."""
    out = bytearray(n)
    with io.FileIO(fd, "rb", closefd=False) as f, memoryview(out) as view:
        got = _fill(f, view)
    del out[got:]
    return out


def _decode(raw, code, c, dst):
    """The stored samples of raw, of a channel's code, decoded into dst
    (float64, as long as raw holds samples), missing ones NaN. The steps
    are the library's, in the same order, so the values are the same to
    the last bit, and each works in place in dst."""
    dtype, size, centre, invalid = _ENCODINGS[code]
    raw = np.frombuffer(raw, dtype=np.uint8)
    if dtype is None:  # u3: three bytes, low byte first
        u = raw.reshape(-1, 3).astype(np.uint32)
        stored = u[:, 0] | (u[:, 1] << 8) | (u[:, 2] << 16)
    else:
        stored = raw.view(dtype)
    f = float(c.scale) * float(c.sensitivity)
    dst[:] = stored
    if code == "f4":
        bad = stored.view("<u4") == invalid
    else:
        bad = stored == invalid
        dst -= centre
    dst *= f
    dst += c.base
    dst[bad] = np.nan


def _check_window(n, what):
    """Refuses a result of n samples beyond max_samples before it is
    allocated."""
    if n > max_samples:
        raise FormatError(f"{what}: {n} samples asked for at once, more than "
                          f"qvt.max_samples ({max_samples}); read a window of them "
                          "(start, end)")


def _base_path(path):
    p = os.fsdecode(os.fspath(path))
    if len(p) >= 5 and p[-4:].lower() == _EXT:
        p = p[:-4]
    return p


# --- the data set ---------------------------------------------------------


class Dataset:
    """A QVT data set opened read-only: the header's values and channels.

    date      numpy.datetime64[us], the time of sample index 0
    sampling  numpy.timedelta64[us], the time between two samples
    length    samples of the data set: the largest channel end
    site, latitude, longitude, height, comment, version: as in the header
    meta      the comment's "key: value" lines as a dict, with "serial"
    elevation, declination: the height and the comment's declination as
              floats, None where not given
    channels  list of Channel, in the header's order
    """

    def __init__(self, path):
        self.base = _base_path(path)
        self.path = self.base + _EXT
        self.version = 100
        self.date = np.datetime64("2000-01-01T00:00:00", "us")
        self.sampling = np.timedelta64(_US_PER_SECOND, "us")
        self.length = 0
        self.site = self.latitude = self.longitude = self.height = ""
        self.comment = ""
        self.channels: List[Channel] = []
        fd, size = _open_regular(self.path)
        try:
            # What lies behind the end line is never read, as the library
            # reads no further; a header that has not ended by the limit
            # is refused there.
            data = _read_exactly(fd, min(size, _HEADER_MAX))
        finally:
            os.close(fd)
        self._read_header(data, size > _HEADER_MAX)

    def _read_header(self, data, cut=False):
        if len(data) < len(_MAGIC):
            what = ("empty: the data set was not finished" if not data
                    else "too short for a QVT header")
            raise FormatError(f"{self.path}: {what}")
        magic = data[: len(_MAGIC)]
        if magic == _MAGIC_COMPRESSED:
            raise FormatError(f"{self.path}: compressed headers (#qvtBZ20) are not read")
        if magic != _MAGIC:
            raise FormatError(f"{self.path}: not a QVT header (magic {magic!r})")
        t = _Text(data, len(_MAGIC), self.path, cut)

        info = {}
        date_us = [63108720000000000]  # 1 January 2000, as a new header has
        sampling_us = [_US_PER_SECOND]

        def put(name, value):
            info[name] = value

        def date_slot(key):
            date_us[0] = t.braced(key, _parse_date, "date")

        def sampling_slot(key):
            sampling_us[0] = t.braced(key, _parse_span, "span")

        info_slots = {
            "version": lambda k: put(k, t.number(k, True)),
            "date": date_slot,
            "sampling": sampling_slot,
            "length": lambda k: put(k, t.number(k, True)),
            "channels": lambda k: put(k, t.number(k, True)),
            "site": lambda k: put(k, t.string(k)),
            "latitude": lambda k: put(k, t.string(k)),
            "longitude": lambda k: put(k, t.string(k)),
            "height": lambda k: put(k, t.string(k)),
            "comment*": lambda k: put(k, t.string(k)),
            "file": lambda k: put(k, t.string(k)),
        }
        folder = _dir_prefix(self.base)
        while True:
            s = t.section()
            if s == " ":
                break
            if s == "c":
                self.channels.append(self._read_channel(t, folder))
            elif s == "i":
                t.entries(info_slots, "info")
            # Any other section is skipped; it can hold no entries.

        self.version = info.get("version", 100)
        self.site = info.get("site", "")
        self.latitude = info.get("latitude", "")
        self.longitude = info.get("longitude", "")
        self.height = info.get("height", "")
        self.comment = info.get("comment*", "")
        own = self.base[_name_start(self.base) :]
        named = info.get("file", "")
        if named != own:
            raise FormatError(
                f"{self.path}: the header names the data set {named!r}, not {own!r}")
        if sampling_us[0] == 0:
            raise FormatError(f"{self.path}: the sampling interval is zero")
        end = max((c.offset + c.length for c in self.channels), default=0)
        self.length = min(max(end, 0), _INT_MAX)
        self._check_reach(date_us[0], sampling_us[0])
        self.date = np.datetime64(date_us[0] - _DAYS_TO_1970 * _US_PER_DAY, "us")
        self.sampling = np.timedelta64(sampling_us[0], "us")

    def _check_reach(self, t, s):
        """Refuses what qvtinfo cannot go through: a channel reaching past
        index 2**31 - 1, which the library cannot read, or a sample time
        that is no date (from year 0 to the largest 64-bit microsecond),
        where the times would wrap."""
        first, end = 0, self.length
        for c in self.channels:
            if c.length <= 0:
                continue
            if c.offset + c.length - 1 > _INT_MAX:
                raise FormatError(
                    f"{self.path}: channel {c.number} holds samples up to index "
                    f"{c.offset + c.length - 1}, beyond the last index the QVT "
                    f"library can read, {_INT_MAX}")
            first = min(first, c.offset)
            end = max(end, c.offset + c.length)
        fits = t >= 0 and s > 0
        if fits and end > first:
            if first < 0:
                fits = -first <= t // s
            if fits and end - 1 > 0:
                fits = end - 1 <= (_INT64_MAX - t) // s
        if not fits:
            raise FormatError(f"{self.path}: its sample times leave the range of "
                              "dates, 0000-03-01T00:00:00Z to 292277-03-10T04:00:54Z")

    def _read_channel(self, t, folder):
        c = Channel()
        v = {}

        def put(name, value):
            v[name] = value

        def delay_slot(key):
            c.delay = np.timedelta64(t.braced(key, _parse_span, "span"), "us")

        slots = {k: (lambda k: put(k, t.number(k, True)))
                 for k in ("offset", "length", "channel")}
        slots.update({k: (lambda k: put(k, t.number(k, False)))
                      for k in ("sensitivity", "scale", "base", "rotation")})
        slots.update({k: (lambda k: put(k, t.string(k)))
                      for k in ("name", "unit", "code", "comment*", "file")})
        slots["delay"] = delay_slot
        t.entries(slots, "channel")

        c.offset = v.get("offset", 0)
        c.length = v.get("length", 0)
        c.number = v.get("channel", -1)
        c.name = v.get("name", "")
        c.unit = v.get("unit", "")
        c.sensitivity = v.get("sensitivity", 1.0)
        c.scale = v.get("scale", 1.0)
        c.base = v.get("base", 0.0)
        c.rotation = v.get("rotation", 0.0)
        c.comment = v.get("comment*", "")
        name = v.get("file", "")
        if not _bare_name(name):
            t.fail(f"channel {c.number}: the file entry {name!r} is not a plain "
                   "name in the header's folder")
        c.code = v.get("code", "")
        if c.code not in CODES:
            t.fail(f"channel {c.number}: unknown sample code {c.code!r}")
        c.file = folder + name
        return c

    @property
    def meta(self) -> dict:
        """The comment's lines after the first, "key: value", as a dict, with
        "serial" from a first line "LOGGER no SERIAL" (mtconv --sheet writes
        a station's sheet row so; a later line of a key replaces an earlier
        one)."""
        lines = self.comment.split("\n")
        _, sep, serial = lines[0].partition(" no ")
        meta = {"serial": serial} if sep and serial else {}
        meta.update(_meta(lines[1:]))
        return meta

    @property
    def elevation(self) -> Optional[float]:
        """The header's height in metres as a float; None where it is
        empty or no number."""
        return _decimal(self.height)

    @property
    def declination(self) -> Optional[float]:
        """The magnetic declination in degrees (the comment line
        "declination: V"); None where there is none or it is no number."""
        return _decimal(_term(self.comment.split("\n")[1:], "declination"))

    # --- access ---

    @property
    def latitude_deg(self) -> float:
        """The latitude in signed decimal degrees (south negative), as
        qvtinfo shows it; NaN when the header's text is no position."""
        return _degrees(self.latitude, True)

    @property
    def longitude_deg(self) -> float:
        """The longitude in signed decimal degrees (west negative); NaN
        when the header's text is no position."""
        return _degrees(self.longitude, False)

    def channel(self, key: Union[int, str, Channel]) -> Channel:
        """The channel of that number (the last one, should two share it),
        that name, or the Channel itself."""
        if isinstance(key, Channel):
            return key
        if isinstance(key, (int, np.integer)) and not isinstance(key, bool):
            for c in reversed(self.channels):
                if c.number == key:
                    return c
            raise KeyError(f"no channel number {key} in {self.path}")
        found = [c for c in self.channels if c.name == key]
        if len(found) == 1:
            return found[0]
        if not found:
            raise KeyError(f"no channel named {key!r} in {self.path}")
        raise KeyError(f"{len(found)} channels are named {key!r} in {self.path}; "
                       "give the channel's number")

    def window(self, start=None, end=None):
        """The sample indices lo .. hi-1 whose times lie from start to end,
        both included (as qvtinfo's --from and --to); the whole data set
        where an end is not given. start and end are ISO 8601 texts in UTC
        ("2019-05-05T13:05:00Z") or numpy.datetime64 values."""
        step = int(self.sampling / np.timedelta64(1, "us"))
        lo, hi = 0, self.length
        if start is not None:
            t = int((_instant(start, "start") - self.date) / np.timedelta64(1, "us"))
            lo = max(lo, _ceil_div(t, step))
        if end is not None:
            t = int((_instant(end, "end") - self.date) / np.timedelta64(1, "us"))
            hi = min(hi, t // step + 1)
        return lo, max(lo, hi)

    def data(self, key: Union[int, str, Channel], start=None, end=None) -> np.ndarray:
        """The channel's samples as float64, one per sample index of the
        data set (0 .. length-1): NaN before the channel's offset, after its
        end and for missing samples; scale, sensitivity and base applied.
        With start and/or end (see window()) only the samples of that
        window, and only that part of the channel file is read."""
        lo, hi = self.window(start, end)
        return self.read(key, lo, hi)

    def read(self, key: Union[int, str, Channel], lo: int, hi: int) -> np.ndarray:
        """The channel's samples of the indices lo .. hi-1, as data() gives
        them; the file is read from the first of them that it holds to the
        last, no further. Beside the result, a read takes a few MiB."""
        return self._read_into(self.channel(key), lo, hi)

    def _read_into(self, c, lo, hi, out=None):
        """The samples of channel c that it holds of the indices lo .. hi-1
        into out (one element an index, from lo on), which holds NaN where
        they are not written; a new array of NaN when out is None. out."""
        if c.code not in _ENCODINGS:
            raise FormatError(f"channel {c.number} ({c.name}): code {c.code!r} "
                              "has no binary data file")
        size = _ENCODINGS[c.code][1]
        a = max(lo, c.offset, 0)
        b = min(hi, c.offset + c.length, self.length)
        # The file's kind and size are known before anything is allocated
        # for it; a file shorter than the header says is refused then.
        fd, file_size = _open_regular(c.file)
        try:
            count = max(b - a, 0)
            held = max(0, min(count, file_size // size - (a - c.offset)))
            if held != count:
                raise FormatError(
                    f"{c.file}: {held} samples from index {a} on, "
                    f"the header says {count}")
            if out is None:
                _check_window(max(hi - lo, 0), f"channel {c.number} ({c.name})")
                out = np.full(max(hi - lo, 0), np.nan)
            if a >= b:
                return out
            os.lseek(fd, (a - c.offset) * size, os.SEEK_SET)
            buf = bytearray(min(count, _CHUNK) * size)
            with io.FileIO(fd, "rb", closefd=False) as f, memoryview(buf) as view:
                for k in range(0, count, _CHUNK):
                    m = min(_CHUNK, count - k)
                    got = _fill(f, view[: m * size])
                    if got != m * size:  # the file shrank meanwhile
                        raise FormatError(
                            f"{c.file}: {(k * size + got) // size} samples from "
                            f"index {a} on, the header says {count}")
                    at = a - lo + k
                    _decode(view[: m * size], c.code, c, out[at : at + m])
        finally:
            os.close(fd)
        return out

    def times(self, start=None, end=None) -> np.ndarray:
        """The time of every sample index, datetime64[us] in UTC (numpy
        keeps no time zone); with start and/or end, of that window's
        samples, as data() gives them."""
        lo, hi = self.window(start, end)
        _check_window(hi - lo, self.path)
        return self.date + np.arange(lo, hi, dtype=np.int64) * self.sampling

    def _binary_channels(self):
        """Every channel, for the readers of the whole data set; a channel
        without a binary data file (code txt) refuses the data set, as
        qvtinfo refuses it, rather than leaving the channel out unseen."""
        for c in self.channels:
            if c.code not in _ENCODINGS:
                raise FormatError(f"{self.path}: channel {c.number} ({c.name}): code "
                                  f"{c.code!r} has no binary data file")
        return list(self.channels)

    def header_attrs(self):
        """The header's values as attributes: site, position in degrees,
        height, sampling in seconds, start and comment."""
        return {
            "site": self.site,
            "latitude": self.latitude_deg,
            "longitude": self.longitude_deg,
            "height": self.height,
            "sampling_interval": float(self.sampling / np.timedelta64(1, "s")),
            "time_zone": "UTC",
            "comment": self.comment,
        }

    def to_pandas(self, start=None, end=None):
        """A pandas DataFrame of every channel, indexed by time
        (timezone-aware, UTC); columns by channel name (with the number
        added where two channels share a name). FormatError when a channel
        has no binary data file (code txt)."""
        _check_pandas()
        chans = self._binary_channels()
        lo, hi = self.window(start, end)
        columns = {label: self.read(c, lo, hi)
                   for label, c in zip(_labels(chans), chans)}
        return _frame(self.times(start, end), columns)

    def to_xarray(self, start=None, end=None):
        """An xarray.Dataset: one variable per channel on the coordinate
        time (UTC), NaN where missing; each variable's attributes hold its
        units, rotation, comment and channel number, the data set's the
        header's values (header_attrs). FormatError as to_pandas gives."""
        _check_xarray()
        chans = self._binary_channels()
        lo, hi = self.window(start, end)
        columns = {label: self.read(c, lo, hi)
                   for label, c in zip(_labels(chans), chans)}
        return _xarray(self.times(start, end), columns, chans, self.header_attrs(), self)

    def to_netcdf(self, path, start=None, end=None, **kwargs):
        """Writes to_xarray() as a CF-1.8 netCDF file at path, with netCDF4
        where it is installed, else scipy (netCDF-3); kwargs go to
        xarray's to_netcdf (engine= chooses another)."""
        return _write_netcdf(self.to_xarray(start, end), path, kwargs)

    @property
    def missing_seconds(self):
        """The time of the sample indices 0 .. length-1 that miss a valid
        sample on at least one channel, in seconds (an int where it is
        whole, as always at one sample a second): what mtconv's report
        counts as a data set's missing_seconds. Reads every channel once;
        FormatError as to_pandas gives."""
        return _seconds(_missing_on_any(self, 0, self.length), self.sampling)

    def __repr__(self):
        names = ", ".join(f"{c.number} {c.name}" for c in self.channels)
        return (f"<qvt.Dataset {self.path!r}: {self.length} samples from "
                f"{self.date} every {self.sampling}; channels {names}>")


def _missing_on_any(ds, lo, hi):
    """The indices lo .. hi-1 of ds where at least one channel holds no
    valid sample (a missing sample, or an index the channel does not
    hold), as qvtinfo counts them; none without channels. Read a chunk at
    a time, so the count takes a few MiB whatever the length."""
    chans = ds._binary_channels()
    count = 0
    if not chans:
        return count
    buf = np.empty(min(_CHUNK, max(hi - lo, 0)))
    for a in range(lo, hi, _CHUNK):
        b = min(hi, a + _CHUNK)
        out = buf[: b - a]
        missing = np.zeros(b - a, dtype=bool)
        for c in chans:
            out.fill(np.nan)
            ds._read_into(c, a, b, out)
            missing |= np.isnan(out)
        count += int(np.count_nonzero(missing))
    return count


def _seconds(samples, sampling):
    """samples sampling intervals in seconds: an int where whole."""
    us = samples * int(sampling / np.timedelta64(1, "us"))
    return us // _US_PER_SECOND if us % _US_PER_SECOND == 0 else us / _US_PER_SECOND


def open(path: Union[str, os.PathLike]) -> Dataset:  # noqa: A001 (qvt.open)
    """Opens the data set at path, its base path with or without ".qvt".

    Raises FileNotFoundError when the header is missing and FormatError
    when it is not a header the QVT library reads."""
    return Dataset(path)


# --- a season of data sets ------------------------------------------------


@dataclass
class Overlap:
    """Two data sets whose ranges share samples: from start to end, both
    included. first supplies them (it starts earlier, or equally early and
    comes first in the list)."""

    first: str
    second: str
    start: np.datetime64
    end: np.datetime64


@dataclass
class _Piece:
    """The part of a data set that supplies samples of the season: its
    indices lo .. hi-1, landing at the season's index at."""

    dataset: Dataset
    lo: int
    hi: int
    at: int


class Season:
    """The finished data sets of one station on one time grid, from the
    first sample of all to the last; what no data set covers is NaN.

    At each time the data set with the earliest start (ties by the order
    of the paths) whose range covers that time supplies the sample, missing
    or not; later data sets fill only what no earlier one covers.

    datasets    the data sets read, in time order (start, then path order)
    unfinished  paths of the empty headers a stopped conversion left, skipped
    overlaps    list of Overlap, pairs of data sets whose ranges share samples
    date, sampling, length, channels: as a Dataset's, of the whole season
    """

    def __init__(self, datasets, unfinished=()):
        self.datasets = list(datasets)
        self.unfinished = list(unfinished)
        self.overlaps = []
        self._pieces = []
        self.channels = []
        self.length = 0
        self.sampling = np.timedelta64(_US_PER_SECOND, "us")
        self.date = np.datetime64("2000-01-01T00:00:00", "us")
        if not self.datasets:
            raise FormatError("a season needs at least one data set")
        first = self.datasets[0]
        self.sampling = first.sampling
        self.channels = first._binary_channels()
        self._labels = _labels(self.channels)
        names = [c.name for c in self.channels]
        for ds in self.datasets[1:]:
            if ds.sampling != first.sampling:
                raise FormatError(f"{ds.path}: sampling {ds.sampling}, not the "
                                  f"{first.sampling} of {first.path}")
            theirs = [c.name for c in ds._binary_channels()]
            if theirs != names:
                raise FormatError(f"{ds.path}: channels {theirs}, not the "
                                  f"{names} of {first.path}")
        step = int(self.sampling / np.timedelta64(1, "us"))
        # Start of each data set on the season's grid; it must fall on it.
        self.datasets.sort(key=lambda ds: ds.date)  # stable: path order kept
        self.date = self.datasets[0].date
        starts = []
        for ds in self.datasets:
            offset = int((ds.date - self.date) / np.timedelta64(1, "us"))
            if offset % step:
                raise FormatError(f"{ds.path}: its samples at {ds.date} are not on "
                                  f"the grid of {self.datasets[0].path}")
            starts.append(offset // step)
        # Every data set starting before this one reaches from its start to
        # its end, so what they cover of this one is the stretch up to the
        # furthest end: the rest is the one piece this one supplies.
        covered = None
        for ds, s in zip(self.datasets, starts):
            e = s + ds.length
            if ds.length == 0:
                continue
            lo = s if covered is None else max(s, covered)
            if lo < e:
                self._pieces.append(_Piece(ds, lo - s, e - s, lo))
            covered = e if covered is None else max(covered, e)
        self.length = covered - min(starts) if covered is not None else 0
        held = [(ds, s, s + ds.length) for ds, s in zip(self.datasets, starts)
                if ds.length > 0]
        for i, (a, sa, ea) in enumerate(held):
            for b, sb, eb in held[i + 1 :]:
                lo, hi = max(sa, sb), min(ea, eb)
                if lo < hi:
                    self.overlaps.append(Overlap(
                        a.base, b.base, self.date + lo * self.sampling,
                        self.date + (hi - 1) * self.sampling))

    def window(self, start=None, end=None):
        """The season's indices lo .. hi-1 from start to end, both included."""
        return Dataset.window(self, start, end)

    def data(self, key: Union[str, int], start=None, end=None) -> np.ndarray:
        """A channel (by name, or by its index in channels) over the whole
        season or a window of it: float64, NaN where missing or where no
        data set covers the time. Each data set's file is read only for
        the samples it supplies."""
        if isinstance(key, (int, np.integer)) and not isinstance(key, bool):
            k = int(key)
        elif key in self._labels:
            k = self._labels.index(key)
        else:
            raise KeyError(f"no channel named {key!r} in the season")
        lo, hi = self.window(start, end)
        _check_window(hi - lo, "the season")
        out = np.full(hi - lo, np.nan)
        for p in self._pieces:
            a, b = max(lo, p.at), min(hi, p.at + p.hi - p.lo)
            if a < b:
                c = p.dataset._binary_channels()[k]
                p.dataset._read_into(c, p.lo + a - p.at, p.lo + b - p.at, out[a - lo : b - lo])
        return out

    def times(self, start=None, end=None) -> np.ndarray:
        """The time of every index of the season (or of a window), UTC."""
        lo, hi = self.window(start, end)
        _check_window(hi - lo, "the season")
        return self.date + np.arange(lo, hi, dtype=np.int64) * self.sampling

    def to_pandas(self, start=None, end=None):
        """A DataFrame of every channel on the season's grid, indexed by
        time (timezone-aware, UTC); no time comes twice."""
        _check_pandas()
        columns = {label: self.data(k, start, end) for k, label in enumerate(self._labels)}
        return _frame(self.times(start, end), columns)

    def to_xarray(self, start=None, end=None):
        """An xarray.Dataset of the season, as Dataset.to_xarray gives, with
        the first data set's header values and the season's paths."""
        _check_xarray()
        columns = {label: self.data(k, start, end) for k, label in enumerate(self._labels)}
        attrs = self.datasets[0].header_attrs() if self.datasets else {}
        attrs["datasets"] = "\n".join(ds.base for ds in self.datasets)
        return _xarray(self.times(start, end), columns, self.channels, attrs,
                       self.datasets[0] if self.datasets else None)

    def to_netcdf(self, path, start=None, end=None, **kwargs):
        """Writes to_xarray() as a CF-1.8 netCDF file, as Dataset.to_netcdf."""
        return _write_netcdf(self.to_xarray(start, end), path, kwargs)

    def _missing_samples(self):
        """The season's indices whose supplier misses them on at least one
        channel; counted once, on first use."""
        if getattr(self, "_missing", None) is None:
            self._missing = sum(_missing_on_any(p.dataset, p.lo, p.hi)
                                for p in self._pieces)
        return self._missing

    @property
    def missing_seconds(self):
        """The time, in seconds (an int where whole), inside the data sets
        that the data set supplying it (see the class) misses on at least
        one channel; time no data set covers is a gap, not counted here.
        qvtinfo's season line shows it as "S missing seconds". Reads every
        channel of every data set once, on first use."""
        return _seconds(self._missing_samples(), self.sampling)

    @property
    def coverage(self):
        """The share (0 to 1) of the season's span that a data set covers
        with a sample on every channel: 1.0 only when no second is missing,
        in a gap or inside a data set. qvtinfo's season line gives it in
        percent."""
        if self.length == 0:
            return 0.0
        held = sum(p.hi - p.lo for p in self._pieces)
        return (held - self._missing_samples()) / self.length

    def __repr__(self):
        return (f"<qvt.Season of {len(self.datasets)} data sets: {self.length} "
                f"samples from {self.date} every {self.sampling}>")


def open_season(folder_or_paths, station=None) -> Season:
    """The data sets of a folder (every BASE.qvt in it) or of a list of
    paths as one Season; with station, only those whose site is that, and
    of a folder also those in its subfolder of that name (ROOT/STATION/,
    as mtsurvey writes a survey).

    Empty headers, which a conversion that did not finish leaves behind,
    are listed in Season.unfinished and skipped. Data sets of different
    sampling or channel names raise FormatError, and so does a season
    without a data set, naming the folder and the stations it found."""
    if isinstance(folder_or_paths, (str, os.PathLike)):
        folder = os.fspath(folder_or_paths)
        paths = _headers_in(folder)
        if station is not None and os.path.isdir(os.path.join(folder, station)):
            paths += _headers_in(os.path.join(folder, station))
    else:
        folder = None
        paths = [os.fspath(p) for p in folder_or_paths]
    datasets, unfinished, sites = [], [], set()
    for p in paths:
        header = _base_path(p) + _EXT
        if os.path.isfile(header) and os.path.getsize(header) == 0:
            unfinished.append(header)
            continue
        ds = Dataset(p)
        sites.add(ds.site)
        if station is None or ds.site == station:
            datasets.append(ds)
    if not datasets:
        raise _no_season(folder, station, sites, unfinished)
    return Season(datasets, unfinished)


def _headers_in(folder):
    """The BASE.qvt of a folder, in the order of their paths."""
    return sorted(os.path.join(folder, n) for n in os.listdir(folder)
                  if n.lower().endswith(_EXT) and len(n) > len(_EXT))


def _no_season(folder, station, sites, unfinished):
    """The FormatError of a season without a data set: where it looked,
    for what, and the stations there are, the sites of the data sets read
    and, of a folder, its subfolders that hold data sets."""
    where = repr(folder) if folder is not None else "the paths given"
    what = "no data set" if station is None else f"no data set of station {station!r}"
    found = {site or "(no site)" for site in sites}
    if folder is not None:
        for n in os.listdir(folder):
            try:
                if any(m.lower().endswith(_EXT)
                       for m in os.listdir(os.path.join(folder, n))):
                    found.add(n)
            except OSError:  # no folder, or one that cannot be read
                pass
    text = f"{what} in {where}; "
    text += ("stations found: " + ", ".join(sorted(found)) if found
             else "no station found there")
    if unfinished:
        text += f" ({len(unfinished)} unfinished data sets skipped)"
    return FormatError(text)


# --- a survey of stations ---------------------------------------------------


@dataclass
class Window:
    """A stretch of time over which the same stations recorded: from start
    to end (end exclusive), numpy datetime64[us] in UTC; stations sorted."""

    start: np.datetime64
    end: np.datetime64
    stations: List[str]

    @property
    def duration(self) -> np.timedelta64:
        return self.end - self.start


def _span_us(value):
    """A length of time in microseconds: a span text as the header and
    qvtinfo's --min-window write one ("1h", "30m", "1d 12h", "90" for
    seconds), a numpy timedelta64 or a datetime.timedelta."""
    if isinstance(value, str):
        us = _parse_span(value)
        if us is None:
            raise ValueError(f"min_length {value!r} is not a span such as 1h, 30m "
                             "or 1d 12h")
        return us
    if isinstance(value, np.timedelta64):
        if np.isnat(value):
            raise ValueError("min_length is NaT, not a length of time")
        return int(value / np.timedelta64(1, "us"))
    if hasattr(value, "total_seconds"):
        return round(value.total_seconds() * _US_PER_SECOND)
    raise ValueError(f"min_length {value!r} is not a length of time; give a span "
                     "such as '1h' or a numpy.timedelta64")


def _covers(ds):
    """The time a data set covers, [first, end) in microseconds since 1970:
    from its first sample to where its next one would be due, as qvtinfo
    takes it (indices from 0, or the earliest channel offset, to the
    largest channel end); None when it holds no sample."""
    held = [c for c in ds.channels if c.length > 0]
    lo = min([0] + [c.offset for c in held])
    hi = max([ds.length] + [c.offset + c.length for c in held])
    if hi <= lo:
        return None
    t = int((ds.date - np.datetime64(0, "us")) / np.timedelta64(1, "us"))
    step = int(ds.sampling / np.timedelta64(1, "us"))
    return t + lo * step, t + hi * step


def _us_time(us):
    return np.datetime64(us, "us")


class Survey:
    """The data sets of a survey by station: a station is a header's site.

    stations    the station names, sorted
    datasets    station -> its data sets, in time order
    unfinished  paths of the empty headers a stopped conversion left, skipped

    A data set covers the time from its first sample to where its next
    sample would be due, missing samples inside it included; a station
    covers what its data sets cover (spans())."""

    def __init__(self, datasets, unfinished=()):
        by_station = {}
        for ds in datasets:
            by_station.setdefault(ds.site, []).append(ds)
        self.datasets = {s: sorted(v, key=lambda ds: ds.date)
                         for s, v in sorted(by_station.items())}
        self.stations = list(self.datasets)
        self.unfinished = list(unfinished)
        self._spans = {}
        for s, sets in self.datasets.items():
            merged = []
            for a, b in sorted(c for c in map(_covers, sets) if c is not None):
                if merged and a <= merged[-1][1]:
                    merged[-1][1] = max(merged[-1][1], b)
                else:
                    merged.append([a, b])
            self._spans[s] = merged

    def spans(self, station):
        """The stretches a station recorded, [(start, end), ...] with end
        exclusive, apart and in time order."""
        return [(_us_time(a), _us_time(b)) for a, b in self._spans[station]]

    def season(self, station) -> "Season":
        """The station's data sets as one Season (open_season's rules)."""
        return Season(self.datasets[station])

    def common_windows(self, min_stations=2, min_length="1h") -> List[Window]:
        """Every maximal stretch of time over which the set of stations
        that recorded stays the same and holds at least min_stations of
        them, in time order; those shorter than min_length left out. The
        windows qvtinfo --survey prints."""
        if isinstance(min_stations, bool) or int(min_stations) != min_stations \
                or min_stations < 1:
            raise ValueError(f"min_stations {min_stations!r} is not a whole "
                             "number of stations, 1 or more")
        shortest = _span_us(min_length)
        changes = {}
        for s, spans in self._spans.items():
            for a, b in spans:
                changes.setdefault(a, []).append((s, True))
                changes.setdefault(b, []).append((s, False))
        on = set()
        windows = []
        current, start = None, None
        for at in sorted(changes):
            for s, starts in changes[at]:
                (on.add if starts else on.discard)(s)
            if current is not None and on == current:
                continue
            if current is not None and len(current) >= min_stations \
                    and at - start >= shortest:
                windows.append(Window(_us_time(start), _us_time(at), sorted(current)))
            current, start = (set(on), at) if on else (None, None)
        return windows

    def __repr__(self):
        return (f"<qvt.Survey of {len(self.stations)} stations: "
                f"{', '.join(self.stations)}>")


def open_survey(root) -> Survey:
    """The data sets of a survey folder: ROOT/*.qvt and ROOT/*/*.qvt (one
    folder a station, as mtsurvey writes them), as a Survey. Empty headers,
    which a conversion that did not finish leaves, are listed in
    Survey.unfinished and skipped; any other header that cannot be read
    raises FormatError."""
    root = os.fspath(root)
    paths = _headers_in(root)
    for name in os.listdir(root):
        folder = os.path.join(root, name)
        if os.path.isdir(folder):
            try:
                paths += _headers_in(folder)
            except OSError:
                continue  # passed over, as qvtinfo passes it over
    paths = [p for p in paths if not os.path.isdir(p)]
    datasets, unfinished = [], []
    for p in sorted(paths):
        if os.path.isfile(p) and os.path.getsize(p) == 0:
            unfinished.append(p)
            continue
        datasets.append(Dataset(p))
    return Survey(datasets, unfinished)
