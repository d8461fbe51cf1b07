"""Read QVT data sets (as mtconv writes them) into numpy.

A QVT data set is a small text header, ``BASE.qvt``, and one headerless
little-endian binary file per channel, ``BASE.1``, ``BASE.2``, ...::

    import qvt
    ds = qvt.open("out/S01_201905051300")      # ".qvt" may be given or not
    bx = ds.data("Bx")                         # float64, NaN where missing
    t = ds.times()                             # datetime64[us]
    df = ds.to_pandas()                        # needs pandas

This module is a second reader of the format beside the C++ library in
qvt/: a header it opens, the library opens too, and what the library
refuses (a channel file outside the header's folder, an unknown magic or
sample code, a header without its end line) raises FormatError here. The
values come out as the library's decoder gives them, in double precision:
(s - centre) * scale * sensitivity + base for u2/u3/u4 and
v * scale * sensitivity + base for f4.

Only numpy is needed; pandas only for Dataset.to_pandas().
"""

import builtins
import math
import os
from dataclasses import dataclass, field
from typing import List, Union

import numpy as np

__all__ = ["open", "Dataset", "Channel", "FormatError", "CODES"]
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

_SPACE = frozenset(b" \t\n\v\f\r")
_DIGITS = frozenset(b"0123456789")
_KEY_CHARS = frozenset(
    b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
)


class FormatError(ValueError):
    """A header or data file that is not a readable QVT data set."""


@dataclass
class Channel:
    """One channel: its [channel] section, and the path of its data file."""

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

    @property
    def meta(self) -> dict:
        """The comment's lines "key: value" as a dict (mtconv --sheet
        writes a channel's sheet columns so)."""
        return _meta(self.comment.split("\n"))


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


def _read_uint(s, i):
    """The unsigned decimal number at s[i:], and the index behind it; None
    when no digit stands there or it does not fit a 32-bit int."""
    j = i
    while j < len(s) and s[j] in "0123456789":
        j += 1
    if j == i:
        return None, i
    v = int(s[i:j])
    return (v if v <= _INT_MAX else None), j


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
        whole = int(s[i:j]) if j > i else 0
        digits = j > i
        if whole > _INT_MAX:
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


# --- the header text ------------------------------------------------------


class _Text:
    """The header text after its magic, read as the library's stream reader
    reads it. Failures that stop the library's reader raise FormatError."""

    def __init__(self, data, start, path):
        self.b = data
        self.i = start
        self.path = path

    def fail(self, what):
        # Line of the position, counted in the whole file (magic line 1).
        line = self.b.count(b"\n", 0, self.i) + 1
        raise FormatError(f"{self.path}: {what} (line {line})")

    def get(self, what="the header ends early"):
        if self.i >= len(self.b):
            self.fail(what)
        c = self.b[self.i]
        self.i += 1
        return c

    def look(self):
        return self.b[self.i] if self.i < len(self.b) else None

    def skip_space(self):
        while self.i < len(self.b) and self.b[self.i] in _SPACE:
            self.i += 1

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
            value = int(text) if ok else 0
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
            self.fail(f"the value of {key!r} has no closing }}")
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
    """A header may only name data files in its own folder."""
    return not ("/" in name or "\\" in name or name in (".", "..")
                or (len(name) >= 2 and name[1] == ":"))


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
        with builtins.open(self.path, "rb") as f:
            data = f.read()
        self._read_header(data)

    def _read_header(self, data):
        if len(data) < len(_MAGIC):
            what = ("empty: the data set was not finished" if not data
                    else "too short for a QVT header")
            raise FormatError(f"{self.path}: {what}")
        magic = data[: len(_MAGIC)]
        if magic == _MAGIC_COMPRESSED:
            raise FormatError(f"{self.path}: compressed headers (#qvtBZ20) are not read")
        if magic != _MAGIC:
            raise FormatError(f"{self.path}: not a QVT header (magic {magic!r})")
        t = _Text(data, len(_MAGIC), self.path)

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
        self.date = np.datetime64(date_us[0] - _DAYS_TO_1970 * _US_PER_DAY, "us")
        self.sampling = np.timedelta64(sampling_us[0], "us")
        end = max((c.offset + c.length for c in self.channels), default=0)
        self.length = min(max(end, 0), _INT_MAX)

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

    # --- access ---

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

    def data(self, key: Union[int, str, Channel]) -> np.ndarray:
        """The channel's samples as float64, one per sample index of the
        data set (0 .. length-1): NaN before the channel's offset, after its
        end and for missing samples; scale, sensitivity and base applied."""
        c = self.channel(key)
        if c.code not in _ENCODINGS:
            raise FormatError(f"channel {c.number} ({c.name}): code {c.code!r} "
                              "has no binary data file")
        dtype, size, centre, invalid = _ENCODINGS[c.code]
        out = np.full(self.length, np.nan)
        lo = max(0, c.offset)
        hi = min(self.length, c.offset + c.length)
        with builtins.open(c.file, "rb") as f:
            if lo >= hi:
                return out
            count = hi - lo
            f.seek((lo - c.offset) * size)
            raw = np.fromfile(f, dtype=np.uint8, count=count * size)
        if raw.size != count * size:
            raise FormatError(
                f"{c.file}: {raw.size // size} samples from index {lo} on, "
                f"the header says {count}")
        if dtype is None:  # u3: three bytes, low byte first
            b = raw.reshape(-1, 3).astype(np.uint32)
            stored = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        else:
            stored = raw.view(dtype)
        f = float(c.scale) * float(c.sensitivity)
        if c.code == "f4":
            bad = stored.view("<u4") == invalid
            values = stored.astype(np.float64) * f + c.base
        else:
            bad = stored == invalid
            values = (stored.astype(np.float64) - centre) * f + c.base
        values[bad] = np.nan
        out[lo:hi] = values
        return out

    def times(self) -> np.ndarray:
        """The time of every sample index, datetime64[us]."""
        return self.date + np.arange(self.length, dtype=np.int64) * self.sampling

    def to_pandas(self):
        """A pandas DataFrame of every channel with a binary data file,
        indexed by time; columns by channel name (with the number added
        where two channels share a name)."""
        try:
            import pandas as pd
        except ImportError as e:
            raise ImportError(
                "qvt.Dataset.to_pandas needs pandas (pip install pandas, or "
                "apt-get install python3-pandas); data() and times() need "
                "numpy only") from e
        chans = [c for c in self.channels if c.code in _ENCODINGS]
        names = [c.name for c in chans]
        columns = {}
        for c in chans:
            label = c.name if names.count(c.name) == 1 else f"{c.name} ({c.number})"
            columns[label] = self.data(c)
        index = pd.DatetimeIndex(self.times(), name="time")
        return pd.DataFrame(columns, index=index)

    def __repr__(self):
        names = ", ".join(f"{c.number} {c.name}" for c in self.channels)
        return (f"<qvt.Dataset {self.path!r}: {self.length} samples from "
                f"{self.date} every {self.sampling}; channels {names}>")


def open(path: Union[str, os.PathLike]) -> Dataset:  # noqa: A001 (qvt.open)
    """Opens the data set at path, its base path with or without ".qvt".

    Raises FileNotFoundError when the header is missing and FormatError
    when it is not a header the QVT library reads."""
    return Dataset(path)
