"""Headers the reader must read, and those it must refuse, each checked
against the C++ reader too (qvtinfo opens it or not) when qvtinfo is
built."""

import os
import shutil

import numpy as np
import pytest

import qvt
from conftest import qvtinfo_opens

CHANNEL = " offset{0} length{2} channel{1} code{f4} file{a.1}\n"


def header(body, channel=CHANNEL):
    """A header for the base path .../a with one f4 channel of two samples
    unless the body brings its own sections."""
    return b"#qvtTXT0\n" + body.replace(b"@", channel.encode())


ACCEPTED = [
    # id, header text, expected values
    ("minimal", b"#qvtTXT0[info]file{a}[]",
     dict(length=0, date=np.datetime64("2000-01-01T00:00:00"), sampling=np.timedelta64(1, "s"))),
    ("section names by first letter", header(b"[ INFO ] file{a}\n[Channel]\n@[ ]"), dict(length=2)),
    ("skipped section", header(b"[notes]\n[info] file{a}\n[c]@[]"), dict(length=2)),
    ("info after the channels", header(b"[channel]@[info] file{a} site{x}\n[]"), dict(site="x")),
    ("entries on one line, last wins", header(b"[info]file{a}site{x}site{y}\tlatitude\n{1 N}[]"),
     dict(site="y", latitude="1 N")),
    ("month name date", header(b"[info] file{a} date{ 5 jUN 2019\t12:34:56.789012 }\n[]"),
     dict(date=np.datetime64("2019-06-05T12:34:56.789012"))),
    ("day past the month's end", header(b"[info] file{a} date{31.2.2019 0:0:0}\n[]"),
     dict(date=np.datetime64("2019-03-03T00:00:00"))),
    ("microsecond rounding carries", header(b"[info] file{a} date{5.6.2019 23:59:59.9999995}\n[]"),
     dict(date=np.datetime64("2019-06-06T00:00:00"))),
    ("span terms", header(b"[info] file{a} sampling{1m .5 2}\n[]"),
     dict(sampling=np.timedelta64(62_500_000, "us"))),
    ("span rounding", header(b"[info] file{a} sampling{1.0000005s}\n[]"),
     dict(sampling=np.timedelta64(1_000_001, "us"))),
    ("folded and verbatim strings", header(b"[info] file{ a } site{  S \t 0}}1 \n} comment*{ x }}\n y }\n[]"),
     dict(site="S 0}1", comment=" x }\n y ")),
    ("numbers", header(b"[info] file{a} version{ +7 }\n[c] offset{ 3} length{2 } channel{-0} code{u2}"
                       b" scale{-.5e+1} base{1.} sensitivity{2E-3} file{a.1}\n[]"),
     dict(version=7, length=5)),
    ("a stray character lets the rest read on", header(b"[info] file{a} length{5 xsite{abc}\n[]"),
     dict(site="abc")),
    ("CR-LF line ends", header(b"[info]\r\n file{a}\r\n site{x}\r\n[channel]\r\n@[]\r\n"),
     dict(site="x", length=2)),
    ("channel count not checked", header(b"[info] file{a} channels{7}\n[c]@[c]@[]"), dict(length=2)),
]

