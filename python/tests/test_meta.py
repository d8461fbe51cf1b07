"""The metadata a station sheet puts into a data set (mtconv --sheet):
ds.meta, each channel's rotation and meta, against what qvtinfo's summary
shows of the same data set; and the rules of meta on comments written by
hand."""

import os
import subprocess

import pytest

import qvt
from conftest import program

SHEET = (
    "station,serial,survey,Ex_azimuth,EX_dipole_m,ey_azimuth,bx_sensor,notes\r\n"
    'S01,1024,Carpathians 2019,12.5,100,102.25,"LEMI-120 ""no"" 12","key: in a value; {braces}}"\r\n'
    "S02,1025,Carpathians 2019,,,,,\r\n"
)


def summary_metadata(text):
    """What qvtinfo's summary shows: the comment's lines, and by channel
    name (rotation, comment lines) for the channels that carry any."""
    lines = text.split("\n")
    i = next(k for k, l in enumerate(lines) if l.startswith("comment   "))
    comment = [lines[i][10:]]
    while lines[i + 1].startswith("          "):
        i += 1
        comment.append(lines[i][10:])
    channels = {}
    head = next(k for k, l in enumerate(lines)
                if l.startswith("channel") and "rotation" in l)
    start = lines[head].index("comment")
    name = None
    for line in lines[head + 1:]:
        if not line:
            break
        if line[:start].strip():
            number, name, rotation = line[:start].split()
            channels[name] = (float(rotation), [])
        channels[name][1].append(line[start:])
    return comment, channels


def test_qvtinfo_and_the_reader_agree(tmp_path):
    examples = os.environ.get("QVT_EXAMPLES")
    if not examples:
        pytest.skip("QVT_EXAMPLES does not name the examples folder")
    sheet = tmp_path / "sheet.csv"
    sheet.write_bytes(SHEET.encode())
    out = tmp_path / "out"
    out.mkdir()
    subprocess.run([program("QVT_MTCONV"), "--sheet", str(sheet), examples + "/",
                    str(out) + "/", "S01", "1"], capture_output=True, check=True)
    base = out / "S01_201905051300"
    shown = subprocess.run([program("QVT_QVTINFO"), str(base)], capture_output=True,
                           text=True, check=True).stdout
    comment, channels = summary_metadata(shown)

    ds = qvt.open(base)
    assert ds.comment.split("\n") == comment
    assert ds.meta == {"serial": "1024", "survey": "Carpathians 2019",
                       "notes": "key: in a value; {braces}}"}
    assert {c.name: (c.rotation, c.comment.split("\n"))
            for c in ds.channels if c.rotation or c.comment} == channels
    assert ds.channel("Ex").rotation == 12.5 and ds.channel("Ey").rotation == 102.25
    assert ds.channel("Ex").meta == {"dipole_m": "100"}
    assert ds.channel("Bx").meta == {"sensor": 'LEMI-120 "no" 12'}
    assert ds.channel("By").meta == {} and ds.channel("By").rotation == 0


def header_with(comment):
    return (b"#qvtTXT0\n[info]\n comment*{" + comment.replace(b"}", b"}}") +
            b"}\n file{a}\n[channel]\n offset{0} length{0} channel{1} code{f4}"
            b" comment*{a: 1\nb\na: 2} file{a.1}\n[]\n")


@pytest.mark.parametrize("comment, meta", [
    (b"", {}),
    (b"LEMI-424 no ", {}),                       # no serial behind "no"
    (b"LEMI-424 no 7\nx: 1", {"serial": "7", "x": "1"}),
    (b"mine\nx: 1\nplain line\nx: 2\ny:z", {"x": "2"}),  # the later x wins
    (b"L no 7\nserial: 8\nk: a: b", {"serial": "8", "k": "a: b"}),
    (b"L no 7\r\nk: v\r", {"serial": "7\r", "k": "v\r"}),  # only LF ends a line
])
def test_meta_rules(tmp_path, comment, meta):
    (tmp_path / "a.qvt").write_bytes(header_with(comment))
    ds = qvt.open(tmp_path / "a")
    assert ds.meta == meta
    assert ds.channels[0].meta == {"a": "2"}
