"""A survey's stations side by side: qvt.open_survey on a folder laid out
as mtsurvey writes it, its stations' stretches and common windows, the
same windows qvtinfo --survey prints."""

import re
import subprocess

import numpy as np
import pytest

import qvt
from conftest import program, write_set

T0 = np.datetime64("2019-05-05T12:00:00", "us")
H = 3600


def at(hours):
    return T0 + np.timedelta64(int(hours * H), "s")


@pytest.fixture
def survey_dir(tmp_path):
    """S01: 0-10 h and 10-24 h (one stretch, a missing sample inside),
    S02: 6-18 h, S03: 16-36 h in folders of their own; S04: 30-32 h at the
    top; one sample every two hours; an unfinished header and a log."""
    def put(folder, name, site, hours, samples, missing=()):
        d = tmp_path / folder
        d.mkdir(exist_ok=True)
        v = np.ones(samples)
        v[list(missing)] = np.nan
        write_set(d, name, str(at(hours)), {"Bx": v}, site=site, sampling="2h")
    put("S01", "S01_a", "S01", 0, 5)
    put("S01", "S01_b", "S01", 10, 7, missing=[3])
    put("S02", "S02_a", "S02", 6, 6)
    put("S03", "S03_a", "S03", 16, 10)
    put(".", "S04_a", "S04", 30, 1)
    (tmp_path / "S03" / "S03_z.qvt").write_bytes(b"")
    (tmp_path / "S01" / "mtconv.log").write_text("log\n")
    return tmp_path


def windows(survey, *args):
    return [(w.start, w.end, w.stations) for w in survey.common_windows(*args)]


def test_stations_and_their_windows(survey_dir):
    s = qvt.open_survey(survey_dir)
    assert s.stations == ["S01", "S02", "S03", "S04"]
    assert [ds.site for ds in s.datasets["S01"]] == ["S01", "S01"]
    assert s.unfinished == [str(survey_dir / "S03" / "S03_z.qvt")]
    assert s.spans("S01") == [(at(0), at(24))]
    assert windows(s) == [
        (at(6), at(16), ["S01", "S02"]),
        (at(16), at(18), ["S01", "S02", "S03"]),
        (at(18), at(24), ["S01", "S03"]),
        (at(30), at(32), ["S03", "S04"]),
    ]
    assert windows(s, 3, "2h") == [(at(16), at(18), ["S01", "S02", "S03"])]
    assert windows(s, 2, np.timedelta64(3, "h")) == [(at(6), at(16), ["S01", "S02"]),
                                                    (at(18), at(24), ["S01", "S03"])]
    assert windows(s, 4, "0s") == []
    assert s.common_windows()[0].duration == np.timedelta64(10 * H, "s")
    assert np.isnan(s.season("S01").data("Bx")).sum() == 1


@pytest.mark.parametrize("args, message", [
    ((0,), "min_stations 0"), ((2.5,), "min_stations 2.5"),
    ((2, "1.5h"), "min_length '1.5h'"), ((2, np.timedelta64("NaT")), "NaT"),
    ((2, 60), "min_length 60"),
])
def test_wrong_limits(survey_dir, args, message):
    with pytest.raises(ValueError, match=message):
        qvt.open_survey(survey_dir).common_windows(*args)


def shown_windows(text):
    """The window lines of qvtinfo --survey: start, end, stations (the
    duration between them may take several words, "7h 30m")."""
    out = []
    for line in text.splitlines():
        if line.startswith("window "):
            words = line.split(" ")[1:]
            names = words[2:]
            while names and re.fullmatch(r"[0-9]+[dhm]|[0-9]*\.?[0-9]+s", names[0]):
                names = names[1:]
            out.append((np.datetime64(words[0].rstrip("Z"), "us"),
                        np.datetime64(words[1].rstrip("Z"), "us"), names))
    return out


@pytest.mark.parametrize("options, limits", [
    ([], ()),
    (["--min-stations=3", "--min-window=2h"], (3, "2h")),
    (["--min-window", "0", "--min-stations", "1"], (1, "0")),
])
def test_qvtinfo_prints_the_same_windows(survey_dir, options, limits):
    (survey_dir / "S03" / "S03_z.qvt").unlink()  # qvtinfo would tell it
    r = subprocess.run([program("QVT_QVTINFO"), "--survey", str(survey_dir)] + options,
                       capture_output=True, text=True, check=True)
    assert shown_windows(r.stdout) == windows(qvt.open_survey(survey_dir), *limits)