REFUSED = [
    ("no end line", header(b"[info] file{a}\n[c]@")),
    ("text in a skipped section", header(b"[notes] x{1}\n[info] file{a}\n[]")),
    ("text before a section", header(b"x[info] file{a}\n[]")),
    ("section without ]", header(b"[info] file{a}\n[c")),
    ("section name NUL", header(b"[\0][info] file{a}\n[]")),
    ("zero sampling", header(b"[info] file{a} sampling{0s}\n[]")),
    ("sampling not a span", header(b"[info] file{a} sampling{1S}\n[]")),
    ("sampling with a tab", header(b"[info] file{a} sampling{1\t}\n[]")),
    ("empty date", header(b"[info] file{a} date{}\n[]")),
    ("date without time", header(b"[info] file{a} date{5.6.2019}\n[]")),
    ("date before year 0", header(b"[info] file{a} date{29.2.0 0:0:0}\n[]")),
    ("another data set's name", header(b"[info] file{A}\n[]")),
    ("no file entry", header(b"[info] site{x}\n[]")),
    ("comment without *", header(b"[info] file{a} comment{x}\n[]")),
    ("space before *", header(b"[info] file{a} comment *{x}\n[]")),
    ("key without {", header(b"[info] file{a} site x\n[]")),
    ("number then a stray }", header(b"[info] file{a} length{5 x}\n[]")),
    ("int beyond 32 bits", header(b"[info] file{a}\n[c] offset{2147483648} code{f4} file{a.1}\n[]")),
    ("real beyond double", header(b"[info] file{a}\n[c] scale{1e999} code{f4} file{a.1}\n[]")),
    ("real with a bare exponent", header(b"[info] file{a}\n[c] scale{1e} code{f4} file{a.1}\n[]")),
    ("inf is no number", header(b"[info] file{a}\n[c] scale{inf} code{f4} file{a.1}\n[]")),
    ("value cut off", header(b"[info] file{a} site{x")),
    ("unknown code", header(b"[info] file{a}\n[c] code{F4} file{a.1}\n[]")),
    ("code never set", header(b"[info] file{a}\n[c] code{***} file{a.1}\n[]")),
    ("no code", header(b"[info] file{a}\n[c] file{a.1}\n[]")),
    ("unknown channel key", header(b"[info] file{a}\n[c] code{f4} file{a.1} gain{2}\n[]")),
    ("file in a parent folder", header(b"[info] file{a}\n[c] code{f4} file{../a.1}\n[]")),
    ("absolute file", header(b"[info] file{a}\n[c] code{f4} file{/etc/passwd}\n[]")),
    ("file in a subfolder", header(b"[info] file{a}\n[c] code{f4} file{sub/a.1}\n[]")),
    ("file with a backslash", header(b"[info] file{a}\n[c] code{f4} file{sub\\a.1}\n[]")),
    ("file on a drive", header(b"[info] file{a}\n[c] code{f4} file{C:a.1}\n[]")),
    ("file ..", header(b"[info] file{a}\n[c] code{f4} file{..}\n[]")),
    ("compressed magic", b"#qvtBZ20\n[info] file{a}\n[]"),
    ("unknown magic", b"#qvtTXT1\n[info] file{a}\n[]"),
    ("magic in lower case", b"#QVTTXT0\n[info] file{a}\n[]"),
    ("empty header", b""),
    ("short header", b"#qvt"),
]


def write_set(folder, text):
    (folder / "a.qvt").write_bytes(text)
    (folder / "a.1").write_bytes(np.array([1.5, -2.25], "<f4").tobytes() * 4)
    return folder / "a"


@pytest.mark.parametrize("text,values", [c[1:] for c in ACCEPTED], ids=[c[0] for c in ACCEPTED])
def test_accepted(tmp_path, text, values):
    base = write_set(tmp_path, text)
    ds = qvt.open(base)
    for key, want in values.items():
        assert getattr(ds, key) == want, key
    for c in ds.channels:
        assert c.file == str(tmp_path / "a.1")
    if "QVT_QVTINFO" in os.environ:
        assert qvtinfo_opens(base), "the C++ reader refuses what the reader here opens"


@pytest.mark.parametrize("text", [c[1] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refused(tmp_path, text):
    base = write_set(tmp_path, text)
    with pytest.raises(qvt.FormatError):
        qvt.open(base)
    if "QVT_QVTINFO" in os.environ:
        assert not qvtinfo_opens(base), "the C++ reader opens what the reader here refuses"


def test_format_error_is_a_value_error_naming_the_file(tmp_path):
    base = write_set(tmp_path, header(b"[info] file{a}\n[c] code{f4} file{../x}\n[]"))
    with pytest.raises(ValueError, match=r"a\.qvt.*'\.\./x'"):
        qvt.open(base)


def test_missing_header_is_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        qvt.open(tmp_path / "nothing")


@pytest.mark.parametrize("given", ["a", "a.qvt", "a.QVT"])
def test_qvt_suffix_optional(tmp_path, given):
    write_set(tmp_path, header(b"[info] file{a}\n[c]@[]"))
    ds = qvt.open(tmp_path / given)
    assert ds.base == str(tmp_path / "a") and ds.path == str(tmp_path / "a.qvt")


def test_crlf_copy_of_a_library_header_reads_the_same(fixture_dir, tmp_path):
    src = fixture_dir / "every_encoding"
    for f in fixture_dir.glob("every_encoding.[0-9]"):
        shutil.copy(f, tmp_path)
    text = (fixture_dir / "every_encoding.qvt").read_bytes()
    (tmp_path / "every_encoding.qvt").write_bytes(text.replace(b"\n", b"\r\n"))
    a, b = qvt.open(src), qvt.open(tmp_path / "every_encoding")
    # Only a verbatim value keeps the carriage returns.
    assert b.comment == a.comment.replace("\n", "\r\n")
    assert (a.site, a.date, a.sampling, a.length) == (b.site, b.date, b.sampling, b.length)
    for ca, cb in zip(a.channels, b.channels):
        assert (ca.number, ca.name, ca.code, ca.offset, ca.scale, ca.base) == \
               (cb.number, cb.name, cb.code, cb.offset, cb.scale, cb.base)
        np.testing.assert_array_equal(a.data(ca), b.data(cb))


def test_data_file_shorter_than_its_header(tmp_path):
    base = write_set(tmp_path, header(b"[info] file{a}\n[c] offset{0} length{9} code{f4} file{a.1}\n[]"))
    ds = qvt.open(base)
    with pytest.raises(qvt.FormatError, match="header says 9"):
        ds.data(-1)


def test_txt_channel_opens_but_has_no_data(tmp_path):
    base = write_set(tmp_path, header(b"[info] file{a}\n[c] channel{3} code{txt} file{a.1}\n[]"))
    ds = qvt.open(base)
    assert ds.channel(3).code == "txt"
    with pytest.raises(qvt.FormatError, match="txt"):
        ds.data(3)
    # Nor is the data set read whole without it, as qvtinfo refuses it.
    with pytest.raises(qvt.FormatError, match="txt"):
        qvt.open_season([base])


def test_channel_lookup(tmp_path):
    base = write_set(tmp_path, header(
        b"[info] file{a}\n"
        b"[c] channel{1} name{X} code{f4} file{a.1} length{1}\n"
        b"[c] channel{1} name{X} code{f4} file{a.1} offset{1} length{1}\n[]"))
    ds = qvt.open(base)
    # Two channels share number and name: the number finds the last one,
    # as the library's find does; the name is ambiguous.
    assert ds.channel(1) is ds.channels[1]
    np.testing.assert_array_equal(ds.data(1), [np.nan, 1.5])
    with pytest.raises(KeyError, match="2 channels"):
        ds.data("X")
    with pytest.raises(KeyError):
        ds.data(7)


def test_a_window_beyond_max_samples_is_refused_before_it_is_allocated(tmp_path):
    # 60 samples a billion indices in: the whole channel would be 8 GB of
    # NaN; the samples themselves, or a window, still read.
    base = write_set(tmp_path, header(
        b"[info] file{a}\n[c] offset{1000000000} length{60} channel{1} code{f4} file{a.1}\n[]"))
    (tmp_path / "a.1").write_bytes(np.arange(60, dtype="<f4").tobytes())
    ds = qvt.open(base)
    for whole in (lambda: ds.data(1), ds.times):
        with pytest.raises(qvt.FormatError, match="max_samples"):
            whole()
    c = ds.channel(1)
    np.testing.assert_array_equal(ds.read(c, c.offset, c.offset + 60), np.arange(60))


@pytest.mark.parametrize("ends", [True, False], ids=["ended early", "never ended"])
def test_a_header_past_the_size_limit(tmp_path, ends):
    # Only what stands before the end line is read: what follows is never
    # looked at, and a header that runs on past the limit is refused there.
    text = header(b"[info] file{a}\n[c]@" + (b"[]\n" if ends else b""))
    (tmp_path / "a.qvt").write_bytes(text + b" " * (64 * 1024 * 1024 + 1 - len(text)))
    (tmp_path / "a.1").write_bytes(np.array([0, 1.5], "<f4").tobytes())
    if ends:
        assert qvt.open(tmp_path / "a").length == 2
    else:
        with pytest.raises(qvt.FormatError, match="no end line"):
            qvt.open(tmp_path / "a")
